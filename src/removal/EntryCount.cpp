#include "EntryCount.h"
#include "../files/FileFinder.h"
#include "../framework/FileHandle.h"
#include "../util/WidePath.h"

#include <windows.h>

#include <vector>

CEntryCount::CEntryCount(const std::wstring& tree) : m_thread(&CEntryCount::Count, this, tree) {}

CEntryCount::CEntryCount(long entries, long directories)
    : m_done(true), m_finished(true), m_entries(entries), m_directories(directories)
{
}

CEntryCount::~CEntryCount()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// Directories waiting to be listed are kept in a list, not on the stack: a
// tree may be deeper than a thread's stack allows.
void CEntryCount::Count(std::wstring tree)
{
    struct Finish
    {
        std::atomic<bool>& finished;
        ~Finish() { finished.store(true, std::memory_order_release); }
    } finish{m_finished};
    // The removal comes first; the count only has to keep ahead of it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    try {
        long entries = 0, directories = 0;
        std::vector<std::wstring> pending{ExtendedPath(tree)};
        while (!pending.empty()) {
            const std::wstring directory = pending.back();
            pending.pop_back();
            // Listed through a handle that shares everything: the walk opens
            // the same directories for deletion meanwhile.
            CFileHandle handle(CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                           nullptr));
            CFileFinder finder;
            for (int found = handle.IsOpen() &&
                             finder.FindFirstIn(handle.Get(), CFileFinder::kDirectories | CFileFinder::kHidden);
                 found; found = finder.FindNext()) {
                if (m_stop)
                    return;
                ++entries;
                LPCWSTR name = finder.GetFileName();
                if (!(finder.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY) || finder.IsReparsePoint() ||
                    lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0)
                    continue;
                ++directories;
                pending.push_back(directory + L"\\" + name);
            }
        }
        m_entries = entries;
        m_directories = directories;
        m_done.store(true, std::memory_order_release);
    } catch (...) {
        // No total: the bar keeps to the pass's start.
    }
}
