// Placeholder until the registry cleanup lands.
#include "../app/UninstallApp.h"
int CUninstallApp::RemoveRegistration() { return 1; }
int CUninstallApp::RemoveUninstallEntry() { return 1; }
int CUninstallApp::DeleteKeyTree(HKEY, LPCSTR, int) { return 1; }
