// Placeholder until the directory removal lands.
#include "../app/UninstallApp.h"
int CUninstallApp::RemoveDirectories(int) { return 1; }
int CUninstallApp::DeleteDirectory(LPCSTR, int) { return 1; }
