// A backup folder as its manifest describes it (MANIFEST.TXT, REGISTRY.REG,
// the stored files), read and checked whole before anything is put back.
#pragma once

#include "../door/Door.h"

#include <map>
#include <string>
#include <vector>

// One line of the manifest: its kind and its fields, unescaped, in UTF-16.
struct CBackupLine
{
    std::string kind;
    std::vector<std::wstring> fields;
    int number = 0;                     // 1 for the first line
};

// The keys of REGISTRY.REG: for each key path (letter case aside), its
// values; a value written more than once counts as it was written last.
class CRegistryFile
{
public:
    // Parses the file's bytes; false, with the line that cannot be read, when they are not the format.
    bool Parse(const std::string& bytes, int& badLine);
    const std::vector<CDoor::CStoredValue>* ValuesOf(const std::wstring& key) const;

private:
    struct Less
    {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    std::map<std::wstring, std::vector<CDoor::CStoredValue>, Less> m_keys;
};

class CBackup
{
public:
    // Reads the folder's manifest and checks every line, every stored file
    // and the registry file against it, and its product against the
    // settings. False when it is refused: RefusalId() names the message,
    // RefusalDetail() what it names (a file, a line number, a product).
    bool Load(const std::wstring& folder, const std::wstring& name, const std::wstring& version,
              const std::wstring& company);
    UINT RefusalId() const { return m_refusal; }
    const std::wstring& RefusalDetail() const { return m_detail; }

    const std::wstring& Folder() const { return m_folder; }
    const std::wstring& Tree() const { return m_tree; }
    // Every line between the product and the end, in the order written.
    const std::vector<CBackupLine>& Lines() const { return m_lines; }
    const CRegistryFile& Registry() const { return m_registry; }
    // A stored path (relative to the folder) as a full path.
    std::wstring StoredPath(const std::wstring& relative) const { return m_folder + L"\\" + relative; }

    // The tree line alone, unchecked: where a log must not go before the
    // backup is checked. Empty when there is none.
    static std::wstring PeekTree(const std::wstring& folder);

private:
    bool Refuse(UINT id, const std::wstring& detail = std::wstring());
    bool ReadLines(const std::string& bytes);
    bool CheckLine(const CBackupLine& line);
    bool CheckStored(const std::wstring& relative, const std::wstring& size, const std::wstring& sha256);

    std::wstring m_folder, m_tree, m_detail;
    UINT m_refusal = 0;
    std::vector<CBackupLine> m_lines;
    CRegistryFile m_registry;
};

// Field conversions of the manifest; false when the text is not one.
bool ParseDecimal(const std::wstring& text, ULONGLONG& value);
bool ParseHex(const std::wstring& text, size_t digits, ULONGLONG& value);
bool ParseFileTime(const std::wstring& text, FILETIME& time);
// A key path's root ("HKEY_LOCAL_MACHINE\..."), and the rest; null when it has none of the three.
HKEY SplitKeyPath(const std::wstring& full, std::wstring& path);
// "32" or "64" as the view flag; false for anything else.
bool ParseView(const std::wstring& text, REGSAM& view);
