#include "SystemLibrary.h"

#include <string>

HMODULE SystemLibrary(LPCWSTR name)
{
    wchar_t directory[MAX_PATH];
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(length ? ERROR_FILENAME_EXCED_RANGE : GetLastError());
        return nullptr;
    }
    const std::wstring path = std::wstring(directory) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
