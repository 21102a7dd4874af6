// A DLL planted beside the uninstaller under the name of a DLL that user32
// loads by name once a window exists (uxtheme.dll) must never load. The
// control, a program without the start-up hardening in the same folder, shows
// that the planted DLL would load there.
//
// Wine prefers its builtin DLLs to a file beside the program, so each copy
// (under a name of its own) gets "native, then builtin" for that one DLL in
// its AppDefaults key, as a Windows loader would search. WINEDLLOVERRIDES
// cannot do it: a Wine child takes that variable from the parent's Unix
// environment, not from the Windows one a test can set.
#include <gtest/gtest.h>

#include "UninstallerUi.h"

using namespace lvtest;

namespace {

const char* const kPlantedName = "uxtheme";

// Sets an environment variable for the children started meanwhile.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedEnv() { SetEnvironmentVariableA(m_name, nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
};

// Wine's per-program load order: the planted DLL's name searched native first.
class NativeFirst
{
public:
    explicit NativeFirst(const std::string& exeName)
        : m_key("Software\\Wine\\AppDefaults\\" + exeName)
    {
        SetRegString(HKEY_CURRENT_USER, m_key + "\\DllOverrides", kPlantedName, "native,builtin");
    }
    ~NativeFirst() { DeleteRegTree(HKEY_CURRENT_USER, m_key); }
    NativeFirst(const NativeFirst&) = delete;
    NativeFirst& operator=(const NativeFirst&) = delete;

private:
    std::string m_key;
};

// A copy of a program beside the planted DLL, under a name no other test runs.
std::string CopyBeside(const std::string& source, const std::string& dir, const char* tag)
{
    const std::string copy = dir + "\\" + UniqueName(tag) + ".exe";
    EXPECT_TRUE(CopyFileA(source.c_str(), copy.c_str(), FALSE)) << source;
    return copy;
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.rfind('\\') + 1);
}

class DllPlant : public ::testing::Test
{
protected:
    DllPlant()
        : install(scratch / "Lumi"),
          copy(InstallUninstaller(scratch / "setup", UniqueName("LvPlant"), "1.0", UniqueName("LvPlantCo"))),
          uninstaller(CopyBeside(copy.exe, scratch / "setup", "lvplant")),
          plainLoader(CopyBeside(ToolPath("plainloader"), scratch / "setup", "plainloader")),
          uninstallerOrder(BaseName(uninstaller)),
          loaderOrder(BaseName(plainLoader))
    {
        const std::string planted = TestBinDir() + "\\plant\\" + kPlantedName + ".dll";
        const std::string beside = scratch / "setup" + "\\" + kPlantedName + ".dll";
        EXPECT_TRUE(CopyFileA(planted.c_str(), beside.c_str(), FALSE)) << planted;
    }

    ScratchDir scratch{"plant"};
    std::string install;
    UninstallerCopy copy;
    std::string uninstaller;
    std::string plainLoader;
    NativeFirst uninstallerOrder;
    NativeFirst loaderOrder;
};

TEST_F(DllPlant, PlantedDllLoadsOnlyWithoutTheHardening)
{
    enum Drive { kWait, kAnswerOk };
    struct Case
    {
        const char* name;
        bool uninstaller;       // else the control
        std::string args;
        Drive drive;
        DWORD exitCode;
        bool loads;
    } cases[] = {
        {"control: plain loader creates a window", false, "", kWait, 0, true},
        {"quiet run over an installation", true, "/Q /W\"" + install + "\"", kWait, 0, false},
        {"message 125 shown and answered", true, "", kAnswerOk, 87, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDirs(install);
        WriteTextFile(install + "\\A.TXT", "a");
        WriteTextFile(install + "\\RVRUN.EXE", "");
        const std::string marker = scratch / (UniqueName("marker") + ".txt");
        ScopedEnv markerEnv("LV_PLANT_MARKER", marker);
        DWORD code = STILL_ACTIVE;
        if (c.uninstaller) {
            UninstallerRun run(uninstaller, c.args);
            if (c.drive == kAnswerOk) {
                DialogInfo box = run.Next();
                EXPECT_EQ("No directory specified.", box.MessageText()) << c.name;
                run.Answer(box, IDOK);
            }
            code = run.Finish();
        } else {
            Process control(plainLoader, "");
            ASSERT_TRUE(control.Started()) << c.name;
            EXPECT_TRUE(control.Wait(30000)) << c.name;
            code = control.ExitCode();
        }
        EXPECT_EQ(c.exitCode, code) << c.name;
        EXPECT_EQ(c.loads, FileExists(marker)) << c.name << (FileExists(marker) ? ": loaded into " +
                                                                 ReadTextFile(marker) : ": never loaded");
    }
}

} // namespace
