// The programs that run from the installation tree, or use a module of it:
// found before anything is removed, so that a running program never leaves
// the product half-removed. Reads only.
#pragma once

#include "../util/InstallTree.h"
#include "../util/TreeListing.h"

#include <string>
#include <vector>

struct CRunningFile
{
    std::wstring path;      // the file, as the tree names it: C:\Lumi\LVX.EXE
    DWORD processId = 0;
    std::wstring program;   // the process's image name, for the log
};

// The tree's files that could be mapped as a program or module (by their
// extension, or because a process's image bears their name) are each asked
// once, by an open for writing that the platform refuses while a file is
// mapped as an image; only the files it refuses are looked for among the
// other processes' images and, if need be, their modules, and found by what
// they are (the file's identity), whatever name the process reached them by.
// The uninstaller's own process is left out by its id. unread: processes
// whose modules were looked for but could not be read (another bitness, no
// access).
// The check lists the whole tree: it counts it as the progress bar does
// (every entry of every directory the passes walk, "." and ".." included,
// system entries and what lies below them not), and keeps in listing each
// directory the passes walk, for the first pass.
struct CTreeCount
{
    long entries = 0;
    long directories = 0;
    bool complete = false;      // every directory was listed
};

void FindRunningFiles(const CInstallTree& tree, std::vector<CRunningFile>& found, int& unread,
                      CTreeCount* count = nullptr, CTreeListing* listing = nullptr);

class CRunContext;
// The removal step: non-zero when nothing running stands in the way (or,
// with /REBOOTOK, what runs is left to the restart).
int CheckRunningPrograms(CRunContext& run);
