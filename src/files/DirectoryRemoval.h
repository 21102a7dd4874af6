// The removal step that takes the installation tree, and its worker.
#pragma once

#include "../util/InstallTree.h"

class CRunContext;

// Non-zero for success. The first pass keeps the directories and the
// companion files; the final one removes what is left.
int RemoveDirectories(CRunContext& run, int firstPass);
int DeleteDirectory(CRunContext& run, const CInstallTree& tree, int firstPass);
