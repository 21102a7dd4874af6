// An open file or directory: a kernel handle like any other.
#pragma once

#include "Handles.h"

using CFileHandle = CKernelHandle;
