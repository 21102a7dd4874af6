// Placeholder until the shared file release lands.
#include "../app/UninstallApp.h"
int CUninstallApp::ReleaseSharedFiles() { return 1; }
DWORD CUninstallApp::ReleaseSharedFile(LPCSTR) { return 0; }
