// A backup folder written by hand in the format a removal with /BACKUP
// writes (MANIFEST.TXT, REGISTRY.REG, FILES\..., the uninstaller and its
// RVREG.INI at the top), so that the restore can be tested line by line.
#pragma once

#include "SharedSupport.h"
#include "Win32Test.h"

#include <string>
#include <vector>

namespace lvtest {

// A FILETIME as the manifest writes it: 16 hex digits.
std::string FileTimeField(const FILETIME& time);
// A file's attributes and times, as GetFileInformationByHandle gives them; all 0 when it does not open.
struct EntryInfo
{
    DWORD attributes = 0;
    FILETIME creation = {}, lastWrite = {};
};
EntryInfo InfoOf(const std::string& path);

class BackupFolder
{
public:
    // A new folder below parent for the product's backup of tree.
    BackupFolder(const std::string& folder, const std::string& name, const std::string& version,
                 const std::string& company, const std::string& tree);
    // A tree named in UTF-16, whatever the code page holds; its lines are given Raw.
    BackupFolder(const std::string& folder, const std::string& name, const std::string& version,
                 const std::string& company, const std::wstring& tree);

    const std::string& Path() const { return m_folder; }
    std::string Exe() const { return m_folder + "\\LVUNINST.EXE"; }

    // The lines of the changes, in the order a removal makes them. Paths in the code page.
    void File(const std::string& place, const std::string& bytes, DWORD attributes, const FILETIME& creation,
              const FILETIME& lastWrite);
    void Dir(const std::string& place, DWORD attributes, const FILETIME& creation, const FILETIME& lastWrite);
    // key: "HKEY_LOCAL_MACHINE\..."; its values as REGISTRY.REG lines ("\"A\"=dword:00000001").
    void Key(const std::string& key, const std::vector<std::string>& values, const char* view = "32");
    void Link(const std::string& key, const std::string& target, const char* view = "32");
    void Value(const std::string& key, const std::string& name, const std::string& regLine,
               const char* view = "32");
    void Count(const std::string& key, const std::string& name, DWORD before, DWORD after, const char* view = "32");
    void Group(const std::string& name, const std::vector<std::string>& listing);
    void Item(const std::string& group, const std::string& name, const std::string& line);
    // A line as given (fields already escaped), for lines the helpers do not make.
    void Raw(const std::string& line) { m_body.push_back(line); }

    // Writes the manifest, the registry file and the copies; the bytes of the manifest.
    std::string Write();

private:
    std::string m_folder, m_name, m_version, m_company, m_tree, m_treeField;
    std::vector<std::string> m_body;
    std::string m_registry;     // the sections, UTF-8 for now
    int m_files = 0;
};

// The manifest's escape of a field.
std::string EscapeField(const std::string& utf8);
// REGISTRY.REG's value line for a string (REG_SZ as hex(1): with its terminator).
std::string RegStringLine(const std::string& name, const std::string& text);
std::string RegBytesLine(const std::string& name, DWORD type, const std::vector<BYTE>& data);

} // namespace lvtest
