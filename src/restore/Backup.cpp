#include "Backup.h"
#include "../framework/FileHandle.h"
#include "../util/Checksum.h"
#include "../util/Log.h"
#include "../util/Utf8.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

namespace {

const char kHeader[] = "LVUNINST BACKUP 1";
const wchar_t kRegistryHeader[] = L"Windows Registry Editor Version 5.00";
// More than any manifest or registry file of an installation: a bound on what is read.
const ULONGLONG kLargestText = 256ull * 1024 * 1024;

// The fields each kind of line has after its kind.
struct LineKind
{
    const char* kind;
    size_t fields;
};
const LineKind kKinds[] = {
    {"product", 3}, {"tree", 1},  {"copy", 3},  {"own", 4},   {"file", 7},  {"dir", 4},
    {"key", 2},     {"link", 3},  {"value", 3}, {"count", 6}, {"shared", 7}, {"group", 3},
    {"item", 3},    {"restart", 3}, {"registry", 3}, {"end", 2},
};

const LineKind* FindKind(const std::string& kind)
{
    for (const LineKind& known : kKinds)
        if (kind == known.kind)
            return &known;
    return nullptr;
}

// The whole file, or false (a missing file, one larger than any the backup writes).
bool ReadWhole(const std::wstring& path, std::string& bytes)
{
    CFileHandle file(CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size;
    if (!file.IsOpen() || !GetFileSizeEx(file.Get(), &size) || static_cast<ULONGLONG>(size.QuadPart) > kLargestText)
        return false;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    return bytes.empty() || (ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// A field as written: %XX escapes (upper-case digits) undone, UTF-8 to UTF-16.
bool Unescape(const std::string& field, std::wstring& out)
{
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20)
            return false;
        if (c != '%') {
            bytes += static_cast<char>(c);
            continue;
        }
        if (i + 2 >= field.size())
            return false;
        const int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0 || (field[i + 1] >= 'a') || (field[i + 2] >= 'a'))
            return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Half a surrogate pair comes back as the backup wrote it.
    return FromUtf8Exact(bytes, out);
}

// A digest's digits, as a field holds them.
std::wstring AsciiWide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring Number(int value)
{
    wchar_t text[16];
    wsprintfW(text, L"%d", value);
    return text;
}

// A stored path lies in the folder: relative, without a drive, a stream or "..".
bool IsInsideFolder(const std::wstring& relative)
{
    if (relative.empty() || relative[0] == L'\\' || relative[0] == L'/' ||
        relative.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find_first_of(L"\\/", start);
        const std::wstring part = relative.substr(start, slash == std::wstring::npos ? std::wstring::npos
                                                                                     : slash - start);
        if (part.empty() || part == L"." || part == L"..")
            return false;
        if (slash == std::wstring::npos)
            return true;
        start = slash + 1;
    }
}

// A shared file the removal deletes lies directly in a system directory.
bool IsInSystemDirectory(const std::wstring& path)
{
    UINT (WINAPI *const where[])(LPWSTR, UINT) = {GetSystemDirectoryW, GetSystemWow64DirectoryW};
    for (auto directoryOf : where) {
        wchar_t dir[MAX_PATH];
        const UINT length = directoryOf(dir, MAX_PATH);
        if (length && length < MAX_PATH && EqualNoCase(ParentPath(path), WithoutTrailingBackslash(dir)))
            return true;
    }
    return false;
}

bool IsDigest(const std::wstring& text)
{
    if (text.size() != 64)
        return false;
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
            return false;
    return true;
}

} // namespace

// ---- Field conversions -------------------------------------------------------

bool ParseDecimal(const std::wstring& text, ULONGLONG& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c - L'0');
    }
    return true;
}

bool ParseHex(const std::wstring& text, size_t digits, ULONGLONG& value)
{
    if (text.size() != digits)
        return false;
    value = 0;
    for (wchar_t c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<ULONGLONG>(digit);
    }
    return true;
}

bool ParseFileTime(const std::wstring& text, FILETIME& time)
{
    ULONGLONG value = 0;
    if (!ParseHex(text, 16, value))
        return false;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return true;
}

