// The shared system DLLs the product holds one reference on each.
#pragma once

// Plain file names in the system directory, ended by a null entry.
extern const char* const g_sharedDlls[];

// Below HKEY_LOCAL_MACHINE: one value per shared file, named by its full
// path, holding its count as a 4-byte REG_DWORD or REG_BINARY.
extern const char kSharedDllsKey[];
