#include "UninstallApp.h"

CUninstallApp theApp;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return theApp.Run(instance, GetCommandLineA());
}
