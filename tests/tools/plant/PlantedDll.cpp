// A DLL planted beside a program under a system DLL's name. Loading it
// leaves proof: DllMain writes the file named by LV_PLANT_MARKER, then
// refuses the load so that the host goes on with the real DLL or none.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char marker[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LV_PLANT_MARKER", marker, sizeof marker);
    if (length == 0 || length >= sizeof marker)
        return FALSE;
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char host[MAX_PATH] = "";
        DWORD hostLength = GetModuleFileNameA(nullptr, host, sizeof host);
        DWORD written;
        WriteFile(file, host, hostLength, &written, nullptr);
        CloseHandle(file);
    }
    return FALSE;
}
