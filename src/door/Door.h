// The one door through which the run changes the machine, the Program
// Manager included. The steps decide what goes; the door acts, checks that a
// file or directory is what its name says, and logs every change in one
// stable form. Two doors: the real one, and a preview door that changes
// nothing, records what the real one would change, and answers the steps as
// the machine would stand after it: the only thing that decides that a run
// changes nothing.
#pragma once

#include "EntryRemoval.h"
#include "../framework/afx.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CDoor
{
public:
    // What a run removed, or a preview would remove.
    struct CCounts
    {
        int files = 0, directories = 0, keys = 0, values = 0, items = 0;
    };

    virtual ~CDoor() = default;
    virtual bool IsPreview() const = 0;

    // ---- The tree: every entry checked to be the one named name in the
    // directory whose place is dir (entry: its extended path; logged: for the log).
    // An entry in use is left to the restart when the door allows it.
    virtual CEntryRemoval RemoveTreeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                                         bool readOnly, const CString& logged);
    // Fails with ERROR_DIR_NOT_EMPTY while anything the run has not removed is in it.
    virtual CEntryRemoval RemoveTreeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                                              const CString& logged);
    // Whether the run has removed the entry already, or left it to the restart.
    bool IsGone(const std::wstring& entry) const { return m_gone.count(entry) != 0; }
    // Whether an entry that is listed now is still there once the run is over:
    // neither left to the restart nor, in a preview, removed by the plan (a
    // file the real run deleted stays listed while another process holds it).
    bool StaysAfterRun(const std::wstring& entry) const
    {
        return IsPreview() ? !IsGone(entry) : m_scheduledEntries.count(entry) == 0;
    }
    // The files (extended paths) that running programs were found to use:
    // their removal fails as a mapped image's does, and with the restart
    // allowed they are left to it.
    void SetInUse(const std::set<std::wstring>& entries) { m_inUse.insert(entries.begin(), entries.end()); }
    // Whether an open directory of the tree (opened with DELETE) holds
    // anything, listed or not: ProbeDirectory's answer. A preview sets no
    // mark, and answers ERROR_SUCCESS: it does not look.
    virtual DWORD ProbeTreeDirectory(HANDLE directory, bool& markKept) = 0;

    // ---- A shared file outside the tree the user chose to delete: 0, the error, or
    // ERROR_SUCCESS_REBOOT_REQUIRED when it is in use and left to the restart.
    virtual DWORD DeleteSharedFile(LPCSTR path) = 0;

    // ---- The registry. Keys by their UTF-16 path below root; values of an open key.
    // Deletes the open key itself, through its handle: opened as itself
    // (REG_OPTION_OPEN_LINK), a link goes as the link, never its target.
    // root and path name it; link says the log names it as a link.
    virtual LONG DeleteKey(HKEY key, HKEY root, const std::wstring& path, const CString& logged, bool link) = 0;
    bool IsKeyGone(HKEY root, const std::wstring& path) const;
    // The first subkey of the open key that the run has not removed; ERROR_NO_MORE_ITEMS at the end.
    LONG FirstSubkey(HKEY key, HKEY root, const std::wstring& path, std::wstring& name) const;
    // Values of an open key: keyPath names it in UTF-16 from its root
    // ("HKEY_LOCAL_MACHINE\\..."), for a backup; logged, for the log.
    virtual LONG SetCount(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name, DWORD type,
                          DWORD before, DWORD after) = 0;
    virtual LONG DeleteValue(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) = 0;
    // Writes the record (a REG_DWORD 1) that the product's reference on a
    // shared file was given back.
    virtual LONG SetRecord(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) = 0;
    // Whether the open key has subkeys the run has not removed.
    virtual LONG HasSubkeys(HKEY key, HKEY root, const std::wstring& path, bool& has) const = 0;

    // ---- The Program Manager: every command that changes its groups or
    // the server, and starting it. Requests that read go straight to it.
    // A change of groups: command sends it, through PostCommand;
    // change names it for the log. The selection ([CreateGroup]) creates
    // the group again when it has gone since it was listed.
    // listing: what the server listed before the change, for a backup (the
    // group's whole listing; an item's own line of it).
    enum ProgmanChange { kSelectGroup, kDeleteGroup, kDeleteItem };
    struct CProgmanListing
    {
        CString group, item, text;
    };
    virtual int ChangeProgramManager(ProgmanChange change, const CString& object,
                                     const std::function<int()>& command, const CProgmanListing& listing) = 0;
    // Ends a conversation by telling its server to exit (exit sends it);
    // false when the door tells it nothing (a preview): the conversation
    // then just ends.
    virtual bool ExitProgramManager(const std::function<int()>& exit) = 0;
    // Posts an execute (the command's block) from the client's window to
    // the server: the only way one is sent. A preview posts none.
    enum class CommandPost { Posted, Failed, NotInPreview };
    virtual CommandPost PostCommand(HWND server, HWND client, HGLOBAL command) = 0;
    // Keeps the server's window from the user's input during the step (enabled: given back).
    virtual void EnableProgramManager(HWND server, BOOL enabled) = 0;
    // Starts PROGMAN.EXE by its full path (the system directory, then the
    // Windows directory) as WinExec would; commandLine: what was started.
    enum class ProgmanStart { Started, NotFound, Failed, NotInPreview };
    virtual ProgmanStart StartProgramManager(std::wstring& commandLine, PROCESS_INFORMATION& started,
                                             DWORD& error) = 0;
    // Ends a Program Manager the run started that never answered: asked to
    // quit (its thread), then terminated. Says how it went, for the log.
    virtual const char* EndProgramManager(HANDLE process, DWORD threadId) = 0;

    // ---- The uninstaller's own file, taken out of the tree's way and put
    // back: not the product's, so logged in the same form but never counted.
    // Plain full paths (to: where a move goes). 0 or the error.
    enum OwnChange { kMakeOwnFolder, kMoveOwnFile, kLeaveOwnFile, kLeaveOwnFolder, kRemoveOwnFolder };
    virtual DWORD ChangeOwnFile(OwnChange change, const std::wstring& path, const std::wstring& to) = 0;

    const CCounts& Counts() const { return m_counts; }
    // Entries left to the next restart (the real door with the restart allowed).
    int Scheduled() const { return m_scheduled; }

    // ==== Putting a backup back (/RESTORE; door/PutBack.cpp) ===============
    // Each put-back writes only the place it names, and only what is not
    // there: an identical entry is in place, anything else standing there is
    // kept (the log names it). A preview writes nothing, logs "would restore
    // ...", and answers as the machine would stand after the plan.
    enum class PutBackOutcome { Restored, InPlace, Kept, Failed };
    // A file or directory as the manifest records it (plain full paths).
    struct CStoredEntry
    {
        std::wstring place, stored;     // stored: the copy's full path in the backup
        DWORD attributes = 0;
        FILETIME creation = {}, lastWrite = {};
        ULONGLONG size = 0;
        std::string sha256;
    };
    struct CStoredValue
    {
        std::wstring name;              // empty: the default value
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    // What the log calls each put-back.
    enum PutBackKind { kPutFile, kPutDirectory, kPutKey, kPutValue, kPutCount, kPutLink, kPutGroup, kPutItem,
                       kPutShared, kPutOwn };
    // guard: the folder at and below which no directory on the way may be a
    // link or junction now (the tree, or the shared file's own folder).
    // kind: kPutFile, kPutShared or kPutOwn.
    PutBackOutcome PutBackFile(const CStoredEntry& file, const std::wstring& guard, PutBackKind kind);
    // Created with its attributes; its times are set by FinishDirectory once
    // what goes into it is back.
    PutBackOutcome PutBackDirectory(const CStoredEntry& dir, const std::wstring& guard);
    virtual void FinishDirectory(const CStoredEntry& dir) = 0;
    // A key removed: created with the values it had. One that stands is kept
    // as it is. view: 0 or a KEY_WOW64_* flag. logged: "HKEY_...\path".
    PutBackOutcome PutBackKey(HKEY root, const std::wstring& path, REGSAM view,
                              const std::vector<CStoredValue>& values, const CString& logged);
    // A registry link removed: created again as a link to target.
    PutBackOutcome PutBackLink(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& target,
                               const CString& logged);
    // A value deleted from a key that stayed.
    PutBackOutcome PutBackValue(HKEY root, const std::wstring& path, REGSAM view, const CStoredValue& value,
                                const CString& logged);
    // A count set from before to after: what was given back is added back
    // (created with before when it is gone since; a record that did not
    // exist before, before 0, is deleted).
    PutBackOutcome PutBackCount(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                                DWORD type, DWORD before, DWORD after, const CString& logged);
    // Whether the value stands, as the machine would stand after the plan.
    bool ValueStands(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) const;
    // A Program Manager group or item created again (command sends it).
    // change: kPutGroup or kPutItem.
    virtual int PutBackProgramManager(PutBackKind change, const CString& object,
                                      const std::function<int()>& command) = 0;
    // Whether a preview's plan has put the entry back (never for the real
    // door: it looks at the machine).
    bool IsPutBack(const std::wstring& place) const { return m_putBack.count(place) != 0; }
    const CCounts& PutBackCounts() const { return m_restored; }

protected:
    // The writes themselves: done, or recorded as done (a preview).
    // Each returns 0 or the error, with call naming the call that failed.
    virtual DWORD CopyBack(const CStoredEntry& file, const char*& call) = 0;
    virtual DWORD MakeDirectory(const CStoredEntry& dir, const char*& call) = 0;
    virtual DWORD WriteKey(HKEY root, const std::wstring& path, REGSAM view, const std::vector<CStoredValue>& values,
                           const std::wstring* linkTarget, const char*& call) = 0;
    virtual DWORD WriteValue(HKEY root, const std::wstring& path, REGSAM view, const CStoredValue& value,
                             const char*& call) = 0;
    virtual DWORD EraseValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                             const char*& call) = 0;
    // The value as it stands (ERROR_FILE_NOT_FOUND: not there); the plan's first in a preview.
    LONG ReadStoredValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                         CStoredValue& value) const;
    // Writes a file or directory (kind) that is not there, unless a link stands on its way.
    PutBackOutcome WriteEntry(PutBackKind kind, const CStoredEntry& entry, const std::wstring& guard,
                              const CString& logged);
    // Whether anything stands at a place (as the plan leaves it), and its attributes.
    bool EntryAt(const std::wstring& place, DWORD& attributes) const;
    // The first directory from guard down to place's parent that is a link
    // or junction now; empty when there is none.
    std::wstring LinkOnTheWay(const std::wstring& place, const std::wstring& guard) const;
    void NoteRestored(PutBackKind kind, const CString& object);
    static std::wstring ValueId(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name);
    struct PutBackLess
    {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    // What a preview's plan has put back: entries, keys (KeyId with the
    // view), values written and deleted (ValueId).
    std::set<std::wstring, PutBackLess> m_putBack, m_putKeys, m_erasedValues;
    std::map<std::wstring, CStoredValue, PutBackLess> m_putValues;
    CCounts m_restored;
    // ==== end of the put-back block ==========================================

protected:
    // The kinds of change, as the log names them.
    enum Change { kFile, kDirectory, kKey, kSetValue, kValue, kGroup, kItem, kSharedFile, kLink, kSelection };
    // rebootOk: a file another process holds is left to the next restart.
    explicit CDoor(bool rebootOk) : m_bRebootOk(rebootOk) {}
    // The removal itself: done (the real door), or checked and recorded as
    // done (a preview). Removed, or why not.
    virtual CEntryRemoval TakeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                                   bool readOnly) = 0;
    virtual CEntryRemoval TakeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name) = 0;
    // Leaves a checked entry to the next restart, made removable first;
    // Scheduled, or the failure that stands (why, when it cannot go then).
    virtual CEntryRemoval Schedule(Change change, const std::wstring& entry, const CHandlePlace& dir,
                                   LPCWSTR name, const CString& logged, const CEntryRemoval& why) = 0;
    // The restart decision, one for both doors: a file in use, and a
    // directory held up only by what is gone or left to the restart.
    bool LeavesFileToRestart(const std::wstring& entry, const CEntryRemoval& removal) const;
    bool LeavesDirectoryToRestart(const std::wstring& entry, const CEntryRemoval& removal) const;
    // Letter case aside, as the file system and the registry compare names.
    struct NoCaseLess
    {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    static std::wstring KeyId(HKEY root, const std::wstring& path);
    // One change in the log, in the form a script can read: what was done,
    // or, in a preview, what would be ("would delete file C:\\...").
    void Note(Change change, const CString& object);
    // The Program Manager's change as the log names it.
    static Change ChangeOf(ProgmanChange change);
    // The same for an entry left to the next restart ("Left to the restart
    // file C:\..."); it counts as removed, and as scheduled.
    void NoteScheduled(Change change, const CString& object);
    // The own file's change in the log: done, or in a preview what would be.
    void NoteOwn(OwnChange change, const std::wstring& path, const std::wstring& to);
    // Whether a directory holds nothing the run has not removed; false
    // when it cannot be listed.
    bool HoldsOnlyGone(const std::wstring& entry) const;
    // Whether it holds an entry left to the restart.
    bool HoldsScheduled(const std::wstring& entry) const;
    // The removal failed because something else uses the entry: held open,
    // mapped as a running program or loaded module, or used by a program
    // found running.
    bool IsInUse(const std::wstring& entry, const CEntryRemoval& removal) const;
    // Opens an entry in use (why says how) to leave it to the restart:
    // Removed, with the handle open and the attributes it has, when it is
    // itself and can go then (a read-only file whose other names share the
    // attribute cannot be made removable: the log says so and why stands).
    CEntryRemoval OpenForRestart(CFileHandle& handle, DWORD access, const std::wstring& entry,
                                 const CHandlePlace& dir, LPCWSTR name, const CString& logged,
                                 const CEntryRemoval& why, DWORD& attributes);
    // Records the entry check (opened by OpenForRestart) as left to the restart.
    CEntryRemoval LeftToRestart(Change change, const std::wstring& entry, const CString& logged,
                                CEntryRemoval check);

    std::set<std::wstring, NoCaseLess> m_gone, m_goneKeys, m_scheduledEntries, m_inUse;
    CCounts m_counts;
    int m_scheduled = 0;
    const bool m_bRebootOk;
};

