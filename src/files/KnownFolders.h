// Where the system and its users keep their folders: every source that names
// one. Paths come as the system returns them, made full, without a trailing
// backslash; nothing here asks the file system whether they exist.
#pragma once

#include <string>
#include <vector>

// One folder the system or a user keeps. productPlace: a product may be
// installed below it (Program Files, ProgramData, a profile, AppData, the
// temporary folder); every other keeps itself and everything below it.
struct CKnownFolder
{
    std::wstring path;
    bool productPlace;
};

// The sources that cost little: the Windows, system, temporary and profiles
// folders, both sides of a 64-bit Windows (its native Program Files, Common
// Files and system directory, from the 64-bit registry view or the
// environment), the values of User Shell Folders and Shell Folders for the
// user and the machine, and every profile the ProfileList names or the
// profiles folder holds. Each of the current user's folders is also named in
// every other profile, at the same place relative to it.
std::vector<CKnownFolder> SystemFolders();

// What the shell itself names, slower to ask: its folders by CSIDL and every
// folder its known-folder manager gives a path (COM and shell32 from the
// system directory), and each in every profile as above; empty where there
// is no shell.
std::vector<CKnownFolder> ShellFolders();

// Whether a folder the shell defines below another one may hold a component
// named as one of names on its path: false means no known folder the
// manager adds can be a folder of those names or lie above one, so it need
// not be asked. Read from the folders' registered definitions.
bool ShellFolderMayBeNamed(const std::vector<std::wstring>& names);

// The folder that holds the users' profiles; empty when unknown.
std::wstring ProfilesDirectory();
