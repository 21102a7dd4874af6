// The document types the product registers below HKEY_CLASSES_ROOT.
#pragma once

#include <windows.h>

struct DocTypeEntry
{
    LPCSTR progId;
    LPCSTR description;
    LPCSTR extension;   // with its leading dot
    LPCSTR clsid;       // in braces
};

// Fifteen rows, then a row of nulls.
extern const DocTypeEntry g_docTypes[];
const int kDocTypeCount = 15;