class CRealDoor : public CDoor
{
public:
    explicit CRealDoor(bool rebootOk = false) : CDoor(rebootOk) {}
    bool IsPreview() const override { return false; }
    DWORD ProbeTreeDirectory(HANDLE directory, bool& markKept) override;
    DWORD DeleteSharedFile(LPCSTR path) override;
    LONG DeleteKey(HKEY key, HKEY root, const std::wstring& path, const CString& logged, bool link) override;
    LONG SetCount(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name, DWORD type, DWORD before,
                  DWORD after) override;
    LONG DeleteValue(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) override;
    LONG SetRecord(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) override;
    LONG HasSubkeys(HKEY key, HKEY root, const std::wstring& path, bool& has) const override;
    int ChangeProgramManager(ProgmanChange change, const CString& object, const std::function<int()>& command,
                             const CProgmanListing& listing) override;
    bool ExitProgramManager(const std::function<int()>& exit) override;
    CommandPost PostCommand(HWND server, HWND client, HGLOBAL command) override;
    void EnableProgramManager(HWND server, BOOL enabled) override;
    ProgmanStart StartProgramManager(std::wstring& commandLine, PROCESS_INFORMATION& started,
                                     DWORD& error) override;
    const char* EndProgramManager(HANDLE process, DWORD threadId) override;
    DWORD ChangeOwnFile(OwnChange change, const std::wstring& path, const std::wstring& to) override;

