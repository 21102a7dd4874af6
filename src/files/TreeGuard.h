// What is never an installation tree, whatever /W says.
#pragma once

#include "../util/InstallTree.h"

#include <string>

// True, with the reason for the log, when the tree must be refused: it could
// not be resolved, it is a volume root in any form (a folder where another
// volume is mounted included), a profile or the profiles folder, or one of
// the system's or the user's known folders or a folder above one (by name
// or by what the name reaches). Their subfolders are allowed.
bool IsNeverATree(const CInstallTree& tree, CString& reason);
