// Counted, reference-counted narrow text in the ANSI code page.
#pragma once

#include <windows.h>

class CString
{
public:
    CString();
    CString(const CString& other);
    CString(LPCSTR text);                 // null means empty
    CString(LPCSTR text, int length);
    CString(char ch, int repeat = 1);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(LPCSTR text);
    CString& operator=(char ch);
    CString& operator+=(const CString& other);
    CString& operator+=(LPCSTR text);
    CString& operator+=(char ch);

    int GetLength() const { return Data()->length; }
    BOOL IsEmpty() const { return GetLength() == 0; }
    void Empty();
    // Never null. The pointer is good only until this string is changed or destroyed.
    operator LPCSTR() const { return m_pchData; }

    char operator[](int index) const { return m_pchData[index]; }
    void SetAt(int index, char ch);

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    int Find(char ch) const;
    int Find(LPCSTR sub) const;             // case-sensitive
    int ReverseFind(char ch) const;         // never matches a trail byte

    int CompareNoCase(LPCSTR text) const;

    // FALSE for a missing or empty string; the text is then empty.
    BOOL LoadString(UINT id);

    // After writing through the pointer, call ReleaseBuffer before using the string, so that its
    // length matches the characters.
    LPSTR GetBuffer(int minLength);
    LPSTR GetBufferSetLength(int length);
    // A negative length means: measure up to the terminator.
    void ReleaseBuffer(int newLength = -1);

private:
    struct Header
    {
        // Changed without interlocking, so strings that share a block must stay on one thread.
        long refs;
        int length;
        // Characters that fit, not counting the terminator.
        int capacity;
        char* Chars() { return reinterpret_cast<char*>(this + 1); }
    };

    Header* Data() const { return reinterpret_cast<Header*>(m_pchData) - 1; }
    void Assign(LPCSTR text, int length);
    void Append(LPCSTR text, int length);
    void MakeUnique(int minCapacity);
    static char* Allocate(int capacity);
    static void Release(char* chars);

    char* m_pchData;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCSTR b);
CString operator+(LPCSTR a, const CString& b);
CString operator+(const CString& a, char b);
bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, LPCSTR b);
bool operator==(LPCSTR a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, LPCSTR b);
