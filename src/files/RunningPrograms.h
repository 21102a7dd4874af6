// The programs that run from the installation tree, or use a module of it:
// found before anything is removed, so that a running program never leaves
// the product half-removed. Reads only.
#pragma once

#include "../util/InstallTree.h"

#include <string>
#include <vector>

struct CRunningFile
{
    std::wstring path;      // the file, as the tree names it: C:\Lumi\LVX.EXE
    DWORD processId = 0;
    std::wstring program;   // the process's image name, for the log
};

// Every process's image (QueryFullProcessImageNameW) and the modules it
// loaded (where a 32-bit process may see them), compared with the tree as
// entries of it: by name below the tree, or through a folder that is the
// tree under another name. unread: processes whose modules could not be
// read (another bitness, no access); their images were still compared.
void FindRunningFiles(const CInstallTree& tree, std::vector<CRunningFile>& found, int& unread);
