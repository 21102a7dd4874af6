// Runs the real uninstaller and drives its windows from outside.
#pragma once

#include "Win32Test.h"

#include <string>

namespace lvtest {

extern const char* const kAppTitle;          // caption of every message box
extern const char* const kProgressCaption;

// One run of an uninstaller copy.
class UninstallerRun
{
public:
    UninstallerRun(const std::string& exe, const std::string& args);

    Process& Proc() { return m_process; }
    // The next visible dialog with that caption (any caption when null);
    // its contents are read before it is returned. Fails the test on time-out.
    DialogInfo Next(const char* caption = kAppTitle, DWORD timeoutMs = 30000);
    // True when the process ends within the time without any visible dialog.
    bool EndsQuietly(DWORD timeoutMs = 20000);
    // Waits for the end and returns the whole exit code.
    DWORD Finish(DWORD timeoutMs = 30000);

    // Presses the button and waits until the dialog has gone.
    void Answer(const DialogInfo& dialog, int button);
    // The confirmation dialog: Continue, then the question answered Yes.
    void ContinueAndConfirm();
    // After Yes: waits for the final message, presses OK, returns its text.
    std::string FinalMessage(DWORD timeoutMs = 120000);

private:
    Process m_process;
};

} // namespace lvtest
