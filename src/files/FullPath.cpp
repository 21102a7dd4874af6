#include "FullPath.h"
#include "../util/PathOps.h"

#include <direct.h>

namespace {

// Room _getdcwd is given, terminator included.
const int kCurrentDirectorySize = 256;

// The index of the next backslash at or after from, or the length.
int NextBackslash(LPCSTR text, int length, int from)
{
    int i = from;
    while (i < length && text[i] != '\\')
        i += IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < length ? 2 : 1;
    return i < length ? i : length;
}

// The end of the \\server\share prefix that starts text.
int UncPrefixEnd(LPCSTR text, int length)
{
    int p = NextBackslash(text, length, 2);      // server
    if (p < length)
        p = NextBackslash(text, length, p + 1);  // share
    return p;
}

bool IsUnc(const CString& path)
{
    return path.GetLength() >= 2 && path[0] == '\\' && path[1] == '\\';
}

bool HasDrive(const CString& path)
{
    return path.GetLength() >= 2 && path[1] == ':';
}

// Appends the current directory of the drive (1 = A) below its root, and then
// folds the case of the whole result to that of its drive letter. Nothing is
// added for a drive at its root or one that is not valid.
void AppendCurrentDirectory(CString& result, int drive)
{
    if (drive < 1 || drive > 26)
        return;                 // not a drive letter: _getdcwd(0) would mean the current drive
    char buffer[kCurrentDirectorySize];
    if (!_getdcwd(drive, buffer, kCurrentDirectorySize) || buffer[0] == '\0')
        return;
    LPCSTR below = buffer;
    if (buffer[1] == ':' && buffer[2] == '\\')
        below += 3;
    if (*below == '\0')
        return;
    result += '\\';
    result += below;
    LPSTR text = result.GetBuffer(result.GetLength());
    if (text[0] >= 'a' && text[0] <= 'z')
        CharLowerA(text);
    else
        CharUpperA(text);
    result.ReleaseBuffer();
}

// Without a drive letter for the process (its current directory lies on a
// share), a path without a prefix is completed from that directory, so it
// names what the file calls would open.
bool CompleteFromShare(CString& path)
{
    char current[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    if (length == 0 || length >= sizeof current)
        return false;
    CString directory(current);
    if (!IsUnc(directory))
        return false;
    if (path.GetLength() > 0 && path[0] == '\\')
        path = directory.Left(UncPrefixEnd(directory, directory.GetLength())) + path;
    else
        path = directory + "\\" + path;
    return true;
}

// Appends the components of path from position, resolving "." and "..";
// ".." never removes the first rootLength characters.
void AppendComponents(CString& result, const CString& path, int position, int rootLength)
{
    const int length = path.GetLength();
    int p = position;
    while (p < length) {
        while (p < length && path[p] == '\\')
            ++p;
        int end = NextBackslash(path, length, p);
        CString component = path.Mid(p, end - p);
        p = end;
        if (component.IsEmpty() || component == ".")
            continue;
        if (component == "..") {
            int cut = result.ReverseFind('\\');
            if (cut >= rootLength)
                result = result.Left(cut);
            continue;
        }
        result += '\\';
        result += component;
    }
}

} // namespace

int GetFullPath(CString& path, int trailingBackslash)
{
    CString working(path);
    if (!IsUnc(working) && !HasDrive(working) && _getdrive() == 0)
        CompleteFromShare(working);

    const int length = working.GetLength();
    CString result;
    int position = 0;
    int rootLength = 2;
    if (IsUnc(working)) {
        position = UncPrefixEnd(working, length);
        result = working.Left(position);        // as written, no current directory
        rootLength = position;
    } else {
        int drive;
        if (HasDrive(working)) {
            position = 2;
            result = working.Left(2);
            char letter = working[0];
            drive = (letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter) - 64;
        } else {
            drive = _getdrive();
            result = CString(static_cast<char>(64 + drive)) + ':';
        }
        bool rooted = position < length && working[position] == '\\';
        if (!rooted)
            AppendCurrentDirectory(result, drive);
    }
    AppendComponents(result, working, position, rootLength);

    if (result.GetLength() == 2 && result[1] == ':')
        result += '\\';
    else if (trailingBackslash && !EndsWithBackslash(result))
        result += '\\';
    path = result;
    return 1;
}

int GetVolumeRoot(CString path, CString& root)
{
    root.Empty();
    CString full(path);
    GetFullPath(full, 1);
    const int length = full.GetLength();
    if (IsUnc(full)) {
        int serverEnd = NextBackslash(full, length, 2);
        int shareStart = serverEnd < length ? serverEnd + 1 : length;
        int shareEnd = NextBackslash(full, length, shareStart);
        if (serverEnd > 2 && shareEnd > shareStart) {
            root = full.Left(shareEnd);
            return 1;
        }
    } else if (HasDrive(full)) {
        root = full.Left(2);
        return 1;
    }
    if (path.IsEmpty())
        return 0;
    root = path;
    return 1;
}
