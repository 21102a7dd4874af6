/*
 * Keeps a backup of what a removal takes away: the changes go on to CRealDoor, but files, registry
 * keys and values are first recorded in a backup folder. Begin must succeed first; it makes the
 * folder, the manifest and the registry text, and End seals both with SHA-256 digests. A recorded
 * change follows one pattern: take a mark, write the lines, make the change, and cut both files
 * back to the mark when the change did not happen. A recording failure throws CBackupFailure and
 * is remembered, so later recorded changes throw before they touch anything.
 */
#include "BackupDoor.h"
#include "../util/Checksum.h"
#include "../util/Log.h"
#include "../util/Utf8.h"
#include "../util/WidePath.h"

#include <sddl.h>
#include <winternl.h>

#include <vector>

namespace {

// Sharing everything lets these handles coexist with those other programs already hold, and with
// the second handle CRealDoor may need for the same entry.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Who may open the folder the run makes for a backup, and all it keeps:
// the system, administrators and the user who runs the removal, nothing
// inherited from above. It holds the user's files and keys, and a restore
// writes where its manifest says: nobody else may read or change it.
std::wstring BackupFolderAccess()
{
    // P blocks inheritance from the parent folder, and OICI passes each entry on to the files and
    // folders created inside.
    std::wstring access = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    HANDLE opened = nullptr;
    // Without the token the list is simply narrower: system and administrators, no entry for the
    // user.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return access;
    CKernelHandle token(opened);
    DWORD size = 0;
    // The first call has no buffer and is expected to fail; it only reports the size. If that
    // stays 0, the user's entry is left out.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    LPWSTR sid = nullptr;
    // The SID that TOKEN_USER points to lies inside the same buffer, so the vector must live until
    // the SID has been converted to text.
    if (size != 0 && GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        CLocalMemory<LPWSTR> text(sid);
        access += L"(A;OICI;FA;;;" + std::wstring(text.Get()) + L")";
    }
    return access;
}


// A manifest field: "%" and every control character as %XX, nothing else.
std::string Field(const std::wstring& text)
{
    // Works on UTF-8 bytes: a tab (0x09) becomes %09 and a percent sign %25, while bytes from 0x80
    // up pass unchanged. Escaping tabs and line ends keeps a field from being taken for two fields
    // or two lines; escaping the percent sign keeps the result reversible.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : Utf8Exact(text)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == '%') {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Takes 8 digits for attributes; any other count gives 16. The width is fixed by zero padding, and
// 8 digits keep just the low 32 bits.
std::wstring Hex(ULONGLONG value, int digits)
{
    wchar_t text[20];
    if (digits == 8)
        swprintf(text, 20, L"%08lX", static_cast<unsigned long>(value));
    else
        swprintf(text, 20, L"%016llX", value);
    return text;
}

std::wstring Decimal(ULONGLONG value)
{
    wchar_t text[24];
    swprintf(text, 24, L"%llu", value);
    return text;
}

// Writes the raw 64-bit count of 100-nanosecond units, so that no precision is lost as it would be
// in a calendar form.
std::wstring Time(const LARGE_INTEGER& time)
{
    return Hex(static_cast<ULONGLONG>(time.QuadPart), 16);
}

// Widens byte by byte, which is right for ASCII alone; the callers pass hexadecimal digests.
std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring Plain(const std::wstring& extended)
{
    std::wstring plain = extended;
    PlainFromDevicePath(plain);
    return plain;
}

// A short write counts as failure. The size goes through a DWORD, so one call must stay below 4
// GB; the file copies pass at most 64 KB.
bool WriteAll(HANDLE file, const void* data, size_t size)
{
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

bool ReadInfo(HANDLE handle, FILE_BASIC_INFO& basic, FILE_STANDARD_INFO& standard)
{
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
           GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard);
}

// Renames the open file to name in the open directory, never over another
// entry. By the directory's handle: the system resolves one name, not the
// whole path again for every file.
bool RenameInto(HANDLE handle, HANDLE directory, const std::wstring& name)
{
    // The length is given in bytes without a terminator: A.TXT has 5 characters, so 10 bytes. The
    // structure already has room for one character, which makes the buffer slightly larger than
    // needed. The name must be a single component, as it is resolved against the directory handle.
    const size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = directory;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    memcpy(rename->FileName, name.c_str(), bytes);
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtSetInformationFile(handle, &io, rename, static_cast<ULONG>(buffer.size()),
                                                 FileRenameInformation);
    // The native call returns a status and sets no last error. Translating it lets TakeFile read
    // GetLastError and recognise ERROR_NOT_SAME_DEVICE.
    SetLastError(RtlNtStatusToDosError(status));
    return status >= 0;
}

// Gives 0 when the path cannot be opened or queried. Begin uses the comparison as a first guess;
// TakeFile corrects it when a rename reports another device. Backup semantics are what allow a
// directory to be opened here.
DWORD VolumeOf(const std::wstring& path)
{
    CFileHandle handle(CreateFileW(ExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return handle.IsOpen() && GetFileInformationByHandle(handle.Get(), &info) ? info.dwVolumeSerialNumber : 0;
}

LPCWSTR RootName(HKEY root)
{
    if (root == HKEY_CLASSES_ROOT)
        return L"HKEY_CLASSES_ROOT";
    if (root == HKEY_LOCAL_MACHINE)
        return L"HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER)
        return L"HKEY_CURRENT_USER";
    return L"(key)";
}

// The registry view the program's keys are opened in: its own default.
const wchar_t kView[] = L"32";

// One value as the registry editor's files write it.
std::wstring RegistryValue(const std::wstring& name, DWORD type, const BYTE* data, DWORD size)
{
    // The key's default value has an empty name and is written as @. In other names a backslash or
    // a quote gets a backslash before it, so that the closing quote stays unambiguous.
    std::wstring line;
    if (name.empty()) {
        line = L"@=";
    } else {
        line = L"\"";
        for (wchar_t c : name) {
            if (c == L'\\' || c == L'"')
                line += L'\\';
            line += c;
        }
        line += L"\"=";
    }
    // A REG_DWORD whose data is not exactly four bytes falls through to the hex form, which keeps
    // its bytes as they are.
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD value;
        memcpy(&value, data, sizeof value);
        wchar_t text[16];
        swprintf(text, 16, L"dword:%08lx", static_cast<unsigned long>(value));
        return line + text + L"\r\n";
    }
    // Strings take this path too: a REG_EXPAND_SZ becomes hex(2): followed by its raw UTF-16
    // bytes. Nothing in the text then needs escaping, and a missing terminator or embedded nulls
    // survive.
    wchar_t prefix[24];
    if (type == REG_BINARY)
        swprintf(prefix, 24, L"hex:");
    else
        swprintf(prefix, 24, L"hex(%lx):", static_cast<unsigned long>(type));
    line += prefix;
    std::wstring text;
    // Tracks the line's width so that long data is broken. For a value named Data, the text up to
    // hex: takes 11 columns and each byte with its comma 3 more, so the first break comes after 22
    // bytes, at column 77. Continuation lines start at column 2 and hold 25 bytes.
    size_t column = line.size();
    for (DWORD i = 0; i < size; ++i) {
        wchar_t byte[4];
        swprintf(byte, 4, L"%02x", data[i]);
        line += byte;
        column += 2;
        // The last byte gets neither a comma nor a break, since a trailing backslash would join
        // the next line to this value.
        if (i + 1 < size) {
            line += L',';
            ++column;
            if (column >= 76) {
                line += L"\\\r\n  ";
                column = 2;
            }
        }
    }
    return line + L"\r\n";
}

} // namespace

CString CBackupFailure::What() const
{
    char error[32];
    wsprintfA(error, ": error %lu", m_error);
    return CString("the backup could not record the next change: ") + m_call + " failed for " + LogName(m_path) +
           error;
}

// ---- Writing the backup --------------------------------------------------------

void CBackupDoor::Fail(const char* call, const std::wstring& path, DWORD error)
{
    // Does not return: callers go straight on as if the failed step had worked. The first failure
    // is the one kept and logged; a later call throws that first one again, whatever its own
    // arguments say.
    if (!m_failed) {
        m_failed = true;
        m_failure = CBackupFailure(call, path, error);
        LogEvent("Backup failed: %s failed for %s: error %lu; that change and every later one is not made", call,
                 static_cast<LPCSTR>(LogName(path)), error);
    }
    throw m_failure;
}

// Belongs at the start of an operation that records a change: once a recording has failed, it
// stops that change before anything is written or removed.
void CBackupDoor::CheckNotFailed() const
{
    if (m_failed)
        throw m_failure;
}

// The first field must not be empty, because the tab before a field depends on the line having
// text already. Later fields may be empty and still hold their place: a restart line without a
// stored copy ends in a tab.
void CBackupDoor::WriteLine(std::initializer_list<std::wstring> fields)
{
    std::string line;
    for (const std::wstring& field : fields) {
        if (!line.empty())
            line += '\t';
        line += Field(field);
    }
    line += "\r\n";
    if (!WriteAll(m_manifest.Get(), line.data(), line.size()))
        Fail("WriteFile", InFolder(L"MANIFEST.TXT"), GetLastError());
    // Copies in memory what the file has received, byte for byte. End hashes this text, and its
    // length matches the manifest's size, which Withdraw relies on.
    m_manifestText += line;
}

void CBackupDoor::WriteRegistryText(const std::wstring& text)
{
    if (!WriteAll(m_registry.Get(), text.data(), text.size() * sizeof(wchar_t)))
        Fail("WriteFile", InFolder(L"REGISTRY.REG"), GetLastError());
    m_registrySize += static_cast<LONGLONG>(text.size() * sizeof(wchar_t));
}

// Cuts both files back to the sizes they had at the mark, so everything recorded since then goes,
// and a mark must be taken just before its own change. A failure here throws, since the backup
// would otherwise list a change that was never made.
void CBackupDoor::Withdraw(const CMark& mark)
{
    const struct
    {
        HANDLE file;
        LONGLONG size;
        LPCWSTR name;
    } files[] = {{m_manifest.Get(), mark.manifest, L"MANIFEST.TXT"}, {m_registry.Get(), mark.registry, L"REGISTRY.REG"}};
    for (const auto& file : files) {
        LARGE_INTEGER at;
        at.QuadPart = file.size;
        // SetEndOfFile cuts at the current position, so the pointer moves first. It stays there,
        // and the next line is appended at the right place.
        if (!SetFilePointerEx(file.file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file.file))
            Fail("SetEndOfFile", InFolder(file.name), GetLastError());
    }
    m_manifestText.resize(static_cast<size_t>(mark.manifest));
    m_registrySize = mark.registry;
}

// For FILES\T\BIN\A.TXT this makes FILES, FILES\T and FILES\T\BIN in that order; the last part is
// taken as the file's name. A name without a backslash makes no folder. Folders made earlier are
// remembered and not tried again.
void CBackupDoor::MakeFoldersFor(const std::wstring& stored)
{
    const std::wstring parent = stored.substr(0, stored.rfind(L'\\'));
    // The files of one directory come one after another.
    if (parent == m_lastFolder)
        return;
    for (size_t slash = stored.find(L'\\'); slash != std::wstring::npos; slash = stored.find(L'\\', slash + 1)) {
        const std::wstring folder = stored.substr(0, slash);
        if (m_madeFolders.count(folder))
            continue;
        if (!CreateDirectoryW(InFolder(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            Fail("CreateDirectoryW", InFolder(folder), GetLastError());
        m_madeFolders.insert(folder);
    }
    // The open handle belongs to the previous folder. Left open, StoredFolder would return it and
    // the next file would be renamed into the wrong place.
    m_lastFolderHandle.Close();
    m_lastFolder = parent;
}

// The handle returned is still owned by m_lastFolderHandle: callers must not close it, and it ends
// when a file for another folder comes along. Reusing it saves opening the folder again for each
// of its files.
HANDLE CBackupDoor::StoredFolder(const std::wstring& stored)
{
    MakeFoldersFor(stored);
    if (!m_lastFolderHandle.IsOpen()) {
        m_lastFolderHandle.Attach(CreateFileW(InFolder(m_lastFolder).c_str(), FILE_TRAVERSE | FILE_ADD_FILE | SYNCHRONIZE,
                                              kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!m_lastFolderHandle.IsOpen()) {
            // The error and the path are taken before m_lastFolder is cleared. Clearing it keeps a
            // folder that could not be opened from counting as the current one.
            const DWORD error = GetLastError();
            const std::wstring folder = InFolder(m_lastFolder);
            m_lastFolder.clear();
            Fail("CreateFileW", folder, error);
        }
    }
    return m_lastFolderHandle.Get();
}

// Cuts the tree's prefix off by length without comparing it, so the entry must lie in the tree, in
// the same extended form. With the tree C:\APP, its entry BIN\A.DLL is stored as
// FILES\T\BIN\A.DLL.
std::wstring CBackupDoor::StoredTreePath(const std::wstring& entry) const
{
    return L"FILES\\T" + (entry.size() > m_extendedTree.size() ? entry.substr(m_extendedTree.size()) : std::wstring());
}

// Copies through a handle the caller opened and still owns, and returns the size and digest for
// the manifest line. CREATE_NEW means an existing stored file is a failure and is not overwritten.
void CBackupDoor::CopyOpenFile(HANDLE from, const std::wstring& stored, const FILE_BASIC_INFO& basic,
                               ULONGLONG& size, std::string& sha)
{
    MakeFoldersFor(stored);
    const std::wstring target = InFolder(stored);
    CFileHandle to(CreateFileW(target.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!to.IsOpen())
        Fail("CreateFileW", target, GetLastError());
    LARGE_INTEGER start = {};
    // The handle may have been read already: TakeFile hashes a file to its end before it learns
    // that it must be copied instead.
    if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN))
        Fail("SetFilePointerEx", target, GetLastError());
    CSha256 digest;
    std::vector<char> buffer(64 * 1024);
    size = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            Fail("ReadFile", target, GetLastError());
        if (read == 0)
            break;
        // The digest is fed from the same buffer that is written, so it describes the bytes stored
        // even if the source changes meanwhile.
        digest.Add(buffer.data(), read);
        if (!WriteAll(to.Get(), buffer.data(), read))
            Fail("WriteFile", target, GetLastError());
        size += read;
    }
    sha = digest.Finish();
    if (sha.empty())
        Fail(digest.FailedCall(), target, digest.Error());
    FILE_BASIC_INFO kept = basic;
    // A zero time tells Windows to leave that time alone.
    kept.ChangeTime.QuadPart = 0;
    kept.LastAccessTime.QuadPart = 0;
    // Zero attributes would also mean no change. CopyTop can produce them: a file that is merely
    // read-only (0x1) has 0 left after its mask.
    if (!kept.FileAttributes)
        kept.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Set after the last write, which would otherwise move the last write time on again.
    if (!SetFileInformationByHandle(to.Get(), FileBasicInfo, &kept, sizeof kept))
        Fail("SetFileInformationByHandle", target, GetLastError());
}

// Reads from the handle's current position, so the handle must be freshly opened, and leaves it at
// the end. A file of 70,000 bytes takes reads of 65,536 and 4,464; one of exactly 65,536 needs a
// second read that returns 0. The buffer is a member, so it is not allocated anew for each file.
std::string CBackupDoor::HashOpenFile(HANDLE file, const std::wstring& path, ULONGLONG& size)
{
    CSha256 digest;
    m_buffer.resize(64 * 1024);
    size = 0;
    // A read of a file returns less than asked only at its end: a small
    // file is read in one call.
    for (DWORD read = static_cast<DWORD>(m_buffer.size()); read == m_buffer.size();) {
        if (!ReadFile(file, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &read, nullptr))
            Fail("ReadFile", path, GetLastError());
        digest.Add(m_buffer.data(), read);
        size += read;
    }
    const std::string sha = digest.Finish();
    if (sha.empty())
        Fail(digest.FailedCall(), path, digest.Error());
    return sha;
}

void CBackupDoor::CopyTop(const std::wstring& from, LPCWSTR name)
{
    CFileHandle file(CreateFileW(ExtendedPath(from).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!file.IsOpen() || !ReadInfo(file.Get(), basic, standard))
        Fail("CreateFileW", from, GetLastError());
    // The copies at the folder's top stay visible and can be replaced or deleted without clearing
    // attributes first; the source is not changed.
    basic.FileAttributes &= ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ULONGLONG size = 0;
    std::string sha;
    CopyOpenFile(file.Get(), name, basic, size, sha);
    WriteLine({L"copy", name, Decimal(size), Wide(sha)});
}

// Needs m_tree to be set already. On false the failure stays remembered, so changes that need a
// record keep throwing rather than going ahead without one.
bool CBackupDoor::Begin(const std::wstring& folder, const std::wstring& name, const std::wstring& version,
                        const std::wstring& company, const std::wstring& image, const std::wstring& settings)
{
    m_folder = folder;
    m_extendedFolder = ExtendedPath(folder);
    try {
        // Made with every folder above it that is missing; an empty folder
        // named by the user is used as it is.
        std::vector<std::wstring> missing;
        for (std::wstring at = folder; !at.empty() && GetFileAttributesW(ExtendedPath(at).c_str()) ==
                                                           INVALID_FILE_ATTRIBUTES;
             at = WithoutTrailingBackslash(ParentPath(at)))
            missing.push_back(at);
        PSECURITY_DESCRIPTOR made = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(BackupFolderAccess().c_str(), SDDL_REVISION_1,
                                                                  &made, nullptr))
            Fail("ConvertStringSecurityDescriptorToSecurityDescriptorW", folder, GetLastError());
        CLocalMemory<PSECURITY_DESCRIPTOR> descriptor(made);
        SECURITY_ATTRIBUTES own = {sizeof own, descriptor.Get(), FALSE};
        // The folders above it stay open to whoever their parent lets in;
        // the backup's own folder is made closed.
        for (auto at = missing.rbegin(); at != missing.rend(); ++at)
            if (!CreateDirectoryW(ExtendedPath(*at).c_str(), *at == folder ? &own : nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                Fail("CreateDirectoryW", *at, GetLastError());
        LogEvent("Created directory %s", static_cast<LPCSTR>(LogName(folder)));
        m_sameVolume = VolumeOf(folder) == VolumeOf(m_tree);
        // CREATE_NEW refuses a folder that already holds a manifest, so two backups cannot mix.
        // Others may read the file during the run but not write to it.
        m_manifest.Attach(CreateFileW(InFolder(L"MANIFEST.TXT").c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_manifest.IsOpen())
            Fail("CreateFileW", InFolder(L"MANIFEST.TXT"), GetLastError());
        m_registry.Attach(CreateFileW(InFolder(L"REGISTRY.REG").c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!m_registry.IsOpen())
            Fail("CreateFileW", InFolder(L"REGISTRY.REG"), GetLastError());
        // The byte order mark marks the file as UTF-16 and must be its very first character. The W
        // after it is no hexadecimal digit, so the escape ends where it should.
        WriteRegistryText(L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n");
        WriteLine({L"LVUNINST BACKUP 1"});
        WriteLine({L"product", name, version, company});
        WriteLine({L"tree", m_tree});
        CopyTop(image, L"LVUNINST.EXE");
        CopyTop(settings, L"RVREG.INI");
    } catch (const CBackupFailure&) {
        return false;
    }
    LogEvent("Backup folder %s: the tree's files are %s", static_cast<LPCSTR>(LogName(folder)),
             m_sameVolume ? "moved into it (the same volume)" : "copied into it (another volume)");
    return true;
}

// False as well when no manifest is open, which includes a second call after a successful one. An
// earlier recording failure does not prevent the ending: the lines written so far are sealed with
// the exit code.
bool CBackupDoor::End(int exitCode)
{
    if (!m_manifest.IsOpen())
        return false;
    try {
        // The registry text is flushed and hashed before the manifest vouches for it, and the
        // manifest's own end line comes last. A manifest without an end line therefore belongs to
        // a backup that was not finished.
        if (!FlushFileBuffers(m_registry.Get()))
            Fail("FlushFileBuffers", InFolder(L"REGISTRY.REG"), GetLastError());
        LARGE_INTEGER start = {};
        // Writing left the pointer at the end, while the digest has to cover the file from its
        // first byte.
        if (!SetFilePointerEx(m_registry.Get(), start, nullptr, FILE_BEGIN))
            Fail("SetFilePointerEx", InFolder(L"REGISTRY.REG"), GetLastError());
        std::string sha;
        ULONGLONG size = 0;
        const char* call = "";
        if (DWORD error = Sha256OfFile(m_registry.Get(), sha, size, call))
            Fail(call, InFolder(L"REGISTRY.REG"), error);
        WriteLine({L"registry", L"REGISTRY.REG", Decimal(size), Wide(sha)});
        // Taken before the end line is added, so it covers every byte up to that line but not the
        // line itself; a check must hash the same range.
        const std::string digest = Sha256Hex(m_manifestText.data(), m_manifestText.size());
        // Going through unsigned keeps a negative code within 32 bits: -1 is written as
        // 4294967295, not as a 20-digit number.
        WriteLine({L"end", Decimal(static_cast<ULONGLONG>(static_cast<unsigned>(exitCode))), Wide(digest)});
        if (!FlushFileBuffers(m_manifest.Get()))
            Fail("FlushFileBuffers", InFolder(L"MANIFEST.TXT"), GetLastError());
    } catch (const CBackupFailure&) {
        return false;
    }
    m_manifest.Close();
    m_registry.Close();
    m_lastFolderHandle.Close();
    return true;
}

// ---- The tree ------------------------------------------------------------------

void CBackupDoor::NoteParent(const std::wstring& entry)
{
    // Removing an entry changes its directory's last write time, so this must run before the
    // removal. The first note for a directory wins, because later ones would show times the run
    // itself caused. Parents above the tree are skipped; if the attributes cannot be read,
    // TakeDirectory uses the times it finds.
    const std::wstring parent = entry.substr(0, entry.rfind(L'\\'));
    if (parent.size() < m_extendedTree.size() || m_directories.count(parent))
        return;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(parent.c_str(), GetFileExInfoStandard, &data))
        m_directories[parent] = data;
}

// On the same volume the file is hashed, recorded and renamed into the backup through one handle.
// Otherwise it is copied, recorded and then deleted by CRealDoor.
CEntryRemoval CBackupDoor::TakeFile(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly)
{
    CheckNotFailed();
    // A running program's file (found so with /REBOOTOK) is left to the
    // restart, copied, as its mark would be refused: never moved from under
    // the program, nor deleted unrecorded should the program end meanwhile.
    if (m_inUse.count(entry)) {
        CEntryRemoval inUse;
        inUse.cause = RemovalCause::RunningImage;
        inUse.error = ERROR_ACCESS_DENIED;
        inUse.call = "SetFileInformationByHandle";
        return inUse;
    }
    NoteParent(entry);
    CFileHandle handle;
    // One handle serves the whole move: DELETE permits the rename and FILE_READ_DATA the hashing.
    // Any outcome other than Itself goes back to the caller with nothing recorded.
    CEntryRemoval result =
        OpenChecked(handle, entry, DELETE | FILE_READ_ATTRIBUTES | FILE_READ_DATA, dir, name);
    if (result.outcome != RemovalOutcome::Itself)
        return result;
    const std::wstring stored = StoredTreePath(entry), plain = Plain(entry);
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &basic, sizeof basic))
        Fail("GetFileInformationByHandleEx", plain, GetLastError());
    const CMark mark = Mark();
    if (m_sameVolume) {
        // Moved: its bytes are hashed first, through the same handle.
        ULONGLONG size = 0;
        const std::string sha = HashOpenFile(handle.Get(), plain, size);
        // The folder is prepared before the line is written, and the line before the file moves. A
        // run cut short in between leaves a line too many, not a moved file without a record.
        HANDLE folder = StoredFolder(stored);
        WriteLine({L"file", plain, stored, Hex(basic.FileAttributes, 8), Decimal(size), Wide(sha),
                   Time(basic.CreationTime), Time(basic.LastWriteTime)});
        if (RenameInto(handle.Get(), folder, stored.substr(stored.rfind(L'\\') + 1))) {
            result.outcome = RemovalOutcome::Removed;
            return result;
        }
        // Saved first, since the calls inside Withdraw can change the last error.
        const DWORD error = GetLastError();
        Withdraw(mark);
        // A different device is the one rename error that is not a failure: this file and those
        // after it are copied. It can occur although the serial numbers matched, for instance when
        // a folder in the tree is a mount point.
        if (error != ERROR_NOT_SAME_DEVICE)
            Fail("NtSetInformationFile", InFolder(stored), error);
        m_sameVolume = false;
        LogEvent("Backup: %s is on another volume: the tree's files are copied into it",
                 static_cast<LPCSTR>(LogName(m_folder)));
    }
    std::string sha;
    ULONGLONG size = 0;
    CopyOpenFile(handle.Get(), stored, basic, size, sha);
    WriteLine({L"file", plain, stored, Hex(basic.FileAttributes, 8), Decimal(size), Wide(sha),
               Time(basic.CreationTime), Time(basic.LastWriteTime)});
    // Closed before the delete, as an open handle could keep the file's name in its directory
    // afterwards.
    handle.Close();
    result = CRealDoor::TakeFile(entry, dir, name, readOnly);
    if (result.outcome != RemovalOutcome::Removed) {
        // The copy goes with its line: the entry may yet be left to the restart, copied again.
        Withdraw(mark);
        // The copy carries the original's attributes, and DeleteFileW refuses a read-only file. It
        // has to go because Schedule stores the same entry under the same name, where CREATE_NEW
        // would fail.
        if (!SetFileAttributesW(InFolder(stored).c_str(), FILE_ATTRIBUTE_NORMAL) ||
            !DeleteFileW(InFolder(stored).c_str()))
            Fail("DeleteFileW", InFolder(stored), GetLastError());
    }
    return result;
}

// A directory has no bytes to keep, so its line alone, with attributes and times, is the record. A
// removal that fails, as for a directory that is not empty, takes the line back.
CEntryRemoval CBackupDoor::TakeDirectory(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name)
{
    CheckNotFailed();
    CFileHandle handle;
    CEntryRemoval check = OpenChecked(handle, entry, FILE_READ_ATTRIBUTES, dir, name);
    if (check.outcome != RemovalOutcome::Itself)
        return check;
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!ReadInfo(handle.Get(), basic, standard))
        Fail("GetFileInformationByHandleEx", Plain(entry), GetLastError());
    handle.Close();
    NoteParent(entry);
    auto before = m_directories.find(entry);
    // By now the directory has been emptied and its last write time is the run's doing, so the
    // times noted before its first removal replace those just read. The attributes stay as read.
    if (before != m_directories.end()) {
        const WIN32_FILE_ATTRIBUTE_DATA& data = before->second;
        basic.CreationTime.LowPart = data.ftCreationTime.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(data.ftCreationTime.dwHighDateTime);
        basic.LastWriteTime.LowPart = data.ftLastWriteTime.dwLowDateTime;
        basic.LastWriteTime.HighPart = static_cast<LONG>(data.ftLastWriteTime.dwHighDateTime);
    }
    const CMark mark = Mark();
    WriteLine({L"dir", Plain(entry), Hex(basic.FileAttributes, 8), Time(basic.CreationTime),
               Time(basic.LastWriteTime)});
    CEntryRemoval removal = CRealDoor::TakeDirectory(entry, dir, name);
    if (removal.outcome != RemovalOutcome::Removed)
        Withdraw(mark);
    return removal;
}

// Records an entry that is left for the restart to delete. The line stays only when CRealDoor
// really scheduled it.
CEntryRemoval CBackupDoor::Schedule(Change change, const std::wstring& entry, const CHandlePlace& dir,
                                    LPCWSTR name, const CString& logged, const CEntryRemoval& why)
{
    CheckNotFailed();
    // A shared file's own line holds its copy already.
    if (change == kSharedFile)
        return CRealDoor::Schedule(change, entry, dir, name, logged, why);
    NoteParent(entry);
    const CMark mark = Mark();
    std::wstring stored;
    if (change == kFile) {
        // Copied when it can be read: another process may hold it without sharing.
        CFileHandle file(CreateFileW(entry.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_BASIC_INFO basic;
        FILE_STANDARD_INFO standard;
        // An unreadable file is no failure here: stored stays empty, and the line then shows that
        // the entry goes without a copy.
        if (file.IsOpen() && ReadInfo(file.Get(), basic, standard)) {
            stored = StoredTreePath(entry);
            ULONGLONG size = 0;
            std::string sha;
            CopyOpenFile(file.Get(), stored, basic, size, sha);
        }
    }
    WriteLine({L"restart", change == kDirectory ? L"dir" : L"file", Plain(entry), stored});
    CEntryRemoval scheduled = CRealDoor::Schedule(change, entry, dir, name, logged, why);
    if (scheduled.outcome != RemovalOutcome::Scheduled)
        Withdraw(mark);
    return scheduled;
}

// ---- Shared files, the registry, the Program Manager, the own file ---------------

DWORD CBackupDoor::DeleteSharedFile(LPCSTR path)
{
    CheckNotFailed();
    const std::wstring wide = WideFromAnsi(path);
    CFileHandle file(CreateFileW(ExtendedPath(wide).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!file.IsOpen()) {
        const DWORD error = GetLastError();
        // Already gone is what the user chose; anything else cannot be recorded.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return CRealDoor::DeleteSharedFile(path);
        Fail("CreateFileW", wide, error);
    }
    if (!ReadInfo(file.Get(), basic, standard))
        Fail("GetFileInformationByHandleEx", wide, GetLastError());
    const CMark mark = Mark();
    // The running number gives each shared file a folder of its own, so two files called X.DLL
    // become FILES\S1\X.DLL and FILES\S2\X.DLL. A number is not reused after a withdrawal.
    const std::wstring stored = L"FILES\\S" + Decimal(++m_sharedFiles) + L"\\" + wide.substr(wide.rfind(L'\\') + 1);
    ULONGLONG size = 0;
    std::string sha;
    CopyOpenFile(file.Get(), stored, basic, size, sha);
    file.Close();
    WriteLine({L"shared", wide, stored, Hex(basic.FileAttributes, 8), Decimal(size), Wide(sha),
               Time(basic.CreationTime), Time(basic.LastWriteTime)});
    const DWORD result = CRealDoor::DeleteSharedFile(path);
    // A deletion left to the restart counts as done, so its record stays. Schedule depends on that
    // when it passes shared files on without a line.
    if (result != 0 && result != ERROR_SUCCESS_REBOOT_REQUIRED)
        Withdraw(mark);
    return result;
}

// Writes one section of the registry text: the named value alone, or all values of the key when
// name is null. Subkeys are not followed, so each needs its own call.
void CBackupDoor::ExportKey(HKEY key, const std::wstring& keyPath, const std::wstring* name)
{
    std::wstring text = L"[" + keyPath + L"]\r\n";
    DWORD values = 0, longestName = 0, longestData = 0;
    LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                                   &longestData, nullptr, nullptr);
    if (result != ERROR_SUCCESS)
        Fail("RegQueryInfoKeyW", keyPath, static_cast<DWORD>(result));
    // The extra bytes keep the buffer from being empty when the key has no data. A value that has
    // outgrown it since the query ends in Fail and is not cut short.
    std::vector<BYTE> data(longestData + 2);
    if (name) {
        DWORD type = 0, size = static_cast<DWORD>(data.size());
        result = RegQueryValueExW(key, name->c_str(), nullptr, &type, data.data(), &size);
        if (result != ERROR_SUCCESS)
            Fail("RegQueryValueExW", keyPath + L"\\" + *name, static_cast<DWORD>(result));
        text += RegistryValue(*name, type, data.data(), size);
    } else {
        std::vector<wchar_t> valueName(longestName + 2);
        for (DWORD index = 0;; ++index) {
            // The sizes are set again for every value, because each call replaces them with the
            // lengths it found.
            DWORD nameLength = static_cast<DWORD>(valueName.size()), type = 0, size = static_cast<DWORD>(data.size());
            result = RegEnumValueW(key, index, valueName.data(), &nameLength, nullptr, &type, data.data(), &size);
            if (result == ERROR_NO_MORE_ITEMS)
                break;
            if (result != ERROR_SUCCESS)
                Fail("RegEnumValueW", keyPath, static_cast<DWORD>(result));
            text += RegistryValue(std::wstring(valueName.data(), nameLength), type, data.data(), size);
        }
    }
    // Written in one piece after all values were read, so a failed read leaves no half section
    // behind. The empty line ends the section.
    WriteRegistryText(text + L"\r\n");
}

LONG CBackupDoor::DeleteKey(HKEY key, HKEY root, const std::wstring& path, const CString& logged, bool link)
{
    CheckNotFailed();
    const std::wstring keyPath = std::wstring(RootName(root)) + L"\\" + path;
    const CMark mark = Mark();
    if (link) {
        // Recorded as the link: its target is text, never opened.
        std::vector<BYTE> target(2 * 32768);
        DWORD type = 0, size = static_cast<DWORD>(target.size());
        LONG result = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, target.data(), &size);
        if (result != ERROR_SUCCESS)
            Fail("RegQueryValueExW", keyPath + L"\\SymbolicLinkValue", static_cast<DWORD>(result));
        // The target's length comes from the data size, as link text is stored without a
        // terminator.
        WriteLine({L"link", keyPath, kView,
                   std::wstring(reinterpret_cast<const wchar_t*>(target.data()), size / sizeof(wchar_t))});
    } else {
        ExportKey(key, keyPath, nullptr);
        WriteLine({L"key", keyPath, kView});
    }
    LONG result = CRealDoor::DeleteKey(key, root, path, logged, link);
    if (result != ERROR_SUCCESS)
        Withdraw(mark);
    return result;
}

// The previous value goes into the registry text when there is one; if it is absent, the count
// line alone stands for it. SetRecord's case is written with 0 before and 1 after.
void CBackupDoor::RecordCount(HKEY key, const std::wstring& keyPath, LPCSTR name, DWORD type, DWORD before,
                              DWORD after)
{
    const std::wstring valueName = WideFromAnsi(name);
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        ExportKey(key, keyPath, &valueName);
    WriteLine({L"count", keyPath, kView, valueName, Decimal(type), Decimal(before), Decimal(after)});
}

LONG CBackupDoor::SetCount(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name, DWORD type,
                           DWORD before, DWORD after)
{
    CheckNotFailed();
    const CMark mark = Mark();
    RecordCount(key, keyPath, name, type, before, after);
    LONG result = CRealDoor::SetCount(key, keyPath, logged, name, type, before, after);
    if (result != ERROR_SUCCESS)
        Withdraw(mark);
    return result;
}

LONG CBackupDoor::SetRecord(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name)
{
    // The record that a reference was given back: absent before, a REG_DWORD 1 after.
    CheckNotFailed();
    const CMark mark = Mark();
    RecordCount(key, keyPath, name, REG_DWORD, 0, 1);
    LONG result = CRealDoor::SetRecord(key, keyPath, logged, name);
    if (result != ERROR_SUCCESS)
        Withdraw(mark);
    return result;
}

LONG CBackupDoor::DeleteValue(HKEY key, const std::wstring& keyPath, const CString& logged, LPCSTR name)
{
    CheckNotFailed();
    const std::wstring valueName = WideFromAnsi(name);
    LONG found = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, nullptr);
    // A value that is not there needs no record. Any other query error is left to ExportKey, which
    // repeats the query and fails on it.
    if (found == ERROR_FILE_NOT_FOUND)
        return CRealDoor::DeleteValue(key, keyPath, logged, name);
    const CMark mark = Mark();
    ExportKey(key, keyPath, &valueName);
    WriteLine({L"value", keyPath, kView, valueName});
    LONG result = CRealDoor::DeleteValue(key, keyPath, logged, name);
    if (result != ERROR_SUCCESS)
        Withdraw(mark);
    return result;
}

// The deletion of a group or an item gets a line; other changes pass through unrecorded, and
// withdrawing to their mark then removes nothing.
int CBackupDoor::ChangeProgramManager(ProgmanChange change, const CString& object,
                                      const std::function<int()>& command, const CProgmanListing& listing)
{
    CheckNotFailed();
    const CMark mark = Mark();
    // Personal groups: the run asks the server for no other kind.
    if (change == kDeleteGroup)
        WriteLine({L"group", WideFromAnsi(listing.group), L"0", WideFromAnsi(listing.text)});
    else if (change == kDeleteItem)
        WriteLine({L"item", WideFromAnsi(listing.group), WideFromAnsi(listing.item), WideFromAnsi(listing.text)});
    const int result = CRealDoor::ChangeProgramManager(change, object, command, listing);
    // Zero means failure here, the reverse of the registry and file calls above.
    if (!result)
        Withdraw(mark);
    return result;
}

DWORD CBackupDoor::ChangeOwnFile(OwnChange change, const std::wstring& path, const std::wstring& to)
{
    // Only its move out of the tree is recorded (the copy at the folder's
    // top holds its bytes); putting it back is no change of the product's,
    // and is made even after a recording failed.
    if (change != kMoveOwnFile || m_ownRecorded || !IsSameOrBelow(path, m_tree))
        return CRealDoor::ChangeOwnFile(change, path, to);
    CheckNotFailed();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(ExtendedPath(path).c_str(), GetFileExInfoStandard, &data))
        Fail("GetFileAttributesExW", path, GetLastError());
    LARGE_INTEGER created, written;
    created.LowPart = data.ftCreationTime.dwLowDateTime, created.HighPart = data.ftCreationTime.dwHighDateTime;
    written.LowPart = data.ftLastWriteTime.dwLowDateTime, written.HighPart = data.ftLastWriteTime.dwHighDateTime;
    NoteParent(ExtendedPath(path));
    const CMark mark = Mark();
    WriteLine({L"own", path, Hex(data.dwFileAttributes, 8), Time(created), Time(written)});
    const DWORD result = CRealDoor::ChangeOwnFile(change, path, to);
    // Set on success alone, so a move that failed is recorded afresh when it is tried again, while
    // later moves of the file pass straight through.
    if (result)
        Withdraw(mark);
    else
        m_ownRecorded = true;
    return result;
}
