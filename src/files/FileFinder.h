// A directory listing that lets through only the kinds of entry asked for.
// Names come as the file system holds them (UTF-16). The finder owns its
// search handle: destruction ends an open search.
#pragma once

#include "../framework/Handles.h"

#include <windows.h>

#include <vector>

class CFileFinder
{
public:
    // FindFirst options: each lets one kind of entry through.
    enum
    {
        kDirectories = 0x10,
        kHidden = 0x02,
        kSystem = 0x04,
    };

    CFileFinder();
    CFileFinder(const CFileFinder&) = delete;
    CFileFinder& operator=(const CFileFinder&) = delete;

    // 1 when an entry that passes was found; 0 otherwise, and always 0 while
    // a search is open. Without the options only ordinary files pass.
    int FindFirst(LPCWSTR pattern, int options);
    // The same over a directory the caller has open (FILE_LIST_DIRECTORY,
    // synchronous): every entry of it, as FindFirst with "*" would give them.
    // The handle stays the caller's.
    int FindFirstIn(HANDLE directory, int options);
    // 1 when a further entry that passes was found.
    int FindNext();
    // Why the last FindFirst or FindNext returned 0: ERROR_SUCCESS when the
    // listing simply ended or matched nothing, the system's error when the
    // directory could not be listed (ERROR_PATH_NOT_FOUND when it is missing).
    DWORD GetError() const { return m_error; }
    // The current entry's name, without its directory.
    LPCWSTR GetFileName() const { return m_entry.cFileName; }
    // Read-only, hidden, system, directory and archive bits of the current entry.
    int GetAttributes() const;
    // The current entry is a link (junction, mount point, symbolic link):
    // what it points at does not belong to the directory being listed.
    BOOL IsReparsePoint() const;
    // How many entries this search passed over for their attributes: a
    // directory that showed none and had none passed over showed nothing.
    int GetSkipped() const { return m_skipped; }
    // Ends the open search: FindClose's result, 0 when none was open.
    BOOL Close();

private:
    void SetMask(int options);
    int SkipExcluded();
    // The next entry of a listing through a handle into m_entry; 0 at its end.
    int NextFromHandle();
    bool Passes() const { return (m_entry.dwFileAttributes & m_exclusionMask) == 0; }
    int Ended(DWORD error);
    bool IsSearching() const { return m_find.IsOpen() || m_hDirectory; }

    CFindHandle m_find;         // a FindFirstFileExW search
    HANDLE m_hDirectory;        // or the caller's directory, listed through (not ours to close)
    std::vector<ULONGLONG> m_batch;  // entries of the listing through a handle
    size_t m_next;              // offset of the next one in it; npos when it needs refilling
    bool m_restart;             // the next refill starts the listing
    WIN32_FIND_DATAW m_entry;
    DWORD m_exclusionMask;
    DWORD m_error;
    int m_skipped;
};
