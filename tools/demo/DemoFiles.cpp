// The installation tree: subdirectories, hidden and read-only files, and the
// companion-file names in several letter cases deeper down (deleted in the
// first pass: only the installation directory's own two are kept for it).
#include "Demo.h"

#include <stdio.h>

namespace {

struct TreeEntry
{
    const char* path;       // below the installation directory; a trailing backslash for a directory
    DWORD attributes;
    const char* note;
};

const TreeEntry kTree[] = {
    {"README.TXT", FILE_ATTRIBUTE_READONLY, "read-only"},
    {"SETTINGS.DAT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, "hidden, read-only"},
    {"HELP\\LUMI.HLP", FILE_ATTRIBUTE_READONLY, "read-only"},
    {"HELP\\rvreg.ini", 0, "lower case"},
    {"FONTS\\SERIF.FNT", FILE_ATTRIBUTE_HIDDEN, "hidden"},
    {"FONTS\\BOLD\\Rvrun.Exe", 0, "mixed case"},
    {"FONTS\\BOLD\\RVREG.INI", 0, "upper case"},
    {"EMPTY\\", 0, "empty"},
};

class FilesPart : public DemoPart
{
public:
    FilesPart() : DemoPart("Installation tree (subdirectories, hidden and read-only files)") {}

    void Seed(const DemoContext& c) override
    {
        for (const TreeEntry& entry : kTree) {
            std::string path = c.installDir + "\\" + entry.path;
            if (path.back() == '\\') {
                DemoMakeDirs(path.substr(0, path.size() - 1));
                continue;
            }
            DemoWriteFile(path, entry.path);
            if (entry.attributes && !SetFileAttributesA(path.c_str(), entry.attributes))
                fprintf(stderr, "lvdemo: SetFileAttributesA failed for %s (error %lu)\n", path.c_str(),
                        GetLastError());
        }
    }

    std::vector<DemoItem> Report(const DemoContext& c) override
    {
        std::vector<DemoItem> items;
        for (const TreeEntry& entry : kTree) {
            std::string path = c.installDir + "\\" + entry.path;
            items.push_back({path + " (" + entry.note + ")", DemoExists(path)});
        }
        return items;
    }
} g_files;

} // namespace