    // ---- Putting back (door/PutBack.cpp)
    int PutBackProgramManager(PutBackKind change, const CString& object,
                              const std::function<int()>& command) override;
    void FinishDirectory(const CStoredEntry& dir) override;

protected:
    DWORD CopyBack(const CStoredEntry& file, const char*& call) override;
    DWORD MakeDirectory(const CStoredEntry& dir, const char*& call) override;
    DWORD WriteKey(HKEY root, const std::wstring& path, REGSAM view, const std::vector<CStoredValue>& values,
                   const std::wstring* linkTarget, const char*& call) override;
    DWORD WriteValue(HKEY root, const std::wstring& path, REGSAM view, const CStoredValue& value,
                     const char*& call) override;
    DWORD EraseValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                     const char*& call) override;
    // ---- end of putting back

    CEntryRemoval TakeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly) override;
    CEntryRemoval TakeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name) override;
    CEntryRemoval Schedule(Change change, const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                           const CString& logged, const CEntryRemoval& why) override;
};

// Changes nothing: records what the real door would change, and answers
// as the machine would stand after it. What the run would leave to the
// restart (rebootOk), the plan lists so.
class CPreviewDoor : public CDoor
{
public:
    explicit CPreviewDoor(bool rebootOk = false) : CDoor(rebootOk) {}
    bool IsPreview() const override { return true; }
    DWORD ProbeTreeDirectory(HANDLE directory, bool& markKept) override;
    DWORD DeleteSharedFile(LPCSTR path) override;
    LONG DeleteKey(HKEY key, HKEY root, const std::wstring& path, const CString& logged, bool link) override;
    LONG SetCount(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name, DWORD type, DWORD before,
                  DWORD after) override;
    LONG DeleteValue(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) override;
    LONG SetRecord(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name) override;
    LONG HasSubkeys(HKEY key, HKEY root, const std::wstring& path, bool& has) const override;
    int ChangeProgramManager(ProgmanChange change, const CString& object, const std::function<int()>& command,
                             const CProgmanListing& listing) override;
    bool ExitProgramManager(const std::function<int()>& exit) override;
    CommandPost PostCommand(HWND server, HWND client, HGLOBAL command) override;
    void EnableProgramManager(HWND server, BOOL enabled) override;
    ProgmanStart StartProgramManager(std::wstring& commandLine, PROCESS_INFORMATION& started,
                                     DWORD& error) override;
    const char* EndProgramManager(HANDLE process, DWORD threadId) override;
    DWORD ChangeOwnFile(OwnChange change, const std::wstring& path, const std::wstring& to) override;

    // ---- Putting back (door/PutBack.cpp)
    int PutBackProgramManager(PutBackKind change, const CString& object,
                              const std::function<int()>& command) override;
    void FinishDirectory(const CStoredEntry& dir) override;

protected:
    DWORD CopyBack(const CStoredEntry& file, const char*& call) override;
    DWORD MakeDirectory(const CStoredEntry& dir, const char*& call) override;
    DWORD WriteKey(HKEY root, const std::wstring& path, REGSAM view, const std::vector<CStoredValue>& values,
                   const std::wstring* linkTarget, const char*& call) override;
    DWORD WriteValue(HKEY root, const std::wstring& path, REGSAM view, const CStoredValue& value,
                     const char*& call) override;
    DWORD EraseValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name,
                     const char*& call) override;
    // ---- end of putting back

    CEntryRemoval TakeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly) override;
    CEntryRemoval TakeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name) override;
    CEntryRemoval Schedule(Change change, const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name,
                           const CString& logged, const CEntryRemoval& why) override;
};
