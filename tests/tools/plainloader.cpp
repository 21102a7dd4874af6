// The control of the DLL search test: a program without the start-up
// hardening that creates one window, as the uninstaller's DDE step does, and
// so makes user32 load its theme DLL by name. Exit 0 once the window existed.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    HWND window = CreateWindowExA(0, "STATIC", "plain loader", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  instance, nullptr);
    if (!window)
        return 1;
    DestroyWindow(window);
    return 0;
}
