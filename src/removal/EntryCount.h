// The entries of a tree, counted on a thread of their own while the first
// pass removes them: what the progress bar measures the walk against.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class CEntryCount
{
public:
    // Starts counting the tree at path (plain form). It only lists, and never
    // follows a link, as the walk does.
    explicit CEntryCount(const std::wstring& tree);
    // A count already taken by another listing of the tree: no thread.
    CEntryCount(long entries, long directories);
    ~CEntryCount();             // stops the count and waits for its thread
    CEntryCount(const CEntryCount&) = delete;
    CEntryCount& operator=(const CEntryCount&) = delete;

    // Asks the count to stop; Finished says when its thread is done with the tree.
    void Stop() { m_stop = true; }
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Whether the count is complete; the totals are 0 until it is.
    bool Done() const { return m_done.load(std::memory_order_acquire); }
    // Every entry the walk meets as it lists the tree: "." and ".." of each
    // directory included, system entries not.
    long Entries() const { return Done() ? m_entries : 0; }
    long Directories() const { return Done() ? m_directories : 0; }

private:
    void Count(std::wstring tree);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_finished{false};
    long m_entries = 0;
    long m_directories = 0;
    std::thread m_thread;
};
