// The uninstaller's own file, when it runs from the tree: moved out of the
// tree's way before the first pass, and back when the tree stays.
#pragma once

#include "../framework/afx.h"

class CRunContext;

int MoveOwnFileOut(CRunContext& run);
// message: when the file could not be put back, the final message naming where it is.
void MoveOwnFileBack(CRunContext& run, CString& message);
