// The application framework: texts, exceptions, files, windows, dialogs, application.
#pragma once

#include <windows.h>
#include "CString.h"
#include "Exceptions.h"
#include "CFile.h"
#include "Window.h"
