// The real door that keeps a backup: before each change it records what the
// change takes away, in a folder a later run can put it back from. A line of
// the manifest is written before its change and withdrawn when the change
// is not made, so the manifest names exactly what was done; a manifest
// without its closing line is a run cut off. What cannot be recorded stops
// the run before its change: every later change is refused the same way.
#pragma once

#include "Door.h"
#include "../framework/Exceptions.h"
#include "../framework/FileHandle.h"
#include "../util/WidePath.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The recording that failed: the call, the path it failed for, its error.
class CBackupFailure : public CException
{
public:
    CBackupFailure(const char* call, const std::wstring& path, DWORD error)
        : m_call(call), m_path(path), m_error(error) {}
    CString What() const override;
    const char* m_call;
    std::wstring m_path;
    DWORD m_error;
};

class CBackupDoor : public CRealDoor
{
public:
    CBackupDoor(bool rebootOk, const std::wstring& tree)
        : CRealDoor(rebootOk), m_tree(tree), m_extendedTree(ExtendedPath(tree)) {}

    // Makes the folder (plain full path; an empty existing one is used), takes
    // the two copies and writes the manifest's first lines. Nothing of the
    // product has changed yet: a failure (logged) leaves it all.
    // name, version, company: the product's settings as the run read them.
    bool Begin(const std::wstring& folder, const std::wstring& name, const std::wstring& version,
               const std::wstring& company, const std::wstring& image, const std::wstring& settings);
    // The closing lines: the registry file's, and the end with the run's exit code.
    bool End(int exitCode);
    const std::wstring& Folder() const { return m_folder; }
    // The first recording that failed, or null.
    const CBackupFailure* Failure() const { return m_failed ? &m_failure : nullptr; }
    // Whether the tree's files move into the folder (the same volume) or are copied.
    bool SameVolume() const { return m_sameVolume; }

    DWORD DeleteSharedFile(LPCSTR path) override;
    LONG DeleteKey(HKEY key, HKEY root, const std::wstring& path, const CString& logged, bool link) override;
    LONG SetCount(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name, DWORD type, DWORD before,
                  DWORD after) override;
    LONG DeleteValue(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) override;
    LONG SetRecord(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) override;
    int ChangeProgramManager(ProgmanChange change, const CString& object, const std::function<int()>& command,
                             const CProgmanListing& listing) override;
    DWORD ChangeOwnFile(OwnChange change, const std::wstring& path, const std::wstring& to) override;

protected:
    CEntryRemoval TakeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly) override;
    CEntryRemoval TakeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name) override;
    CEntryRemoval Schedule(Change change, const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                           const CString& logged, const CEntryRemoval& why) override;

private:
    // Where both files stand before a line (and its registry text) is
    // written: Withdraw goes back there when the change is not made.
    struct CMark
    {
        LONGLONG manifest, registry;
    };
    CMark Mark() const { return {static_cast<LONGLONG>(m_manifestText.size()), m_registrySize}; }
    void Withdraw(const CMark& mark);
    // Refuses every change once one could not be recorded.
    void CheckNotFailed() const;
    [[noreturn]] void Fail(const char* call, const std::wstring& path, DWORD error);
    // One manifest line of fields (escaped here), written before its change.
    void WriteLine(std::initializer_list<std::wstring> fields);
    void WriteRegistryText(const std::wstring& text);
    // The key's values as the registry file holds them; only the one named when name is given.
    void ExportKey(HKEY key, const std::wstring& keyPath, const std::wstring* name);
    // Copies the open file (from its start) to stored below the folder, with
    // its attributes and times; its size and digest.
    void CopyOpenFile(HANDLE from, const std::wstring& stored, const FILE_BASIC_INFO& basic, ULONGLONG& size,
                      std::string& sha);
    // The digest and size of the open file from where it stands; path names it when a read fails.
    std::string HashOpenFile(HANDLE file, const std::wstring& path, ULONGLONG& size);
    // The folders of a stored path below the folder, made as needed; the
    // folder that holds it, opened (the last one stays open for the next).
    void MakeFoldersFor(const std::wstring& stored);
    HANDLE StoredFolder(const std::wstring& stored);
    std::wstring StoredTreePath(const std::wstring& entry) const;
    std::wstring InFolder(const std::wstring& stored) const { return m_extendedFolder + L"\\" + stored; }
    // A directory's attributes and times before the run took anything out
    // of it (which changes them): kept when the first entry in it goes.
    void NoteParent(const std::wstring& entry);
    // A count's line (and its value as it was, when there was one) before the change.
    void RecordCount(HKEY key, const std::wstring& keyPath, LPCSTR name, DWORD type, DWORD before, DWORD after);
    // The two copies at the folder's top.
    void CopyTop(const std::wstring& from, LPCWSTR name);

    const std::wstring m_tree, m_extendedTree;      // plain full path, and its \\?\ form
    std::vector<char> m_buffer;
    std::wstring m_folder, m_extendedFolder;
    CFileHandle m_manifest, m_registry;
    std::string m_manifestText;     // every byte written, for the closing digest
    LONGLONG m_registrySize = 0;
    std::set<std::wstring, NoCaseLess> m_madeFolders;
    std::wstring m_lastFolder;
    CFileHandle m_lastFolderHandle;
    std::map<std::wstring, WIN32_FILE_ATTRIBUTE_DATA, NoCaseLess> m_directories;
    int m_sharedFiles = 0;
    bool m_ownRecorded = false;
    bool m_sameVolume = true;
    bool m_failed = false;
    CBackupFailure m_failure{"", std::wstring(), 0};
};
