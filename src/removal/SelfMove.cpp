// The uninstaller usually lies in the tree it removes, beside RVREG.INI. A
// running image cannot be deleted, but it can be renamed on its volume: the
// run moves its own file out of the tree before the first pass, goes on in
// this same process (so the caller sees the run's own exit code), and leaves
// the moved file to the next restart. When the tree stays, the file goes
// back, so that a later run starts from where it always did.
#include "../app/RunContext.h"
#include "SelfMove.h"
#include "../files/TreeGuard.h"
#include "../framework/FileHandle.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <vector>

namespace {

// The running image's path, exact and at any length.
bool OwnImagePath(std::wstring& path)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring LongForm(const std::wstring& path)
{
    std::wstring longPath;
    return GetLongPathW(path, longPath) ? WithoutTrailingBackslash(longPath) : WithoutTrailingBackslash(path);
}

// The serial of the volume that holds path (file or folder); 0 when it cannot be read.
DWORD VolumeSerial(const std::wstring& path)
{
    CFileHandle handle(CreateFileW(ExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.IsOpen() || !GetFileInformationByHandle(handle.Get(), &info))
        return 0;
    return info.dwVolumeSerialNumber;
}

std::wstring FileName(const std::wstring& path)
{
    return path.substr(path.rfind(L'\\') + 1);
}

// Folders outside the tree on the image's volume, best first: the user's
// temporary folder, then the folder that holds the tree.
std::vector<std::wstring> Destinations(const CInstallTree& tree, const std::wstring& image)
{
    std::vector<std::wstring> folders;
    const DWORD volume = VolumeSerial(image);
    std::vector<wchar_t> temp(MAX_PATH + 1);
    const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (length && length < temp.size()) {
        const std::wstring folder = LongForm(std::wstring(temp.data(), length));
        if (!tree.Contains(folder) && volume && VolumeSerial(folder) == volume)
            folders.push_back(folder);
    }
    const std::wstring beside = ParentPath(tree.Path());
    if (!beside.empty())
        folders.push_back(WithoutTrailingBackslash(beside));
    return folders;
}

} // namespace

int MoveOwnFileOut(CRunContext& run)
{
    // No tree to remove, or one the first pass refuses: the file stays.
    CString reason;
    if (run.settings.noDirectories || !run.tree.Existed() || IsNeverATree(run.tree, run.treeVerdict, reason))
        return 1;
    std::wstring image;
    if (!OwnImagePath(image)) {
        LogEvent("GetModuleFileNameW failed: error %lu: the uninstaller's own place is not known", GetLastError());
        return 1;
    }
    image = LongForm(image);
    if (!run.tree.Contains(image))
        return 1;
    LogEvent("The uninstaller runs from the installation tree: %s", static_cast<LPCSTR>(LogName(image)));

    DWORD error = ERROR_PATH_NOT_FOUND;
    for (const std::wstring& base : Destinations(run.tree, image)) {
        // A folder of this run's own, so the file keeps its name and meets no other.
        std::wstring folder;
        char suffix[32];
        for (int attempt = 1; attempt <= 20; ++attempt) {
            wsprintfA(suffix, attempt == 1 ? "LVUNINST-%lu" : "LVUNINST-%lu-%d", GetCurrentProcessId(), attempt);
            folder = base + L"\\" + WideFromAnsi(suffix);
            error = run.Door().ChangeOwnFile(CDoor::kMakeOwnFolder, folder, std::wstring());
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
                break;
        }
        if (error)
            continue;
        const std::wstring moved = folder + L"\\" + FileName(image);
        error = run.Door().ChangeOwnFile(CDoor::kMoveOwnFile, image, moved);
        if (!error) {
            run.ownFile.home = image, run.ownFile.moved = moved, run.ownFile.folder = folder;
            // Gone at the next restart, whatever ends this process; the user is never asked for one.
            if (run.Door().ChangeOwnFile(CDoor::kLeaveOwnFile, moved, std::wstring()) ||
                run.Door().ChangeOwnFile(CDoor::kLeaveOwnFolder, folder, std::wstring()))
                LogEvent("The uninstaller stays at %s until it is removed by hand",
                         static_cast<LPCSTR>(LogName(moved)));
            return 1;
        }
        run.Door().ChangeOwnFile(CDoor::kRemoveOwnFolder, folder, std::wstring());
        // Another volume after all: the next folder may be on the image's.
        if (error != ERROR_NOT_SAME_DEVICE)
            break;
    }
    FormattedMessageBox(MB_OK | MB_ICONEXCLAMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_SELF_MOVE_FAILED),
                        static_cast<LPCSTR>(DisplayText(image)), static_cast<int>(error));
    return 0;
}

void MoveOwnFileBack(CRunContext& run, CString& message)
{
    if (run.ownFile.moved.empty())
        return;
    const std::wstring home = ParentPath(run.ownFile.home);
    const DWORD attributes = GetFileAttributesW(ExtendedPath(home).c_str());
    const bool homeStays = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                           !run.Door().IsGone(ExtendedPath(home));
    if (!homeStays) {
        // The tree is gone, or left to the restart with the moved file.
        const DWORD tree = GetFileAttributesW(ExtendedPath(run.tree.Path()).c_str());
        if (tree == INVALID_FILE_ATTRIBUTES || run.Door().IsGone(ExtendedPath(run.tree.Path())))
            return;
    } else if (!run.Door().ChangeOwnFile(CDoor::kMoveOwnFile, run.ownFile.moved, run.ownFile.home)) {
        // Its restart entries now name nothing, which a restart passes over.
        run.Door().ChangeOwnFile(CDoor::kRemoveOwnFolder, run.ownFile.folder, std::wstring());
        run.ownFile.moved.clear();
        return;
    }
    LogEvent("The uninstaller could not be put back in the installation tree: it is at %s",
             static_cast<LPCSTR>(LogName(run.ownFile.moved)));
    // The run is over: nothing here may change how it ends.
    try {
        FormatText(message, MAKEINTRESOURCEA(IDS_UNINSTALLER_MOVED), MAKEINTRESOURCEA(IDS_FAILURE),
                   static_cast<LPCSTR>(DisplayText(run.ownFile.moved)),
                   static_cast<LPCSTR>(DisplayText(run.ownFile.home)));
    } catch (const CException&) {
        message.Empty();
    }
}
