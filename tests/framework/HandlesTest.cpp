/*
 * Checks that the owning handle wrappers release what they hold exactly once, also after moves.
 * The tests keep the raw handle value beside the wrapper, let scopes end to run destructors, then
 * ask the system whether that value is still open. Mutex ownership belongs to a thread, so it is
 * probed from a second thread through the mutex's name.
 */
#include <gtest/gtest.h>

#include "Win32Test.h"
#include "framework/Handles.h"

#include <string>
#include <thread>
#include <utility>

using namespace lvtest;

namespace {

// The handle names an open object of this process.
bool IsOpenHandle(HANDLE handle)
{
    DWORD flags = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    if (GetHandleInformation(handle, &flags))
        return true;
    // Only an invalid handle counts as closed; another error fails the test instead of passing for
    // a closed handle.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    return false;
}

// What another thread's zero wait on the mutex of that name gets; a success
// is given back at once, before that thread ends.
DWORD WaitElsewhere(const std::wstring& name)
{
    // The lambda writes this by reference, so it may be read only after the join.
    DWORD wait = 0xdeadbeef;
    std::thread other([&] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        if (!mutex) {
            wait = WAIT_FAILED;
            return;
        }
        wait = WaitForSingleObject(mutex, 0);
        // An abandoned wait also grants ownership, so it needs the release as well.
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    other.join();
    return wait;
}

TEST(HandlesTest, AMovedFromKernelHandleClosesNothing)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    {
        CKernelHandle target;
        {
            CKernelHandle source(event);
            // The source's destructor runs at the end of this inner scope while target still holds
            // the event, which shows whether the move really emptied it.
            target = std::move(source);
            EXPECT_FALSE(source.IsOpen());
            EXPECT_EQ(event, target.Get());
        }
        EXPECT_TRUE(IsOpenHandle(event)) << "the moved-from handle closed what it no longer owns";

        // Taking another handle closes the one held.
        HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(nullptr, other);
        CKernelHandle second(other);
        // The second event was created while the first was open, so their values differ, and
        // nothing is created before the check that could reuse the closed value.
        target = std::move(second);
        EXPECT_FALSE(IsOpenHandle(event)) << "the handle replaced by a move stayed open";
        EXPECT_TRUE(IsOpenHandle(other));
        // From here on event names the handle target now owns, for the check after the scope.
        event = other;
    }
    EXPECT_FALSE(IsOpenHandle(event)) << "the owner left its handle open";

    // Detach gives the handle up unclosed.
    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, kept);
    {
        CKernelHandle owner(kept);
        EXPECT_EQ(kept, owner.Detach());
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(IsOpenHandle(kept));
    CloseHandle(kept);
}

TEST(HandlesTest, AnOwnedMutexIsGivenBackBeforeItCloses)
{
    const std::wstring name = L"LvHandlesTest-" + std::to_wstring(GetCurrentProcessId());
    // Keeps the object alive, so that the other thread can still open it.
    HANDLE keep = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, keep);

    HANDLE held = nullptr;
    {
        CMutex moved;
        {
            CMutex owner(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
            ASSERT_TRUE(owner);
            // A plain copy of the value, to test after both wrappers are gone.
            held = owner.Get();
            EXPECT_FALSE(owner.IsOwned());
            EXPECT_EQ(WAIT_OBJECT_0, owner.Wait(0));
            EXPECT_TRUE(owner.IsOwned());
            // A wait on this thread would succeed again, since a mutex can be taken repeatedly by
            // its owner; only another thread sees the timeout.
            EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitElsewhere(name));

            moved = std::move(owner);
            EXPECT_FALSE(owner.IsOwned());
            EXPECT_TRUE(moved.IsOwned());
        }
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitElsewhere(name)) << "the moved-from mutex gave back ownership";
        EXPECT_TRUE(IsOpenHandle(held));
    }
    EXPECT_FALSE(IsOpenHandle(held)) << "the owner left its handle open";
    // Given back, not abandoned: this thread still runs.
    EXPECT_EQ(WAIT_OBJECT_0, WaitElsewhere(name)) << "the owner closed without giving the mutex back";

    // A mutex another thread owns: the wait fails, and nothing is given back.
    {
        CMutex refused(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
        ASSERT_TRUE(refused);
        // This thread takes the mutex through keep, so the wait on the other thread must time out.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(keep, 0));
        std::thread other([&] { EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), refused.Wait(0)); });
        other.join();
        EXPECT_FALSE(refused.IsOwned());
    }
    // The wrapper was destroyed on this thread, which owns the mutex, so a wrong release there
    // would have succeeded and this one would fail.
    EXPECT_TRUE(ReleaseMutex(keep)) << "a mutex that never took ownership gave back another's";
    CloseHandle(keep);
}

TEST(HandlesTest, AFindHandleClosesOnceAndNotWhenMovedFrom)
{
    const std::string dir = TempDir() + "\\lvhandles-" + std::to_string(GetCurrentProcessId());
    MakeDirs(dir);
    WriteTextFile(dir + "\\a.txt", "a");
    WriteTextFile(dir + "\\b.txt", "b");

    WIN32_FIND_DATAW entry;
    memset(&entry, 0xcc, sizeof entry);
    CFindHandle source(FindFirstFileExW(Wide(dir + "\\*.txt").c_str(), FindExInfoBasic, &entry,
                                        FindExSearchNameMatch, nullptr, 0));
    ASSERT_TRUE(source.IsOpen()) << GetLastError();
    // The move constructor takes over the search, where the other tests move by assignment.
    CFindHandle search(std::move(source));
    EXPECT_FALSE(source.IsOpen());
    EXPECT_FALSE(source.Close()) << "a moved-from search closed something";

    // The search goes on through its new owner.
    memset(&entry, 0xcc, sizeof entry);
    // Two files match and the first call returned one of them, so one entry is left to find.
    EXPECT_TRUE(FindNextFileW(search.Get(), &entry));
    EXPECT_TRUE(search.Close());
    EXPECT_FALSE(search.IsOpen());
    EXPECT_FALSE(search.Close()) << "closed twice";

    RemoveTree(dir);
}

} // namespace
