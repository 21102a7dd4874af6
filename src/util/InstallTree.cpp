#include "InstallTree.h"
#include "WidePath.h"

#include <vector>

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

} // namespace

bool CInstallTree::Resolve(LPCSTR asPassed)
{
    m_asPassed = asPassed ? asPassed : "";
    m_path.clear();
    m_bExisted = false;

    std::wstring full;
    if (!GetFullPathW(WideFromAnsi(asPassed), full))
        return false;
    if (HasDevicePrefix(full)) {
        // Taken literally by the platform: "." and ".." stay as written.
        if (!PlainFromDevicePath(full) || HasDotComponent(full))
            return false;
    }
    full = WithoutTrailingBackslash(full);
    if (!IsRootText(full) && !IsRootText(RootOf(full)))
        return false;               // neither on a drive nor on a share: \\server alone, a device
    std::wstring longPath;
    if (GetLongPathW(full, longPath))
        full = WithoutTrailingBackslash(longPath);
    m_path = full;

    DWORD attributes = GetFileAttributesW(ExtendedPath(m_path).c_str());
    m_bExisted = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return true;
}

bool CInstallTree::Contains(const std::wstring& path) const
{
    if (m_path.empty())
        return false;
    if (IsSameOrBelow(path, m_path))
        return true;
    CFileIdentity tree, folder;
    if (!GetFileIdentity(m_path, tree))
        return false;
    for (std::wstring dir = ParentPath(path); !dir.empty(); dir = ParentPath(dir)) {
        if (GetFileIdentity(dir, folder) && folder == tree)
            return true;
    }
    return false;
}

CString CInstallTree::Display() const
{
    return DisplayText(m_path);
}

CString CInstallTree::ShortForm() const
{
    if (m_path.empty())
        return CString();
    std::vector<wchar_t> buffer(m_path.size() + MAX_PATH);
    DWORD length = GetShortPathNameW(m_path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return CString();
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, buffer.data(), static_cast<int>(length),
                                   nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return CString();
    CString out;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, buffer.data(), static_cast<int>(length),
                        out.GetBufferSetLength(size), size, nullptr, nullptr);
    out.ReleaseBuffer(size);
    return out;
}
