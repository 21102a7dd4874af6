#include "RunLock.h"

#include <sddl.h>

const WCHAR kRunLockName[] = L"Global\\LumivellDeluxeRemoval";

namespace {

// A security descriptor made by the system, freed with LocalFree.
class CLocalSecurityDescriptor
{
public:
    explicit CLocalSecurityDescriptor(LPCWSTR sddl) : m_pDescriptor(nullptr)
    {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                  &m_pDescriptor, nullptr))
            m_pDescriptor = nullptr;
    }
    ~CLocalSecurityDescriptor()
    {
        if (m_pDescriptor)
            LocalFree(m_pDescriptor);
    }
    CLocalSecurityDescriptor(const CLocalSecurityDescriptor&) = delete;
    CLocalSecurityDescriptor& operator=(const CLocalSecurityDescriptor&) = delete;

    PSECURITY_DESCRIPTOR Get() const { return m_pDescriptor; }

private:
    PSECURITY_DESCRIPTOR m_pDescriptor;
};

// System and administrators: full access. Every signed-in user: enough to
// open it (synchronize, modify state, read the descriptor), so that a
// standard user's run still finds an administrator's and cannot change
// who may open it.
const WCHAR kLockAccess[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00120001;;;AU)";

} // namespace

CRunLock::~CRunLock()
{
    if (m_hMutex) {
        ReleaseMutex(m_hMutex);
        CloseHandle(m_hMutex);
    }
}

BOOL CRunLock::Acquire(LPCWSTR name)
{
    CLocalSecurityDescriptor descriptor(kLockAccess);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.Get(), FALSE};
    // Only what every signed-in user is granted: waiting and releasing.
    HANDLE mutex = CreateMutexExW(descriptor.Get() ? &attributes : nullptr, name, 0,
                                  SYNCHRONIZE | MUTEX_MODIFY_STATE);
    m_dwError = GetLastError();
    if (!mutex) {
        // ERROR_ACCESS_DENIED: it exists and belongs to a run this user may
        // not open. Any other failure leaves the question open: refuse too.
        return FALSE;
    }
    // Owned, not merely there: a handle another process keeps blocks
    // nobody, and a run that ended without releasing it left it free.
    DWORD wait = WaitForSingleObject(mutex, 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        m_dwError = wait == WAIT_TIMEOUT ? ERROR_ALREADY_EXISTS : GetLastError();
        CloseHandle(mutex);
        return FALSE;
    }
    m_hMutex = mutex;
    m_dwError = wait == WAIT_ABANDONED ? ERROR_ABANDONED_WAIT_0 : ERROR_SUCCESS;
    return TRUE;
}
