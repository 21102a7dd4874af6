#include <gtest/gtest.h>

#include "SharedSupport.h"
#include "UninstallerUi.h"
#include "app/ExitCodes.h"
#include "app/UninstallApp.h"
#include "app/UninstallDlg.h"
#include "resource.h"

using namespace lvtest;

namespace {

// What the stand-in for the question's message box throws.
enum class Thrown { Framework, Other };
Thrown g_thrown;

int WINAPI ThrowingMessageBoxA(HWND, LPCSTR, LPCSTR, UINT)
{
    if (g_thrown == Thrown::Framework)
        AfxThrowResourceException(IDS_CONFIRM);
    throw 42;
}

// Ends a dialog that is still running after the time: a hang guard, so that
// a dialog left running fails the row instead of the whole test program.
class Watchdog
{
public:
    explicit Watchdog(const CDialog& dialog)
        : m_dialog(dialog), m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_fired(false),
          m_thread(CreateThread(nullptr, 0, Thread, this, 0, nullptr))
    {
    }
    ~Watchdog()
    {
        SetEvent(m_done);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        CloseHandle(m_done);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool Fired() const { return m_fired; }

private:
    static DWORD WINAPI Thread(LPVOID self)
    {
        Watchdog* dog = static_cast<Watchdog*>(self);
        if (WaitForSingleObject(dog->m_done, 20000) == WAIT_TIMEOUT && dog->m_dialog.m_hWnd) {
            dog->m_fired = true;
            ::EndDialog(dog->m_dialog.m_hWnd, IDABORT);
            PostMessageA(dog->m_dialog.m_hWnd, WM_NULL, 0, 0);
        }
        return 0;
    }

    const CDialog& m_dialog;
    HANDLE m_done;
    volatile bool m_fired;
    HANDLE m_thread;
};

// Whatever is thrown inside Continue's handler, the hidden confirmation
// dialog ends (nothing else could end its loop) and the run ends 1603.
TEST(ConfirmationDialog, ExceptionInsideContinueEndsTheDialogWith1603)
{
    const struct
    {
        const char* row;
        Thrown thrown;
    } cases[] = {
        {"framework exception from the question", Thrown::Framework},
        {"any other exception from the question", Thrown::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        CUninstallApp app;
        app.m_pszAppName = kAppTitle;
        g_thrown = c.thrown;
        ImportPatch patch("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&ThrowingMessageBoxA));
        ASSERT_TRUE(patch.Applied()) << c.row;

        CUninstallDlg dialog(nullptr);
        app.m_pMainWnd = &dialog;
        DialogAnswerer answerer({{kAppTitle, IDC_CONTINUE}});
        Watchdog watchdog(dialog);
        INT_PTR result = dialog.DoModal();
        app.m_pMainWnd = nullptr;

        EXPECT_FALSE(watchdog.Fired()) << c.row << ": the hidden dialog kept running";
        EXPECT_EQ(IDOK, result) << c.row;
        EXPECT_EQ(kExitFailed, app.m_nExitCode) << c.row;
        EXPECT_EQ(1u, answerer.Seen().size()) << c.row;
    }
}

} // namespace
