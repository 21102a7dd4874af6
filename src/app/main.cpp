#include "UninstallApp.h"

CUninstallApp theApp;

namespace {

// Before anything else can load a DLL: only the system directory is
// searched, so a DLL planted beside the uninstaller or in the current
// directory never loads. The call exists from Windows 8 (and 7 with
// KB2533623); where it does not, the current directory is dropped at least.
void RestrictDllSearch()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");   // already mapped: not a load
    SetDefaultDllDirectoriesFn setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                                                         GetProcAddress(kernel, "SetDefaultDllDirectories"))
                                                   : nullptr;
    if (setDefault)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    RestrictDllSearch();
    // The run reads its switches in UTF-16; the ANSI text is kept for the framework alone.
    theApp.m_lpCmdLineW = AfxSkipProgramName(GetCommandLineW());
    return theApp.Run(instance, GetCommandLineA());
}
