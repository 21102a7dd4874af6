#include "CString.h"
#include "Exceptions.h"

#include <mbstring.h>
#include <new>
#include <stdlib.h>
#include <string.h>

namespace {

// The shared empty text; its count is never changed and it is never freed.
struct EmptyText
{
    // The fields repeat the layout of CString::Header followed by its characters, because Data()
    // steps back from chars to reach them. The -1 fails every refs > 0 test.
    long refs = -1;
    int length = 0;
    int capacity = 0;
    char chars[1] = {0};
} g_empty;

char* EmptyChars() { return g_empty.chars; }

} // namespace

// Returns the characters of a new block, already counted once for the caller. The extra byte holds
// the terminator, so capacity 5 takes the header plus 6 bytes. A capacity of zero or less yields
// the shared empty text, which has no room to write.
char* CString::Allocate(int capacity)
{
    if (capacity <= 0)
        return EmptyChars();
    void* block = malloc(sizeof(Header) + static_cast<size_t>(capacity) + 1);
    if (!block)
        AfxThrowMemoryException();
    Header* header = static_cast<Header*>(block);
    header->refs = 1;
    header->length = 0;
    header->capacity = capacity;
    header->Chars()[0] = '\0';
    return header->Chars();
}

void CString::Release(char* chars)
{
    if (chars == EmptyChars())
        return;
    Header* header = reinterpret_cast<Header*>(chars) - 1;
    // The last holder frees the whole block, which starts at the header and not at the characters.
    if (header->refs > 0 && --header->refs == 0)
        free(header);
}

CString::CString() : m_pchData(EmptyChars()) {}

CString::CString(const CString& other) : m_pchData(other.m_pchData)
{
    if (Data()->refs > 0)
        ++Data()->refs;
}

CString::CString(LPCSTR text) : m_pchData(EmptyChars())
{
    // Assign releases the current text, so m_pchData must already point at the empty one here.
    if (text)
        Assign(text, lstrlenA(text));
}

CString::CString(LPCSTR text, int length) : m_pchData(EmptyChars())
{
    if (text && length > 0)
        Assign(text, length);
}

CString::CString(char ch, int repeat) : m_pchData(EmptyChars())
{
    if (repeat > 0) {
        MakeUnique(repeat);
        memset(m_pchData, ch, repeat);
        m_pchData[repeat] = '\0';
        Data()->length = repeat;
    }
}

CString::~CString()
{
    Release(m_pchData);
}

CString& CString::operator=(const CString& other)
{
    // Equal pointers mean self-assignment or a block that is already shared; the count is right as
    // it stands.
    if (m_pchData != other.m_pchData) {
        char* old = m_pchData;
        m_pchData = other.m_pchData;
        if (Data()->refs > 0)
            ++Data()->refs;
        Release(old);
    }
    return *this;
}

CString& CString::operator=(LPCSTR text)
{
    Assign(text ? text : "", text ? lstrlenA(text) : 0);
    return *this;
}

CString& CString::operator=(char ch)
{
    Assign(&ch, 1);
    return *this;
}

CString& CString::operator+=(const CString& other)
{
    CString keep(other);        // other may be this
    Append(keep.m_pchData, keep.GetLength());
    return *this;
}

CString& CString::operator+=(LPCSTR text)
{
    if (text)
        Append(text, lstrlenA(text));
    return *this;
}

CString& CString::operator+=(char ch)
{
    Append(&ch, 1);
    return *this;
}

void CString::Empty()
{
    Release(m_pchData);
    m_pchData = EmptyChars();
}

// Makes the buffer this object's own, with room for minCapacity characters.
void CString::MakeUnique(int minCapacity)
{
    Header* header = Data();
    if (header->refs == 1 && header->capacity >= minCapacity)
        return;
    int capacity = minCapacity;
    // A sole owner with capacity 10 that needs 11 gets 20; one that needs 25 gets 25. A shared
    // block is copied at the requested size.
    if (header->refs == 1 && header->capacity * 2 > capacity)
        capacity = header->capacity * 2;      // growing in place: amortise appends
    if (capacity < header->length)
        capacity = header->length;
    char* fresh = Allocate(capacity);
    int keep = header->length;
    // The extra byte copies the terminator too.
    memcpy(fresh, m_pchData, keep + 1);
    reinterpret_cast<Header*>(fresh)[-1].length = keep;
    Release(m_pchData);
    m_pchData = fresh;
}

// Always builds a new block and releases the old one last, so an exception from Allocate leaves
// the text unchanged.
void CString::Assign(LPCSTR text, int length)
{
    if (length <= 0) {
        Empty();
        return;
    }
    char* fresh = Allocate(length);   // text may lie inside our own buffer
    memcpy(fresh, text, length);
    fresh[length] = '\0';
    reinterpret_cast<Header*>(fresh)[-1].length = length;
    Release(m_pchData);
    m_pchData = fresh;
}

