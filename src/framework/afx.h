// The application framework: texts, exceptions, windows, dialogs, application.
#pragma once

#include <windows.h>
#include "CString.h"
#include "Exceptions.h"
#include "Window.h"
