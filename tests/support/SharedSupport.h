// Test helpers for the shared file release: shared-DLL counts saved and
// put back, child processes, and a stand-in for one system call of this
// test program.
#pragma once

#include "Win32Test.h"

#include <string>
#include <vector>

namespace lvtest {

// ---- Registry values -------------------------------------------------------

struct RegValue
{
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

RegValue ReadRegValue(HKEY root, const std::string& path, const std::string& name);
// Writes the value as given; an absent one is deleted.
void WriteRegValue(HKEY root, const std::string& path, const std::string& name, const RegValue& value);
// A count as the 4 bytes it is stored as, least significant first.
std::vector<BYTE> CountBytes(DWORD count);

// Keeps a file and its SharedDLLs value as they were, and puts both back.
class SharedFileGuard
{
public:
    explicit SharedFileGuard(const std::string& fullPath);
    ~SharedFileGuard();
    SharedFileGuard(const SharedFileGuard&) = delete;
    SharedFileGuard& operator=(const SharedFileGuard&) = delete;

private:
    std::string m_path;
    RegValue m_value;
    bool m_hadFile;
    std::string m_content;
};

std::string SystemDir();
// A shared DLL stand-in at path with that many references (the file and its count).
void PlantSharedFile(const std::string& path, DWORD count);
const char* const kSharedDllsPath = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// ---- Processes -------------------------------------------------------------

// Processes started by parentPid whose program file name is exeName.
std::vector<DWORD> ChildProcesses(DWORD parentPid, const char* exeName);
// Ends any Program Manager the run started that outlived it (Wine's builtin
// one would), with a note on stderr; how many were ended.
int EndProgmanChildrenOf(DWORD parentPid);

// ---- System calls ----------------------------------------------------------

// Points this program's import of dll!function at a replacement while it
// lives: a stand-in for the operating system where it cannot be made to fail.
class ImportPatch
{
public:
    ImportPatch(const char* dll, const char* function, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    bool Applied() const { return m_slot != nullptr; }

private:
    void** m_slot;
    void* m_original;
};

} // namespace lvtest