HKEY SplitKeyPath(const std::wstring& full, std::wstring& path)
{
    static const struct
    {
        const wchar_t* name;
        HKEY root;
    } kRoots[] = {{L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
                  {L"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
                  {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
    for (const auto& root : kRoots) {
        const size_t length = wcslen(root.name);
        if (full.size() > length && EqualNoCase(full.substr(0, length), root.name)) {
            path = full.substr(length);
            return root.root;
        }
    }
    return nullptr;
}

bool ParseView(const std::wstring& text, REGSAM& view)
{
    if (text == L"32")
        view = KEY_WOW64_32KEY;
    else if (text == L"64")
        view = KEY_WOW64_64KEY;
    else
        return false;
    return true;
}

// ---- The registry file ------------------------------------------------------

bool CRegistryFile::Less::operator()(const std::wstring& a, const std::wstring& b) const
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

const std::vector<CDoor::CStoredValue>* CRegistryFile::ValuesOf(const std::wstring& key) const
{
    auto found = m_keys.find(key);
    return found == m_keys.end() ? nullptr : &found->second;
}

namespace {

// "name" (\\ and \" escaped) or @; at is moved past it.
bool TakeValueName(const std::wstring& line, size_t& at, std::wstring& name)
{
    name.clear();
    if (line[at] == L'@') {
        ++at;
        return true;
    }
    if (line[at] != L'"')
        return false;
    for (++at; at < line.size(); ++at) {
        if (line[at] == L'"') {
            ++at;
            return true;
        }
        if (line[at] == L'\\' && at + 1 < line.size())
            ++at;
        name += line[at];
    }
    return false;
}

// "hex:00,01,..." bytes after the colon.
bool TakeHexBytes(const std::wstring& text, std::vector<BYTE>& data)
{
    data.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = text.find(L',', at);
        const std::wstring byte = text.substr(at, comma == std::wstring::npos ? std::wstring::npos : comma - at);
        ULONGLONG value = 0;
        if (!ParseHex(byte, 2, value))
            return false;
        data.push_back(static_cast<BYTE>(value));
        if (comma == std::wstring::npos)
            return true;
        at = comma + 1;
        if (at == text.size())
            return false;
    }
    return true;
}

bool TakeValueData(const std::wstring& text, CDoor::CStoredValue& value)
{
    ULONGLONG number = 0;
    if (text.compare(0, 6, L"dword:") == 0) {
        if (!ParseHex(text.substr(6), 8, number))
            return false;
        const DWORD dword = static_cast<DWORD>(number);
        value.type = REG_DWORD;
        value.data.assign(reinterpret_cast<const BYTE*>(&dword), reinterpret_cast<const BYTE*>(&dword) + 4);
        return true;
    }
    if (text.compare(0, 4, L"hex:") == 0) {
        value.type = REG_BINARY;
        return TakeHexBytes(text.substr(4), value.data);
    }
    if (text.compare(0, 4, L"hex(") == 0) {
        const size_t close = text.find(L"):", 4);
        if (close == std::wstring::npos || close == 4 || close > 12)
            return false;
        value.type = 0;
        for (size_t i = 4; i < close; ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0)
                return false;
            value.type = value.type * 16 + static_cast<DWORD>(digit);
        }
        return TakeHexBytes(text.substr(close + 2), value.data);
    }
    if (!text.empty() && text[0] == L'"') {
        // A plain string, as other writers of the format give one.
        std::wstring string;
        size_t at = 0;
        if (!TakeValueName(text, at, string) || at != text.size())
            return false;
        value.type = REG_SZ;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(string.c_str());
        value.data.assign(bytes, bytes + (string.size() + 1) * sizeof(wchar_t));
        return true;
    }
    return false;
}

} // namespace

bool CRegistryFile::Parse(const std::string& bytes, int& badLine)
{
    m_keys.clear();
    badLine = 1;
    if (bytes.size() < 2 || bytes.size() % 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE)
        return false;
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    CopyMemory(&text[0], bytes.data() + 2, text.size() * sizeof(wchar_t));
    std::vector<std::wstring> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    if (lines.empty() || lines[0] != kRegistryHeader)
        return false;
    std::vector<CDoor::CStoredValue>* key = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        badLine = static_cast<int>(i + 1);
        std::wstring line = lines[i];
        if (line.empty())
            continue;
        if (line[0] == L'[') {
            if (line.size() < 3 || line.back() != L']')
                return false;
            key = &m_keys[line.substr(1, line.size() - 2)];
            continue;
        }
        // A value, its data continued over the lines that follow a backslash.
        while (!line.empty() && line.back() == L'\\' && i + 1 < lines.size()) {
            line.pop_back();
            const std::wstring& next = lines[++i];
            line += next.substr(std::min(next.find_first_not_of(L' '), next.size()));
        }
        CDoor::CStoredValue value;
        size_t at = 0;
        if (!key || !TakeValueName(line, at, value.name) || at >= line.size() || line[at] != L'=' ||
            !TakeValueData(line.substr(at + 1), value))
            return false;
        bool replaced = false;
        for (CDoor::CStoredValue& known : *key)
            if (EqualNoCase(known.name, value.name)) {
                known = value;
                replaced = true;
            }
        if (!replaced)
            key->push_back(value);
    }
    return true;
}

// ---- The manifest and the folder --------------------------------------------

bool CBackup::Refuse(UINT id, const std::wstring& detail)
{
    m_refusal = id;
    m_detail = detail;
    LogEvent("Backup refused (message %u): %s", id, detail.empty() ? "" : (LPCSTR)LogName(detail));
    return false;
}

std::wstring CBackup::PeekTree(const std::wstring& folder)
{
    std::string bytes;
    if (!ReadWhole(folder + L"\\MANIFEST.TXT", bytes))
        return std::wstring();
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
            break;
        const std::string line = bytes.substr(at, end - at);
        std::wstring tree;
        if (line.compare(0, 5, "tree\t") == 0 && Unescape(line.substr(5), tree))
            return tree;
        at = end + 2;
    }
    return std::wstring();
}

