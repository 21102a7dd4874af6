// Registry fixtures of the product: its document types, settings, App Paths
// and uninstall entry, and a key nobody may open.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DocTypeEntry;

namespace lvtest {

// The document-type keys and the App Paths entry have fixed names below
// HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE; tests that seed them hold this
// lock (machine-wide, across test programs) for their whole run.
class FixedKeysLock
{
public:
    FixedKeysLock();
    ~FixedKeysLock();
    FixedKeysLock(const FixedKeysLock&) = delete;
    FixedKeysLock& operator=(const FixedKeysLock&) = delete;

private:
    HANDLE m_mutex;
};

extern const char* const kAppPathsKey;
extern const char* const kUninstallRoot;

std::string ClsidKey(const DocTypeEntry& row);
// The class key and ProgID key as the product registers them, and the
// extension key with extensionValue as its default value ("" leaves the
// key without one). Every key gets a subkey, as real registrations have.
void SeedDocType(const DocTypeEntry& row, const std::string& extensionValue);
// Removes the class, ProgID and extension keys of every row, and App Paths.
void RemoveFixedKeys();

std::string SettingsKey(const std::string& company, const std::string& name,
                        const std::string& version);
std::string UninstallKey(const std::string& name, const std::string& version);
// The product's uninstall entry while it lives (its shared references are
// given back only then), removed at the end.
class UninstallEntry
{
public:
    UninstallEntry(const std::string& name, const std::string& version);
    ~UninstallEntry();
    UninstallEntry(const UninstallEntry&) = delete;
    UninstallEntry& operator=(const UninstallEntry&) = delete;

private:
    std::string m_key;
};
// A key tree as text: every key below path with its values (type and bytes),
// in the registry's order; "(absent)" when it is not there.
std::string DumpRegTree(HKEY root, const std::string& path);

// Makes path below root a symbolic link (REG_OPTION_CREATE_LINK, the REG_LINK
// value "SymbolicLinkValue") to the existing key target below targetRoot, by
// the name the registry gives that key in this process's view.
void MakeRegLink(HKEY root, const std::string& path, HKEY targetRoot, const std::string& target);

// Whether parent (opened for reading) lists a subkey of that name: works for
// a key that itself cannot be opened.
bool HasSubkey(HKEY root, const std::string& parent, const std::string& name);

// Replaces the key's access list by an empty one, so that nobody can open it
// (its owner can still change the list). False when that did not take.
bool DenyAllAccess(HKEY root, const std::string& path);
// Gives everybody full access again.
void AllowAllAccess(HKEY root, const std::string& path);

} // namespace lvtest
