// A module of the product that another program loads from the tree.
#include <windows.h>

extern "C" __declspec(dllexport) int TreeModuleVersion()
{
    return 1;
}