bool CBackup::ReadLines(const std::string& bytes)
{
    // Every line ends CRLF: a file cut inside its last line has no end line.
    size_t at = 0;
    int number = 0;
    bool ended = false;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
            break;
        const std::string line = bytes.substr(at, end - at);
        ++number;
        if (ended)
            return Refuse(IDS_RESTORE_EDITED);
        if (number == 1) {
            if (line != kHeader)
                return Refuse(IDS_RESTORE_BAD_LINE, Number(1));
            at = end + 2;
            continue;
        }
        CBackupLine parsed;
        parsed.number = number;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            const std::string field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (start == 0) {
                parsed.kind = field;
            } else {
                std::wstring unescaped;
                if (!Unescape(field, unescaped))
                    return Refuse(IDS_RESTORE_BAD_LINE, Number(number));
                parsed.fields.push_back(unescaped);
            }
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (parsed.kind == "end") {
            // The checksum of every byte before this line.
            if (parsed.fields.size() != 2 || AsciiWide(Sha256Hex(bytes.data(), at)) != parsed.fields[1])
                return Refuse(IDS_RESTORE_EDITED);
            ended = true;
        } else {
            m_lines.push_back(parsed);
        }
        at = end + 2;
    }
    if (number == 0)
        return Refuse(IDS_RESTORE_NO_MANIFEST);
    if (!ended)
        return Refuse(IDS_RESTORE_CUT);
    if (at != bytes.size())
        return Refuse(IDS_RESTORE_EDITED);
    return true;
}