void CString::Append(LPCSTR text, int length)
{
    if (length <= 0)
        return;
    int oldLength = GetLength();
    // Text inside our own buffer could be freed by MakeUnique before it is read, so it is copied
    // first. The copy has a block of its own, so the nested call takes the direct path. This also
    // serves s += s.
    if (text >= m_pchData && text <= m_pchData + oldLength) {
        CString copy(text, length);
        Append(copy.m_pchData, length);
        return;
    }
    MakeUnique(oldLength + length);
    memcpy(m_pchData + oldLength, text, length);
    m_pchData[oldLength + length] = '\0';
    Data()->length = oldLength + length;
}

void CString::SetAt(int index, char ch)
{
    // Detaches from other holders, so that the change shows in this string only.
    MakeUnique(GetLength());
    m_pchData[index] = ch;
}

CString CString::Left(int count) const
{
    if (count < 0)
        count = 0;
    // Returning the whole text shares the block instead of copying characters.
    if (count >= GetLength())
        return *this;
    return CString(m_pchData, count);
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength() - first);
}

CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (first > GetLength())
        first = GetLength();
    // With first already inside 0..length, the remainder cannot be negative. Mid(3, 10) of "hello"
    // cuts count to 2 and gives "lo". A negative count passes through, and the constructor turns
    // it into an empty text.
    if (count > GetLength() - first)
        count = GetLength() - first;
    if (first == 0 && count == GetLength())
        return *this;
    return CString(m_pchData + first, count);
}

CString CString::Right(int count) const
{
    if (count < 0)
        count = 0;
    if (count >= GetLength())
        return *this;
    return CString(m_pchData + GetLength() - count, count);
}

int CString::Find(char ch) const
{
    // Searches single bytes over the counted length, so unlike ReverseFind it can match a trail
    // byte.
    const char* hit = static_cast<const char*>(memchr(m_pchData, ch, GetLength()));
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CString::Find(LPCSTR sub) const
{
    const char* hit = strstr(m_pchData, sub);
    return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CString::ReverseFind(char ch) const
{
    const unsigned char* hit = _mbsrchr(reinterpret_cast<const unsigned char*>(m_pchData),
                                        static_cast<unsigned char>(ch));
    return hit ? static_cast<int>(reinterpret_cast<const char*>(hit) - m_pchData) : -1;
}

int CString::CompareNoCase(LPCSTR text) const
{
    return _mbsicmp(reinterpret_cast<const unsigned char*>(m_pchData),
                    reinterpret_cast<const unsigned char*>(text));
}

BOOL CString::LoadString(UINT id)
{
    // A string table entry is at most 4097 characters long.
    char buffer[4100];
    // A missing string gives 0, and Assign then empties the text without reading the unset buffer.
    int length = ::LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    Assign(buffer, length);
    return length > 0;
}

// Gives a private, writable block that holds the current text and has room for the longer of
// minLength and that text. The length field stays as it was until ReleaseBuffer sets it.
LPSTR CString::GetBuffer(int minLength)
{
    MakeUnique(minLength > GetLength() ? minLength : GetLength());
    if (m_pchData == EmptyChars()) {     // capacity 0: give a writable block
        Release(m_pchData);
        m_pchData = Allocate(1);
    }
    return m_pchData;
}

LPSTR CString::GetBufferSetLength(int length)
{
    GetBuffer(length);
    if (Data()->refs > 0) {
        Data()->length = length;
        m_pchData[length] = '\0';
    }
    return m_pchData;
}

void CString::ReleaseBuffer(int newLength)
{
    if (Data()->refs < 0)
        return;
    if (newLength < 0)
        newLength = lstrlenA(m_pchData);
    // The clamp keeps the terminator below inside the block.
    if (newLength > Data()->capacity)
        newLength = Data()->capacity;
    Data()->length = newLength;
    m_pchData[newLength] = '\0';
}

CString operator+(const CString& a, const CString& b)
{
    // The result starts out sharing a's block; the append moves it to its own, so a stays as it
    // was.
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, LPCSTR b)
{
    CString result(a);
    result += b;
    return result;
}

CString operator+(LPCSTR a, const CString& b)
{
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, char b)
{
    CString result(a);
    result += b;
    return result;
}

bool operator==(const CString& a, const CString& b)
{
    // Compares counted bytes, embedded zeros included, whereas the LPCSTR form below stops at the
    // first zero.
    return a.GetLength() == b.GetLength() && memcmp((LPCSTR)a, (LPCSTR)b, a.GetLength()) == 0;
}

bool operator==(const CString& a, LPCSTR b) { return strcmp(a, b ? b : "") == 0; }
bool operator==(LPCSTR a, const CString& b) { return b == a; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
