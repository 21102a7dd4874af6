// The product's registrations: the fifteen document types (class, ProgID and
// extension keys, .cer taken over by another program since), the settings
// key beside a sibling product of the same company, the App Paths entry and
// the uninstall entry.
#include "Demo.h"
#include "../../src/registry/DocTypes.h"

#include <stdio.h>

namespace {

// Seeds the registry entries of a demo installation and later reports which of those keys still
// exist. One global object does both: its base class constructor puts it on the shared part list,
// and the demo calls Seed first and Report once for each column of its tables. Both walk the same
// table of document types and build their paths with the same helpers, so what is written is what
// is looked up. SetString reports a failure on stderr and goes on, so a key that could not be
// written shows up as absent.
const char kAppPaths[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\lvx.exe";
const char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kSiblingProduct[] = "Lumivell Web Studio";
// The extension another program registered after the product.
const char kForeignExtension[] = ".cer";
// Both the ProgID key that the foreign extension points to and the name of a value under its
// OpenWithProgids key.
const char kForeignProgId[] = "CertificateFile";

// Creates the key with any missing parents, then writes one string value. An empty name writes the
// key's default value, which is where classes, ProgIDs and extensions keep their main text.
void SetString(HKEY root, const std::string& path, const char* name, const std::string& value)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr);
    if (result != ERROR_SUCCESS) {
        fprintf(stderr, "lvdemo: RegCreateKeyExA failed for %s (error %ld)\n", path.c_str(), result);
        return;
    }
    // The size counts the terminating null, as REG_SZ data requires: "in" is stored as 3 bytes.
    result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    if (result != ERROR_SUCCESS)
        fprintf(stderr, "lvdemo: RegSetValueExA failed for %s (error %ld)\n", path.c_str(), result);
    RegCloseKey(key);
}

// Looks at the key alone, not its values, and takes every failure to open it as absence.
bool KeyExists(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Version 4.0 of a product gives SOFTWARE\company\product\4.0. Products of one company therefore
// share the company key, and versions of one product share the product key.
std::string SettingsKey(const DemoContext& context, const std::string& product,
                        const std::string& version)
{
    return "SOFTWARE\\" + context.company + "\\" + product + "\\" + version;
}

// The name and version are joined by a space into a single key name, not into two levels.
std::string UninstallKey(const DemoContext& context)
{
    return kUninstall + context.name + " " + context.version;
}

class RegistryPart : public DemoPart
{
public:
    RegistryPart() : DemoPart("Registry (document types, settings, App Paths, uninstall entry)") {}

    void Seed(const DemoContext& context) override
    {
        const std::string exe = context.installDir + "\\lvx.exe";
        // The table has no count: a row with a null progId ends it, here and in Report.
        for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
            const std::string clsid = std::string("CLSID\\") + row->clsid;
            SetString(HKEY_CLASSES_ROOT, clsid, "", row->description);
            SetString(HKEY_CLASSES_ROOT, clsid + "\\LocalServer32", "", exe);
            SetString(HKEY_CLASSES_ROOT, clsid + "\\ProgID", "", row->progId);
            SetString(HKEY_CLASSES_ROOT, row->progId, "", row->description);
            // The ProgID and CLSID keys name each other, so each can be found from the other.
            SetString(HKEY_CLASSES_ROOT, std::string(row->progId) + "\\CLSID", "", row->clsid);
            SetString(HKEY_CLASSES_ROOT, std::string(row->progId) + "\\shell\\open\\command", "",
                      exe + " \"%1\"");
            SetString(HKEY_CLASSES_ROOT, row->extension, "", row->progId);
        }
        // Must come after the loop. If the table has a row for this extension, the loop has just
        // pointed it at the product's ProgID, and this write replaces that with the other
        // program's.
        SetString(HKEY_CLASSES_ROOT, kForeignExtension, "", kForeignProgId);
        // Here the ProgID is the value's name and the data stays empty, the form OpenWithProgids
        // uses.
        SetString(HKEY_CLASSES_ROOT, std::string(kForeignExtension) + "\\OpenWithProgids",
                  kForeignProgId, "");
        SetString(HKEY_CLASSES_ROOT, kForeignProgId, "", "Security Certificate");

        SetString(HKEY_LOCAL_MACHINE, SettingsKey(context, context.name, context.version),
                  "InstallDir", context.installDir);
        // Gives the settings key a subkey, so a plain RegDeleteKeyA on the settings key alone
        // would fail.
        SetString(HKEY_LOCAL_MACHINE,
                  SettingsKey(context, context.name, context.version) + "\\Options", "Units", "in");
        // Lies under the same company key as the product, so that key cannot be empty while this
        // one exists.
        SetString(HKEY_LOCAL_MACHINE, SettingsKey(context, kSiblingProduct, "2.0"), "InstallDir",
                  "C:\\Lumivell Web Studio");
        SetString(HKEY_LOCAL_MACHINE, kAppPaths, "", exe);
        SetString(HKEY_LOCAL_MACHINE, kAppPaths, "Path", context.installDir);
        SetString(HKEY_LOCAL_MACHINE, UninstallKey(context), "DisplayName", "Lumivell Deluxe");
        SetString(HKEY_LOCAL_MACHINE, UninstallKey(context), "UninstallString",
                  "\"" + context.appDir + "\\LVUNINST.EXE\" /W\"" + context.installDir + "\"");
    }

    std::vector<DemoItem> Report(const DemoContext& context) override
    {
        std::vector<DemoItem> items;
        // Fills label and presence only. With the value left empty, the table shows the row as
        // present or gone.
        auto add = [&](HKEY root, const std::string& path, const char* note) {
            std::string label = (root == HKEY_CLASSES_ROOT ? "HKCR\\" : "HKLM\\") + path + note;
            items.push_back({ label, KeyExists(root, path) });
        };
        for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
            add(HKEY_CLASSES_ROOT, std::string("CLSID\\") + row->clsid, "");
            add(HKEY_CLASSES_ROOT, row->progId, "");
            // Compares without regard to case, and affects only the label: the key is looked up
            // either way.
            bool foreign = lstrcmpiA(row->extension, kForeignExtension) == 0;
            add(HKEY_CLASSES_ROOT, row->extension, foreign ? " (another program's)" : "");
        }
        add(HKEY_CLASSES_ROOT, kForeignProgId, " (another program's)");
        add(HKEY_LOCAL_MACHINE, SettingsKey(context, context.name, context.version), "");
        // The product key above the version, checked by itself because it can outlive the version
        // key below it.
        add(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + context.company + "\\" + context.name, "");
        add(HKEY_LOCAL_MACHINE, SettingsKey(context, kSiblingProduct, "2.0"),
            " (sibling)");
        add(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + context.company, " (company)");
        add(HKEY_LOCAL_MACHINE, kAppPaths, "");
        add(HKEY_LOCAL_MACHINE, UninstallKey(context), "");
        return items;
    }
} g_registry;

} // namespace
