// Exit codes, as deployment tools expect them of an uninstaller.
#pragma once

enum ExitCode
{
    kExitSuccess = 0,               // message 109
    kExitBadArgument = 87,          // "/W" missing, empty or refused (125); a refused log path
    kExitFailed = 1603,             // message 110 (a running program, a refused /W, an exception
                                    // included), or the dialog could not be shown
    kExitUserCancelled = 1602,      // Cancel, Escape, the close box, or No
    kExitBadSettings = 1610,        // RVREG.INI incomplete or naming a system key (107)
    kExitNotInstalled = 1605,       // every step looked and found nothing of the product
    kExitAlreadyRunning = 1618,     // another removal is running (202)
    kExitLogIncomplete = 1622,      // /Q: everything removed, but the log could not be written in full
    kExitRestartRequired = 3010,    // the rest goes at the next restart (230)
};