bool CBackup::CheckStored(const std::wstring& relative, const std::wstring& size, const std::wstring& sha256)
{
    ULONGLONG recorded = 0;
    if (!IsInsideFolder(relative) || !ParseDecimal(size, recorded) || !IsDigest(sha256))
        return Refuse(IDS_RESTORE_FILE_CHANGED, relative);
    CFileHandle file(CreateFileW(ExtendedPath(StoredPath(relative)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    std::string digest;
    ULONGLONG actual = 0;
    const char* call = "CreateFileW";
    DWORD error = file.IsOpen() ? Sha256OfFile(file.Get(), digest, actual, call) : GetLastError();
    if (error) {
        LogEvent("Stored file %s: %s error %lu", (LPCSTR)LogName(StoredPath(relative)), call, error);
        return Refuse(IDS_RESTORE_FILE_CHANGED, relative);
    }
    if (actual != recorded || AsciiWide(digest) != sha256) {
        LogEvent("Stored file %s: %I64u bytes, sha256 %s; the manifest records %I64u bytes, sha256 %s",
                 (LPCSTR)LogName(StoredPath(relative)), actual, digest.c_str(), recorded,
                 (LPCSTR)LogName(sha256));
        return Refuse(IDS_RESTORE_FILE_CHANGED, relative);
    }
    return true;
}

bool CBackup::CheckLine(const CBackupLine& line)
{
    const std::wstring number = Number(line.number);
    const LineKind* kind = FindKind(line.kind);
    if (!kind || line.fields.size() != kind->fields)
        return Refuse(IDS_RESTORE_BAD_LINE, number);
    const std::vector<std::wstring>& f = line.fields;
    ULONGLONG value = 0;
    FILETIME time;
    REGSAM view = 0;
    std::wstring path;
    if (line.kind == "file" || line.kind == "shared") {
        if (!ParseHex(f[2], 8, value) || !ParseFileTime(f[5], time) || !ParseFileTime(f[6], time))
            return Refuse(IDS_RESTORE_BAD_LINE, number);
        if (line.kind == "file" ? !IsSameOrBelow(f[0], m_tree) : !IsInSystemDirectory(f[0]))
            return Refuse(IDS_RESTORE_OUTSIDE, number);
        return CheckStored(f[1], f[3], f[4]);
    }
    if (line.kind == "dir" || line.kind == "own") {
        if (!ParseHex(f[1], 8, value) || !ParseFileTime(f[2], time) || !ParseFileTime(f[3], time))
            return Refuse(IDS_RESTORE_BAD_LINE, number);
        return IsSameOrBelow(f[0], m_tree) || Refuse(IDS_RESTORE_OUTSIDE, number);
    }
    if (line.kind == "key" || line.kind == "link" || line.kind == "value" || line.kind == "count") {
        if (!SplitKeyPath(f[0], path) || !ParseView(f[1], view))
            return Refuse(IDS_RESTORE_BAD_LINE, number);
        if (line.kind == "count" && (!ParseDecimal(f[3], value) || !ParseDecimal(f[4], value) ||
                                     !ParseDecimal(f[5], value)))
            return Refuse(IDS_RESTORE_BAD_LINE, number);
        return true;
    }
    if (line.kind == "group" || line.kind == "item")
        return (!f[0].empty() && (line.kind == "item" || f[1] == L"0" || f[1] == L"1")) ||
               Refuse(IDS_RESTORE_BAD_LINE, number);
    if (line.kind == "restart")
        return f[0] == L"file" || f[0] == L"dir" || Refuse(IDS_RESTORE_BAD_LINE, number);
    return true;
}

bool CBackup::Load(const std::wstring& folder, const std::wstring& name, const std::wstring& version,
                   const std::wstring& company)
{
    m_folder = WithoutTrailingBackslash(folder);
    m_lines.clear();
    std::string bytes;
    if (!ReadWhole(m_folder + L"\\MANIFEST.TXT", bytes))
        return Refuse(IDS_RESTORE_NO_MANIFEST);
    if (!ReadLines(bytes))
        return false;

    // The lines that name the backup: its product, tree, copies and registry file.
    bool product = false, exe = false, settings = false, registry = false;
    for (const CBackupLine& line : m_lines) {
        const std::vector<std::wstring>& f = line.fields;
        const LineKind* kind = FindKind(line.kind);
        if (!kind || f.size() != kind->fields)
            return Refuse(IDS_RESTORE_BAD_LINE, Number(line.number));
        if (line.kind == "product") {
            if (f[0] != name || f[1] != version || f[2] != company)
                return Refuse(IDS_RESTORE_FOREIGN, f[0] + L" " + f[1] + L", " + f[2]);
            product = true;
        } else if (line.kind == "tree") {
            m_tree = WithoutTrailingBackslash(f[0]);
        } else if (line.kind == "copy") {
            if (f[0] != L"LVUNINST.EXE" && f[0] != L"RVREG.INI")
                return Refuse(IDS_RESTORE_BAD_LINE, Number(line.number));
            (f[0] == L"RVREG.INI" ? settings : exe) = true;
            if (!CheckStored(f[0], f[1], f[2]))
                return false;
        } else if (line.kind == "registry") {
            if (f[0] != L"REGISTRY.REG")
                return Refuse(IDS_RESTORE_BAD_LINE, Number(line.number));
            if (!CheckStored(f[0], f[1], f[2]))
                return false;
            std::string text;
            int badLine = 0;
            if (!ReadWhole(StoredPath(f[0]), text) || !m_registry.Parse(text, badLine))
                return Refuse(IDS_RESTORE_REGISTRY_BAD, Number(badLine));
            registry = true;
        }
    }
    if (!product || m_tree.empty() || !exe || !settings || !registry)
        return Refuse(IDS_RESTORE_LINE_MISSING,
                      !product ? L"product" : m_tree.empty() ? L"tree" : !registry ? L"registry" : L"copy");
    for (const CBackupLine& line : m_lines)
        if (!CheckLine(line))
            return false;
    LogEvent("Backup %s checked: %u lines, tree %s", (LPCSTR)LogName(m_folder),
             static_cast<unsigned>(m_lines.size()), (LPCSTR)LogName(m_tree));
    return true;
}
