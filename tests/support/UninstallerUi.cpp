/*
 * Steps through an uninstaller's dialogs as a user would: wait for a window, read it, press a
 * button, wait until it has gone. Next supplies the snapshot that Answer needs, and the
 * confirmation and final-message helpers chain the two. Problems are recorded as test failures,
 * not thrown, so a caller carries on after them.
 */
#include "UninstallerUi.h"

#include <gtest/gtest.h>

namespace lvtest {

const char* const kAppTitle = "Remove Lumivell Deluxe";
const char* const kProgressCaption = "Removing Lumivell Deluxe";

UninstallerRun::UninstallerRun(const std::string& exe, const std::string& args)
    : m_process(exe, args)
{
    EXPECT_TRUE(m_process.Started()) << "CreateProcessA failed for " << exe;
}

DialogInfo UninstallerRun::Next(const char* caption, DWORD timeoutMs)
{
    HWND hwnd = WaitForDialog(m_process.Pid(), caption, timeoutMs, m_process.Handle());
    if (!hwnd) {
        ADD_FAILURE() << "no dialog \"" << (caption ? caption : "(any)") << "\" appeared";
        return DialogInfo();
    }
    // A dialog is found as soon as it is visible; give its controls a moment.
    Sleep(50);
    return ReadDialog(hwnd);
}

bool UninstallerRun::EndsQuietly(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // The 20 ms wait also paces the polling. A visible dialog fails the test at once, while a
    // time-out only returns false, leaving the verdict to the caller.
    while (!m_process.Wait(20)) {
        std::vector<HWND> shown = FindDialogs(m_process.Pid(), true);
        if (!shown.empty()) {
            ADD_FAILURE() << "unexpected dialog \"" << ReadDialog(shown[0]).caption << "\": "
                          << ReadDialog(shown[0]).MessageText();
            return false;
        }
        if (GetTickCount() - start > timeoutMs)
            return false;
    }
    return true;
}

DWORD UninstallerRun::Finish(DWORD timeoutMs)
{
    EXPECT_TRUE(m_process.Wait(timeoutMs)) << "the uninstaller did not end";
    return m_process.ExitCode();
}

void UninstallerRun::Answer(const DialogInfo& dialog, int button)
{
    PressButton(dialog.hwnd, button);
    EXPECT_TRUE(WaitGone(dialog.hwnd)) << "\"" << dialog.caption << "\" stayed after button " << button;
}

void UninstallerRun::ContinueAndConfirm()
{
    DialogInfo confirm = Next(kAppTitle);
    // A failed ASSERT leaves only this method; the calling test goes on.
    ASSERT_TRUE(confirm.Has(1000)) << "not the confirmation dialog: " << confirm.MessageText();
    Answer(confirm, 1000);
    DialogInfo question = Next(kAppTitle);
    ASSERT_EQ("Are you sure you want to remove Lumivell Deluxe?", question.MessageText());
    Answer(question, IDYES);
}

std::string UninstallerRun::FinalMessage(DWORD timeoutMs)
{
    DialogInfo final = Next(kAppTitle, timeoutMs);
    Answer(final, IDOK);
    // The text comes from the snapshot taken before OK was pressed, so it outlives the window.
    return final.MessageText();
}

} // namespace lvtest
