// Holds a file open without FILE_SHARE_DELETE until it is ended.
// Arguments: the file's path, then the name of an event to set once it is open.
#include <windows.h>

#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc < 3)
        return 2;
    HANDLE file = CreateFileA(__argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, __argv[2]);
    if (ready)
        SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}
