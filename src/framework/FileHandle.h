// An open file or directory handle, closed by its owner on every path.
#pragma once

#include <windows.h>

class CFileHandle
{
public:
    CFileHandle() : m_hFile(INVALID_HANDLE_VALUE) {}
    explicit CFileHandle(HANDLE file) : m_hFile(file) {}
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    // Takes ownership of file, closing what was held.
    void Attach(HANDLE file)
    {
        Close();
        m_hFile = file;
    }

    // Gives up ownership without closing.
    HANDLE Detach()
    {
        HANDLE file = m_hFile;
        m_hFile = INVALID_HANDLE_VALUE;
        return file;
    }

    void Close()
    {
        if (IsOpen())
            CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }

    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE && m_hFile != nullptr; }
    HANDLE Get() const { return m_hFile; }

private:
    HANDLE m_hFile;
};

// A search handle of FindFirstFile(Ex), closed by its owner.
class CFindHandle
{
public:
    explicit CFindHandle(HANDLE find = INVALID_HANDLE_VALUE) : m_hFind(find) {}
    ~CFindHandle() { Close(); }
    CFindHandle(const CFindHandle&) = delete;
    CFindHandle& operator=(const CFindHandle&) = delete;

    bool IsOpen() const { return m_hFind != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_hFind; }
    void Close()
    {
        if (IsOpen())
            FindClose(m_hFind);
        m_hFind = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_hFind;
};
