// Names the ANSI code page cannot hold, or holds only by best fit: the run
// removes exactly the entries they name and reads the settings beside
// itself, whatever twins the best fit would reach.
#pragma once

namespace lvtest {

// Runs the real uninstaller over such trees (a name with a letter outside
// the code page, a full-width backslash, Japanese), with its log and its own
// folder named so too, and checks every twin stays. Test assertions inside.
void ExpectNamesNameTheirOwnEntries();

// Runs the real uninstaller over a tree, settings and keys whose names lie
// outside the code page (a Latin letter, a full-width one, Japanese, a
// character outside the BMP), and over a program group named in the code
// page's own letters: the log, UTF-8 throughout, names each exactly and
// never by its best fit. Test assertions inside.
void ExpectLogNamesExactly();

} // namespace lvtest
