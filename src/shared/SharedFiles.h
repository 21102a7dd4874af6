// The shared system DLLs the product holds one reference on each.
#pragma once

// Plain file names in the system directory, ended by a null entry.
extern const char* const g_sharedDlls[];

// Below HKEY_LOCAL_MACHINE: one value per shared file, named by its full
// path, holding its count as a 4-byte REG_DWORD or REG_BINARY.
extern const char kSharedDllsKey[];

#include <windows.h>

class CRunContext;
// The removal step: gives back the product's reference on each shared file.
int ReleaseSharedFiles(CRunContext& run);
// realPath: the same file under its real location (64-bit Windows), looked
// at only when fullPath has no count. The count as found.
DWORD ReleaseSharedFile(CRunContext& run, LPCSTR fullPath, LPCSTR realPath = nullptr);
