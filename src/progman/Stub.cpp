// Placeholder until the program group cleanup lands.
#include "../app/UninstallApp.h"
int CUninstallApp::RemoveProgramGroups() { return 1; }
void CUninstallApp::CleanProgramGroup(LPCSTR, int) {}
void CUninstallApp::GetStartupGroupName(CString&) {}
