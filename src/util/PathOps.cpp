#include "PathOps.h"

#include <mbstring.h>

bool EndsWithBackslash(const CString& path)
{
    return path.GetLength() > 0 && path.ReverseFind('\\') == path.GetLength() - 1;
}

CString& AppendBackslash(CString& path)
{
    if (path.GetLength() > 0 && !EndsWithBackslash(path))
        path += '\\';
    return path;
}

CString& RemoveTrailingBackslash(CString& path, int keepRoot)
{
    if (EndsWithBackslash(path))
        path = path.Left(path.GetLength() - 1);
    if (keepRoot && path.GetLength() == 2 && path[1] == ':')
        path += '\\';
    return path;
}

CString& JoinPath(CString& out, LPCSTR dir, LPCSTR name)
{
    out = dir;
    AppendBackslash(out);
    out += name;
    return out;
}

void SplitPath(LPCSTR path, CString* dir, CString* name)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(path ? path : "");
    // _mbsrchr never takes the trail byte of a double-byte character.
    const unsigned char* separator = _mbsrchr(text, '\\');
    if (!separator)
        separator = _mbsrchr(text, ':');
    int split = separator ? static_cast<int>(separator - text) + 1 : 0;
    CString whole(reinterpret_cast<LPCSTR>(text));
    if (dir)
        *dir = whole.Left(split);
    if (name)
        *name = whole.Mid(split);
}
