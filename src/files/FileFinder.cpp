#include "FileFinder.h"

namespace {

const DWORD kReportedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                  FILE_ATTRIBUTE_ARCHIVE;

// Every search starts by skipping hidden, system and directory entries.
const DWORD kDefaultMask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

} // namespace

CFileFinder::CFileFinder()
    : m_hFind(nullptr), m_entry(), m_exclusionMask(kDefaultMask), m_error(ERROR_SUCCESS), m_skipped(0)
{
}

CFileFinder::~CFileFinder()
{
    Close();
}

int CFileFinder::Ended(DWORD error)
{
    m_error = (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) ? ERROR_SUCCESS : error;
    return 0;
}

int CFileFinder::FindFirst(LPCWSTR pattern, int options)
{
    if (m_hFind)
        return 0;
    m_exclusionMask = kDefaultMask;
    if (options & kDirectories)
        m_exclusionMask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (options & kHidden)
        m_exclusionMask &= ~FILE_ATTRIBUTE_HIDDEN;
    if (options & kSystem)
        m_exclusionMask &= ~FILE_ATTRIBUTE_SYSTEM;

    // No short names are needed, and entries may come in larger batches.
    HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &m_entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return Ended(GetLastError());
    m_hFind = find;
    m_error = ERROR_SUCCESS;
    m_skipped = 0;
    if (Passes())
        return 1;
    ++m_skipped;
    return SkipExcluded();
}

int CFileFinder::FindNext()
{
    if (!m_hFind)
        return 0;
    return SkipExcluded();
}

int CFileFinder::SkipExcluded()
{
    for (;;) {
        if (!FindNextFileW(m_hFind, &m_entry))
            return Ended(GetLastError());
        if (Passes())
            return 1;
        ++m_skipped;
    }
}

int CFileFinder::GetAttributes() const
{
    return static_cast<int>(m_entry.dwFileAttributes & kReportedAttributes);
}

BOOL CFileFinder::IsReparsePoint() const
{
    return (m_entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

BOOL CFileFinder::Close()
{
    if (!m_hFind)
        return 0;
    BOOL closed = FindClose(m_hFind);
    m_hFind = nullptr;
    return closed;
}
