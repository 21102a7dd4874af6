#include "InstallTree.h"
#include "Log.h"
#include "WidePath.h"
#include "../framework/Handles.h"

#include <vector>
#include <wctype.h>

namespace {

// A component that a literal (\\?\) path cannot resolve and no directory can be named.
bool HasDotComponent(const std::wstring& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring component = path.substr(start, end - start);
        if (component == L"." || component == L"..")
            return true;
        start = end + 1;
    }
    return false;
}

// The drive root or \\server\share a full path starts with; empty when none.
std::wstring RootOf(const std::wstring& path)
{
    for (std::wstring dir = path, parent; !dir.empty(); dir = parent) {
        parent = ParentPath(dir);
        if (parent.empty())
            return dir;
    }
    return std::wstring();
}

// The components of a full path after its root, each with the path up to it.
template <typename Visit>
void ForEachComponent(const std::wstring& full, Visit visit)
{
    std::wstring root = RootOf(full);
    size_t start = root.size();
    while (start < full.size()) {
        if (full[start] == L'\\') {
            ++start;
            continue;
        }
        size_t end = full.find(L'\\', start);
        if (end == std::wstring::npos)
            end = full.size();
        if (!visit(full.substr(0, start), full.substr(start, end - start)))
            return;
        start = end;
    }
}

// A short (8.3) component that one entry of its folder holds as its short
// name while another holds it as its long name: the platform opens the
// latter, the text names the former.
bool HasAmbiguousShortName(const std::wstring& full)
{
    bool ambiguous = false;
    ForEachComponent(full, [&](const std::wstring& folder, const std::wstring& name) {
        if (name.find(L'~') == std::wstring::npos)
            return true;
        WIN32_FIND_DATAW entry;
        CFindHandle find(FindFirstFileExW((ExtendedPath(folder) + (folder.back() == L'\\' ? L"*" : L"\\*")).c_str(),
                                          FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr, 0));
        if (!find.IsOpen())
            return false;
        bool asLong = false, asShort = false;
        do {
            const bool isLong = EqualNoCase(entry.cFileName, name);
            asLong = asLong || isLong;
            asShort = asShort || (!isLong && EqualNoCase(entry.cAlternateFileName, name));
        } while (FindNextFileW(find.Get(), &entry));
        ambiguous = asLong && asShort;
        return !ambiguous;
    });
    return ambiguous;
}

// Every existing component in the letter case the file system holds it, the
// drive letter upper case: the one form messages and the log show.
std::wstring InHeldCase(const std::wstring& full)
{
    std::wstring out = RootOf(full);
    if (out.size() >= 2 && out[1] == L':')
        out[0] = towupper(out[0]);
    bool exists = true;
    ForEachComponent(full, [&](const std::wstring& folder, const std::wstring& name) {
        std::wstring held = name;
        if (exists) {
            WIN32_FIND_DATAW entry;
            CFindHandle find(FindFirstFileExW(ExtendedPath(folder + name).c_str(), FindExInfoBasic, &entry,
                                              FindExSearchNameMatch, nullptr, 0));
            exists = find.IsOpen();
            if (exists) {
                if (EqualNoCase(entry.cFileName, name))
                    held = entry.cFileName;
            }
        }
        if (out.back() != L'\\')
            out += L'\\';
        out += held;
        return true;
    });
    return out;
}

} // namespace

bool CInstallTree::Resolve(const std::wstring& asPassed)
{
    m_asPassedW = asPassed;
    m_asPassed = DisplayText(asPassed);
    m_strUnresolved = "it names no directory on a drive or share";
    m_path.clear();
    m_bExisted = false;
    m_identity = CFileIdentity();

    const std::wstring& text = asPassed;
    std::wstring full;
    if (!GetFullPathW(text, full))
        return false;
    if (HasDevicePrefix(full)) {
        // Taken literally by the platform: "." and ".." stay as written.
        if (!PlainFromDevicePath(full) || HasDotComponent(full))
            return false;
    }
    // A literal form is the directory its text names, or none: its plain form
    // must read the same by the platform's rules (no dots or spaces trimmed).
    std::wstring literal = text, plainRead;
    if (text.compare(0, 4, L"\\\\?\\") == 0 && PlainFromDevicePath(literal) &&
        (literal != full || !GetFullPathW(literal, plainRead) || plainRead != literal)) {
        m_strUnresolved = "its literal form names another directory by the platform's path rules";
        return false;
    }
    full = WithoutTrailingBackslash(full);
    if (!IsRootText(full) && !IsRootText(RootOf(full)))
        return false;               // neither on a drive nor on a share: \\server alone, a device
    if (HasAmbiguousShortName(full)) {
        m_strUnresolved = "a short name in it is another folder's long name";
        return false;
    }
    std::wstring longPath;
    if (GetLongPathW(full, longPath))
        full = WithoutTrailingBackslash(longPath);
    m_path = InHeldCase(full);
    m_strUnresolved.Empty();

    DWORD attributes = GetFileAttributesW(ExtendedPath(m_path).c_str());
    m_bExisted = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (m_bExisted)
        m_identity = IdentityAt(ExtendedPath(m_path));
    return true;
}

bool CInstallTree::Contains(const std::wstring& path) const
{
    if (m_path.empty())
        return false;
    if (IsSameOrBelow(path, m_path))
        return true;
    const COpenIdentity tree(ExtendedPath(m_path));
    if (!tree.IsOpen())
        return false;
    for (std::wstring dir = ParentPath(path); !dir.empty(); dir = ParentPath(dir)) {
        if (tree.IsSame(COpenIdentity(ExtendedPath(dir))))
            return true;
    }
    return false;
}

CString CInstallTree::Display() const
{
    return DisplayText(m_path);
}

CString CInstallTree::Logged() const
{
    return LogName(m_path);
}

CString CInstallTree::ShortForm() const
{
    if (m_path.empty())
        return CString();
    std::vector<wchar_t> buffer(m_path.size() + MAX_PATH);
    DWORD length = GetShortPathNameW(m_path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return CString();
    CString out;
    AnsiExactly(std::wstring(buffer.data(), length), out);
    return out;
}
