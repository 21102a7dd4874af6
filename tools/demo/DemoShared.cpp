// The two shared DLLs in the system directory with their SharedDLLs counts:
// one that another program still uses (2, lowered to 1) and one at its last
// reference (1), about which the uninstaller asks Delete File?.
#include "Demo.h"

#include <stdio.h>

namespace {

const char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The count is written to the registry as it stands here, as a DWORD.
struct SharedDll
{
    const char* name;
    DWORD count;
};
const SharedDll kDlls[] = { { "MFCANS32.DLL", 2 }, { "MFCUIA32.DLL", 1 } };

// Gives an empty string when the system directory cannot be had: the call returns 0 on failure and
// the needed size when the buffer is too small. Seed skips such a DLL.
std::string SystemPath(const char* name)
{
    char dir[MAX_PATH] = "";
    UINT length = GetSystemDirectoryA(dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return "";
    return std::string(dir) + "\\" + name;
}

class SharedPart : public DemoPart
{
public:
    SharedPart() : DemoPart("Shared DLLs (system directory, SharedDLLs counts)") {}

    void Seed(const DemoContext&) override
    {
        HKEY key = nullptr;
        // Opens the key if it exists already, so the counts of other DLLs in it stay.
        LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr);
        if (result != ERROR_SUCCESS) {
            fprintf(stderr, "lvdemo: RegCreateKeyExA failed for %s (error %ld)\n", kSharedDlls, result);
            return;
        }
        for (const SharedDll& dll : kDlls) {
            std::string path = SystemPath(dll.name);
            if (path.empty())
                continue;
            DemoWriteFile(path, "demo shared library");
            // The full path is the name of the value and the count is its data. CountItem looks it
            // up by the same path.
            result = RegSetValueExA(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dll.count),
                                    sizeof dll.count);
            if (result != ERROR_SUCCESS)
                fprintf(stderr, "lvdemo: RegSetValueExA failed for %s (error %ld)\n", path.c_str(), result);
        }
        RegCloseKey(key);
    }

    std::vector<DemoItem> Report(const DemoContext&) override
    {
        std::vector<DemoItem> items;
        // Gives two rows for each DLL whatever is found, so the rows before and after the run line
        // up by index.
        for (const SharedDll& dll : kDlls) {
            std::string path = SystemPath(dll.name);
            items.push_back({ path, DemoExists(path) });
            items.push_back(CountItem(path));
        }
        return items;
    }

private:
    static DemoItem CountItem(const std::string& path)
    {
        // Starts as absent and is returned that way if the key or the value is missing or does not
        // hold a count.
        DemoItem item{ "  its SharedDLLs count", false };
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return item;
        DWORD count = 0, type = REG_NONE, size = sizeof count;
        // Size goes in as the room in count and comes back as the size of the data. A count may be
        // a DWORD or four bytes of binary data; a value of another type or size is shown as
        // absent.
        if (RegQueryValueExA(key, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) ==
                ERROR_SUCCESS &&
            (type == REG_DWORD || type == REG_BINARY) && size == sizeof count) {
            item.present = true;
            // With a value set, the table prints the number itself, so a lowered count reads as 2
            // before and 1 after.
            item.value = std::to_string(count);
        }
        RegCloseKey(key);
        return item;
    }
} g_shared;

} // namespace
