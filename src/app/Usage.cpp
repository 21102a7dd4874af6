// "/?": what an administrator types first.
#include "UninstallApp.h"
#include "ExitCodes.h"
#include "../util/FormatText.h"
#include "../../res/resource.h"

BOOL CUninstallApp::AnswerUsageRequest()
{
    // Whole words only: "/HIDE" or "/Hx" is not a request for the usage.
    if (!HasWordSwitchW("/?") && !HasWordSwitchW("/H") && !HasWordSwitchW("/HELP"))
        return FALSE;
    m_nExitCode = kExitSuccess;
    // Quiet means no window at all; the log is not opened either, since a
    // request for the usage touches nothing.
    if (HasSwitchW("/Q"))
        return TRUE;
    CString switches, exitCodes;
    LoadStringQuietly(IDS_USAGE_SWITCHES, switches);
    LoadStringQuietly(IDS_USAGE_EXIT_CODES, exitCodes);
    AfxMessageBox(switches + "\n\n" + exitCodes, MB_OK | MB_ICONINFORMATION);
    return TRUE;
}
