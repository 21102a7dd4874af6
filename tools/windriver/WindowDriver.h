// Finding another process's dialogs and pressing their buttons, as a person
// would: shared by the tests, the demo and the benchmark's drivers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace windriver {

// A window's text, asked with a bound so a hung window cannot hold the caller.
std::string WindowText(HWND hwnd, DWORD timeoutMs = 5000);

// The process's top-level dialogs (class #32770), visible ones only when asked.
std::vector<HWND> FindDialogs(DWORD pid, bool visibleOnly = true);

// The process's visible dialog with that caption and, when control is not 0,
// that control; null when there is none. Reads the caption without a message
// to the window, so a busy program cannot hold the search up.
HWND FindDialog(DWORD pid, const char* caption, int control = 0);

// As a click on the button: its notification posted to the dialog.
void PressButton(HWND dialog, int id);

} // namespace windriver
