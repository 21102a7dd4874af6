/*
 * Logs non-empty status texts for steps that run without a progress window.
 */
#include "RunContext.h"
#include "../util/Log.h"

void CNoProgress::SetProgressText(LPCSTR status, LPCSTR)
{
    if (status && *status)
        LogEvent("Step: %s", status);
}
