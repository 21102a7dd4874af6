// Full paths and the volume a path lies on.
#pragma once

#include "../framework/afx.h"

// Replaces path by its full form: a drive or UNC prefix, the drive's current
// directory filled in where the path is not rooted, "." and ".." resolved,
// runs of backslashes collapsed; a trailing backslash on request (a bare drive
// always gets one). Always 1; failures are exceptions.
int GetFullPath(CString& path, int trailingBackslash);

// The root of path's volume: a drive (C:) or a share (\\server\share). When
// no prefix can be found the path itself, as given. 0 only for no root at all.
int GetVolumeRoot(CString path, CString& root);
