// Loads a DLL and keeps it loaded until it is ended.
// Arguments: the DLL's path, then the name of an event to set once it is loaded.
#include <windows.h>

#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc < 3)
        return 2;
    if (!LoadLibraryA(__argv[1]))
        return 3;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, __argv[2]);
    if (ready)
        SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}
