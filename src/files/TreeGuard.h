// What is never an installation tree, whatever /W says.
#pragma once

#include "../util/InstallTree.h"

#include <string>

// True, with the reason for the log, when the tree must be refused: it could
// not be resolved, it is a volume root in any form (a folder where another
// volume is mounted included), a profile or the profiles folder, or one of
// the system's or any profile's known folders or a folder above one (by
// name or by what the name reaches), or it lies in the Windows directory or
// in a known folder that is no place for a product (Common Files\System,
// Downloads). Below a place for products (Program Files, a profile, AppData)
// it is a tree; whether it is the product's is the walk's question.
bool IsNeverATree(const CInstallTree& tree, CString& reason);
// The same, judged once: verdict keeps the answer for the tree it judged,
// and a question about another tree judges that one.
bool IsNeverATree(const CInstallTree& tree, CTreeVerdict& verdict, CString& reason);
