// Reading a preview's plan and the log of the run that carries it out, and
// comparing what a machine held before and after.
#pragma once

#include <string>
#include <vector>

namespace lvtest {

using Lines = std::vector<std::string>;

// The changes a log names, each as "<done form> <object>", in order: a
// preview's "would ..." lines, or a real run's lines of what it did.
Lines Changes(const std::string& logPath, bool preview);

std::string Quoted(const std::string& path);
// A new log's path in the temporary folder, outside every tree a test snapshots.
std::string LogPath(const char* tag);
// The first line where two snapshots part, or "" when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b);
// The files below root with their attributes, one a line.
std::string FilesSnapshot(const std::string& root);
// Runs exe with /Q and args to its end (a Program Manager it started
// ended too); its exit code.
unsigned long QuietRun(const std::string& exe, const std::string& args);

} // namespace lvtest
