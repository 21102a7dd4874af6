#include "RunLock.h"

#include <sddl.h>

#include <utility>

const WCHAR kRunLockName[] = L"Global\\LumivellDeluxeRemoval";

namespace {

// System and administrators: full access. Every signed-in user: enough to
// open it (synchronize, modify state, read the descriptor), so that a
// standard user's run still finds an administrator's and cannot change
// who may open it.
const WCHAR kLockAccess[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00120001;;;AU)";

} // namespace

BOOL CRunLock::Acquire(LPCWSTR name)
{
    PSECURITY_DESCRIPTOR made = nullptr;
    CLocalMemory<PSECURITY_DESCRIPTOR> descriptor(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockAccess, SDDL_REVISION_1, &made, nullptr) ? made
                                                                                                          : nullptr);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.Get(), FALSE};
    // Only what every signed-in user is granted: waiting and releasing.
    CMutex mutex(CreateMutexExW(descriptor.Get() ? &attributes : nullptr, name, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
    m_dwError = GetLastError();
    if (!mutex) {
        // ERROR_ACCESS_DENIED: it exists and belongs to a run this user may
        // not open. Any other failure leaves the question open: refuse too.
        return FALSE;
    }
    // Owned, not merely there: a handle another process keeps blocks
    // nobody, and a run that ended without releasing it left it free.
    DWORD wait = mutex.Wait(0);
    if (!mutex.IsOwned()) {
        m_dwError = wait == WAIT_TIMEOUT ? ERROR_ALREADY_EXISTS : GetLastError();
        return FALSE;
    }
    m_mutex = std::move(mutex);
    m_dwError = wait == WAIT_ABANDONED ? ERROR_ABANDONED_WAIT_0 : ERROR_SUCCESS;
    return TRUE;
}
