// Holds one window open so that Wine's desktop process starts once, detached
// from the test runner, and stays up for the whole run.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    HWND window = CreateWindowExA(0, "STATIC", "lvhold", 0, 0, 0, 0, 0, nullptr, nullptr, instance,
                                  nullptr);
    if (!window)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
