#include "FileFinder.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

const DWORD kReportedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                  FILE_ATTRIBUTE_ARCHIVE;

// Every search starts by skipping hidden, system and directory entries.
const DWORD kDefaultMask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

} // namespace

CFileFinder::CFileFinder()
    : m_hDirectory(nullptr), m_next(0), m_restart(false), m_entry(), m_exclusionMask(kDefaultMask),
      m_error(ERROR_SUCCESS), m_skipped(0)
{
}

int CFileFinder::Ended(DWORD error)
{
    // Running out of entries and matching none are normal ends; other codes are kept for GetError.
    m_error = (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) ? ERROR_SUCCESS : error;
    return 0;
}

void CFileFinder::SetMask(int options)
{
    // Starting afresh drops what an earlier search let through. With kDirectories | kHidden the
    // mask goes from 0x16 to 0x06, then to 0x04: only system entries are skipped.
    m_exclusionMask = kDefaultMask;
    if (options & kDirectories)
        m_exclusionMask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (options & kHidden)
        m_exclusionMask &= ~FILE_ATTRIBUTE_HIDDEN;
    if (options & kSystem)
        m_exclusionMask &= ~FILE_ATTRIBUTE_SYSTEM;
}

int CFileFinder::FindFirstIn(HANDLE directory, int options)
{
    if (IsSearching())
        return 0;
    SetMask(options);
    m_hDirectory = directory;
    m_batch.resize(0x2000);
    m_next = std::string::npos;
    m_restart = true;
    m_error = ERROR_SUCCESS;
    m_skipped = 0;
    return SkipExcluded();
}

int CFileFinder::NextFromHandle()
{
    if (m_next == std::string::npos) {
        // The restart class rewinds the handle, so the listing begins at the top even if the
        // handle was read before.
        const FILE_INFO_BY_HANDLE_CLASS kind = m_restart ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
        m_restart = false;
        if (!GetFileInformationByHandleEx(m_hDirectory, kind, m_batch.data(),
                                          static_cast<DWORD>(m_batch.size() * sizeof(ULONGLONG))))
            return 0;
        m_next = 0;
    }
    const auto* entry =
        reinterpret_cast<const FILE_FULL_DIR_INFO*>(reinterpret_cast<const BYTE*>(m_batch.data()) + m_next);
    // FileNameLength counts bytes, without a terminator: 10 bytes give 5 characters. The cap of
    // 259 leaves room for the terminator.
    const size_t length = std::min<size_t>(entry->FileNameLength / sizeof(wchar_t), MAX_PATH - 1);
    memcpy(m_entry.cFileName, entry->FileName, length * sizeof(wchar_t));
    m_entry.cFileName[length] = L'\0';
    m_entry.dwFileAttributes = entry->FileAttributes;
    // An offset of 0 marks the batch's last entry; npos makes the next call refill.
    m_next = entry->NextEntryOffset ? m_next + entry->NextEntryOffset : std::string::npos;
    return 1;
}

int CFileFinder::FindFirst(LPCWSTR pattern, int options)
{
    if (IsSearching())
        return 0;
    SetMask(options);

    // No short names are needed, and entries may come in larger batches.
    CFindHandle find(FindFirstFileExW(pattern, FindExInfoBasic, &m_entry, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH));
    if (!find.IsOpen())
        return Ended(GetLastError());
    m_find = std::move(find);
    m_error = ERROR_SUCCESS;
    m_skipped = 0;
    if (Passes())
        return 1;
    ++m_skipped;
    return SkipExcluded();
}

int CFileFinder::FindNext()
{
    if (!IsSearching())
        return 0;
    return SkipExcluded();
}

int CFileFinder::SkipExcluded()
{
    for (;;) {
        if (!(m_hDirectory ? NextFromHandle() : FindNextFileW(m_find.Get(), &m_entry)))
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
    if (m_hDirectory) {
        m_hDirectory = nullptr;
        return TRUE;
    }
    return m_find.Close();
}
