// Fixtures for the directory removal tests: directory links and the
// process's current directory.
#pragma once

#include <string>

namespace lvtest {

// Makes link a symbolic link to the directory target. Under Wine the link is
// made on the Unix side (Wine's own call creates nothing); on Windows with
// CreateSymbolicLinkA. False when no link could be made.
bool MakeDirectoryLink(const std::string& link, const std::string& target);
// Removes the link alone, never what it points at.
void RemoveDirectoryLink(const std::string& link);

// A link to a file or directory made from the Unix side (Wine), or with
// CreateSymbolicLinkA (Windows). False when none could be made.
bool MakeUnixLink(const std::string& link, const std::string& target);
// The same with the link's name apart from its folder: a Unix name may hold
// what a Win32 path cannot ('*', a backslash). RemoveUnixEntry takes such a
// name away again (Wine only).
bool MakeUnixLinkIn(const std::string& dir, const std::string& name, const std::string& target);
void RemoveUnixEntry(const std::string& dir, const std::string& name);
// Sets a file's size from the Unix side (Wine only), past any open handle's
// sharing: true once the file has that size.
bool SetUnixFileSize(const std::string& path, unsigned long long size);

// A directory made from the Unix side under Wine, by its name alone (Wine's
// own call would take a name that another entry holds as its short name for
// that entry); CreateDirectoryA on Windows. False when none was made.
bool MakeUnixDirectory(const std::string& path);

// Drive letter X: as another name for the folder target (a Wine drive link,
// or subst on Windows), and its removal.
bool MakeDriveAlias(char letter, const std::string& target);
void RemoveDriveAlias(char letter);

// Sets the process's current directory and puts the previous one back.
class CurrentDirectory
{
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

    bool Set() const { return m_set; }

private:
    std::string m_previous;
    bool m_set;
};

// The process's current directory.
std::string GetCurrentDir();

} // namespace lvtest
