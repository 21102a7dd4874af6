/*
 * Builds a backup folder by hand for restore tests, along with the field and value-line encoders
 * that its text files need. BackupFolder collects state first: the calls that describe changes
 * append tab-separated lines to m_body, and Key, Value and Count can also append sections to
 * m_registry. File is the exception, since it puts its bytes on disk at once. Write comes last: it
 * copies the uninstaller, writes the settings and registry file, and lists their sizes and hashes
 * in the manifest around the collected lines. Lines keep the order of the calls, so a test must
 * make them in the order it wants restored.
 */
#include "BackupSupport.h"

#include <stdexcept>

#include "util/Checksum.h"

namespace lvtest {

namespace {

std::string Hex8(DWORD value)
{
    char text[16];
    wsprintfA(text, "%08lX", value);
    return text;
}

std::string Sha(const std::string& bytes)
{
    return Sha256Hex(bytes.data(), bytes.size());
}

// The registry file's form of a value name.
std::string RegName(const std::string& name)
{
    // The default value has no name, and the format marks it with a bare @ without quotes.
    if (name.empty())
        return "@";
    std::string quoted = "\"";
    for (char c : name) {
        // A backslash or quote inside the quotes needs a backslash before it: a\b becomes "a\\b".
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Replaces a file that is already there. The directory must exist, which is why File calls
// MakeDirs first.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateFileA failed for " + path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Takes code page text to UTF-8 before escaping, because EscapeField works on UTF-8 bytes.
std::string Field(const std::string& ansi)
{
    return EscapeField(Utf8(ansi));
}

} // namespace

std::string FileTimeField(const FILETIME& time)
{
    // High half first, so the 16 digits read as one 64-bit number: high 0x01D00000 and low 1 give
    // 01D0000000000001.
    return Hex8(time.dwHighDateTime) + Hex8(time.dwLowDateTime);
}

EntryInfo InfoOf(const std::string& path)
{
    EntryInfo info;
    // Backup semantics let a directory be opened as well as a file, and the reparse flag describes
    // a link itself instead of its target.
    HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    BY_HANDLE_FILE_INFORMATION data;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &data)) {
        info.attributes = data.dwFileAttributes;
        info.creation = data.ftCreationTime;
        info.lastWrite = data.ftLastWriteTime;
    }
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return info;
}

std::string EscapeField(const std::string& utf8)
{
    std::string out;
    // Unsigned, because a signed char would make UTF-8 bytes from 0x80 up negative, and they would
    // pass the test for control characters below.
    for (unsigned char c : utf8) {
        // Tabs separate fields and line breaks end lines, so neither may stand raw in a field: a
        // tab becomes %09. The percent sign becomes %25, so that an escape can't be confused with
        // text.
        if (c == '%' || c < 0x20) {
            char escape[4];
            wsprintfA(escape, "%%%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string RegBytesLine(const std::string& name, DWORD type, const std::vector<BYTE>& data)
{
    char kind[16];
    if (type == REG_BINARY)
        lstrcpyA(kind, "hex:");
    else
        wsprintfA(kind, "hex(%lx):", type);
    std::string line = RegName(name) + "=" + kind;
    // Commas go between bytes, none after the last. A cut follows bytes 16, 32 and so on when more
    // data remains, so exactly 16 bytes stay on one line.
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        wsprintfA(byte, "%02x", data[i]);
        line += byte;
        if (i + 1 < data.size()) {
            line += ",";
            // Cut as the format cuts long data, so that continuations are read.
            if (i % 16 == 15)
                line += "\\\r\n  ";
        }
    }
    return line;
}

std::string RegStringLine(const std::string& name, const std::string& text)
{
    std::wstring wide = Wide(text);
    // The + 1 takes in the terminating null, so "A" gives the bytes 41,00,00,00 and an empty text
    // still gives 00,00.
    std::vector<BYTE> data(reinterpret_cast<const BYTE*>(wide.c_str()),
                           reinterpret_cast<const BYTE*>(wide.c_str() + wide.size() + 1));
    return RegBytesLine(name, REG_SZ, data);
}

BackupFolder::BackupFolder(const std::string& folder, const std::string& name, const std::string& version,
                           const std::string& company, const std::string& tree)
    : m_folder(folder), m_name(name), m_version(version), m_company(company), m_tree(tree), m_treeField(Field(tree))
{
    MakeDirs(m_folder);
}

// m_tree can lose characters in the code page, so m_treeField is made straight from the UTF-16
// name and the manifest's tree line stays exact.
BackupFolder::BackupFolder(const std::string& folder, const std::string& name, const std::string& version,
                           const std::string& company, const std::wstring& tree)
    : m_folder(folder), m_name(name), m_version(version), m_company(company), m_tree(Narrow(tree)),
      m_treeField(EscapeField(Utf8(tree)))
{
    MakeDirs(m_folder);
}

void BackupFolder::File(const std::string& place, const std::string& bytes, DWORD attributes,
                        const FILETIME& creation, const FILETIME& lastWrite)
{
    std::string stored;
    // The backslash is part of the comparison, so C:\TREE2\A.TXT doesn't count as inside C:\TREE.
    // With that tree, C:\TREE\D\A.TXT is stored as FILES\T\D\A.TXT. The comparison is
    // case-sensitive.
    if (place.compare(0, m_tree.size() + 1, m_tree + "\\") == 0)
        stored = "FILES\\T\\" + place.substr(m_tree.size() + 1);
    else
        stored = "FILES\\S" + std::to_string(++m_files) + "\\" + place.substr(place.rfind('\\') + 1);
    const std::string full = m_folder + "\\" + stored;
    MakeDirs(full.substr(0, full.rfind('\\')));
    WriteBytes(full, bytes);
    // Index 6 is the first character after "FILES\", either the T or the S chosen above.
    const bool shared = stored[6] == 'S';
    m_body.push_back(std::string(shared ? "shared" : "file") + "\t" + Field(place) + "\t" + Field(stored) + "\t" +
                     Hex8(attributes) + "\t" + std::to_string(bytes.size()) + "\t" + Sha(bytes) + "\t" +
                     FileTimeField(creation) + "\t" + FileTimeField(lastWrite));
}

void BackupFolder::Dir(const std::string& place, DWORD attributes, const FILETIME& creation,
                       const FILETIME& lastWrite)
{
    m_body.push_back("dir\t" + Field(place) + "\t" + Hex8(attributes) + "\t" + FileTimeField(creation) + "\t" +
                     FileTimeField(lastWrite));
}

// The key and values enter the registry text as given, while the manifest gets the key escaped. No
// values leaves a bare section header.
void BackupFolder::Key(const std::string& key, const std::vector<std::string>& values, const char* view)
{
    m_body.push_back("key\t" + Field(key) + "\t" + view);
    m_registry += "[" + key + "]\r\n";
    for (const std::string& value : values)
        m_registry += value + "\r\n";
    m_registry += "\r\n";
}

void BackupFolder::Link(const std::string& key, const std::string& target, const char* view)
{
    m_body.push_back("link\t" + Field(key) + "\t" + view + "\t" + Field(target));
}

// The name goes to the manifest and regLine to the registry text, and nothing here compares them,
// so the caller must make both name the same value.
void BackupFolder::Value(const std::string& key, const std::string& name, const std::string& regLine,
                         const char* view)
{
    m_body.push_back("value\t" + Field(key) + "\t" + view + "\t" + Field(name));
    m_registry += "[" + key + "]\r\n" + regLine + "\r\n\r\n";
}

void BackupFolder::Count(const std::string& key, const std::string& name, DWORD before, DWORD after,
                         const char* view)
{
    m_body.push_back("count\t" + Field(key) + "\t" + view + "\t" + Field(name) + "\t4\t" + std::to_string(before) +
                     "\t" + std::to_string(after));
    // A count of 0 before adds no registry section, just the manifest line. A count of 10 is
    // written as dword:0000000a.
    if (before) {
        char data[16];
        wsprintfA(data, "dword:%08lx", before);
        m_registry += "[" + key + "]\r\n" + RegName(name) + "=" + data + "\r\n\r\n";
    }
}

void BackupFolder::Group(const std::string& name, const std::vector<std::string>& listing)
{
    std::string joined;
    for (const std::string& line : listing)
        joined += (joined.empty() ? "" : "\r\n") + line;
    // Field turns the joining line breaks into %0D%0A, so the whole listing stays on one manifest
    // line.
    m_body.push_back("group\t" + Field(name) + "\t0\t" + Field(joined));
}

void BackupFolder::Item(const std::string& group, const std::string& name, const std::string& line)
{
    m_body.push_back("item\t" + Field(group) + "\t" + Field(name) + "\t" + Field(line));
}

std::string BackupFolder::Write()
{
    if (!CopyFileA(UninstallerPath().c_str(), Exe().c_str(), FALSE))
        throw std::runtime_error("CopyFileA failed for " + Exe());
    const std::string settings =
        "[Registry]\r\nName=" + m_name + "\r\nVersion=" + m_version + "\r\nCompany=" + m_company + "\r\n";
    WriteBytes(m_folder + "\\RVREG.INI", settings);
    // Read back from the copy, since the manifest states its size and hash.
    const std::string exe = ReadTextFile(Exe());

    const std::wstring wide = Wide("Windows Registry Editor Version 5.00\r\n\r\n" + m_registry);
    // The UTF-16 little-endian byte order mark, which is part of the size and hash given in the
    // manifest.
    std::string registry = "\xFF\xFE";
    registry.append(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    WriteBytes(m_folder + "\\REGISTRY.REG", registry);

    std::string manifest = "LVUNINST BACKUP 1\r\n";
    manifest += "product\t" + Field(m_name) + "\t" + Field(m_version) + "\t" + Field(m_company) + "\r\n";
    manifest += "tree\t" + m_treeField + "\r\n";
    manifest += "copy\tLVUNINST.EXE\t" + std::to_string(exe.size()) + "\t" + Sha(exe) + "\r\n";
    manifest += "copy\tRVREG.INI\t" + std::to_string(settings.size()) + "\t" + Sha(settings) + "\r\n";
    for (const std::string& line : m_body)
        manifest += line + "\r\n";
    manifest += "registry\tREGISTRY.REG\t" + std::to_string(registry.size()) + "\t" + Sha(registry) + "\r\n";
    // The hash is computed before the append, so it covers everything up to and including the
    // registry line's break, but not the end line itself. A line added later must go above this
    // one.
    manifest += "end\t0\t" + Sha(manifest) + "\r\n";
    WriteBytes(m_folder + "\\MANIFEST.TXT", manifest);
    return manifest;
}

} // namespace lvtest
