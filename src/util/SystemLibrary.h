// DLLs that only some runs need, loaded when a run first asks for them: by
// their full path in the system directory, never found elsewhere on the
// search path. A module once loaded stays for the life of the process.
#pragma once

#include <windows.h>

// The DLL name (L"shell32.dll") of the system directory; null, with the
// error set, when it cannot be loaded.
HMODULE SystemLibrary(LPCWSTR name);

// A function of such a DLL; null when the DLL or the function is missing
// (the error set).
template <typename Function>
Function SystemProc(LPCWSTR dll, LPCSTR name)
{
    HMODULE module = SystemLibrary(dll);
    return module ? reinterpret_cast<Function>(GetProcAddress(module, name)) : nullptr;
}
