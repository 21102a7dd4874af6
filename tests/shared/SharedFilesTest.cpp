#include <gtest/gtest.h>

#include "FilesSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"
#include "StepRun.h"
#include "door/Door.h"
#include "shared/SharedFiles.h"
#include "util/Log.h"
#include "resource.h"

#include <memory>

using namespace lvtest;

namespace {

// The caption tells the answerer which dialog a reply is meant for; the question and the message
// boxes have different ones.
const char kQuestion[] = "Delete File?";
const char kTitle[] = "Remove Lumivell Deluxe";

using Reply = DialogAnswerer::Answer;
// Delete is the dialog's IDOK and Do Not Delete its IDCANCEL. The three replies after these two
// also carry IDCANCEL but reach the dialog by a key or by the close box, so they check that each
// of those ways out keeps the file.
const Reply kDelete = { kQuestion, IDOK };
const Reply kDoNotDelete = { kQuestion, IDCANCEL };
const Reply kEscape = { kQuestion, IDCANCEL, VK_ESCAPE };
const Reply kEnter = { kQuestion, IDCANCEL, VK_RETURN };
const Reply kCloseBox = { kQuestion, IDCANCEL, 0, true };
const Reply kMessageOk = { kTitle, IDOK };

// The bytes are the same for each type, so a REG_DWORD and a REG_BINARY row with equal counts
// differ in the type alone.
RegValue Count(DWORD type, DWORD count)
{
    RegValue value;
    value.present = true;
    value.type = type;
    value.data = CountBytes(count);
    return value;
}

// Takes the bytes exactly as given, for values that are no valid count: a wrong length, text, or
// another byte order.
RegValue Raw(DWORD type, std::vector<BYTE> data)
{
    RegValue value;
    value.present = true;
    value.type = type;
    value.data = std::move(data);
    return value;
}

// Stands for an absent value, both as a state to seed and as a result to expect.
const RegValue kNoValue;

// Turns type and bytes into text, so that one comparison covers both and a failure prints them
// readably. Raw(REG_SZ, { '1', 0 }) becomes "type 1 bytes 49 0", which no REG_BINARY value can
// match even with the same bytes.
std::string Describe(const RegValue& value)
{
    if (!value.present)
        return "(no value)";
    std::string text = "type " + std::to_string(value.type) + " bytes";
    for (BYTE b : value.data)
        text += " " + std::to_string(b);
    return text;
}

// Both shared files of the real system directory, as the product would
// have left them; whatever was there before is put back afterwards.
class SharedFiles : public ::testing::Test
{
protected:
    SharedFiles()
        : m_first(SystemDir() + "\\" + g_sharedDlls[0]), m_second(SystemDir() + "\\" + g_sharedDlls[1]),
          m_guardFirst(m_first), m_guardSecond(m_second)
    {
        // The product is installed: its uninstall entry is there.
        const std::string name = UniqueName("LvShared");
        m_step.run.settings.name = Wide(name);
        m_step.run.settings.version = L"1.0";
        m_entry = UninstallKey(name, "1.0");
        SetRegString(HKEY_LOCAL_MACHINE, m_entry, "DisplayName", "Lumivell Deluxe");
    }
    ~SharedFiles() override
    {
        AllowAllAccess(HKEY_LOCAL_MACHINE, m_entry);
        DeleteRegTree(HKEY_LOCAL_MACHINE, m_entry);
    }

    // Sets up a file together with its count. Passing kNoValue must also clear a value left by an
    // earlier row, as the "missing value" row relies on; the file itself is written in either
    // case.
    void Seed(const std::string& path, const RegValue& count)
    {
        WriteTextFile(path, "shared library stand-in");
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, path, count);
    }

    // A fresh uninstall entry: no reference recorded as given back yet.
    void FreshEntry()
    {
        // Rows of a table reuse one path. A record left by the row before would make the next
        // release leave its count alone.
        DeleteRegTree(HKEY_LOCAL_MACHINE, m_entry);
        SetRegString(HKEY_LOCAL_MACHINE, m_entry, "DisplayName", "Lumivell Deluxe");
    }

    RegValue CountOf(const std::string& path)
    {
        return ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, path);
    }

    std::string m_first, m_second;
    SharedFileGuard m_guardFirst, m_guardSecond;
    StepRun m_step{kTitle};
    std::string m_entry;
};

// One seeded state and what a release must make of it. The result is the new count after a
// lowering, the count found when the question was asked, and 0 when the value is no usable count.
struct CountCase
{
    const char* row;
    RegValue before;
    const Reply* answer;        // null: no question may be asked
    DWORD result;
    RegValue after;
    bool fileStays;
};

TEST_F(SharedFiles, ReleaseOneFileByItsCount)
{
    const CountCase cases[] = {
        { "REG_DWORD 5", Count(REG_DWORD, 5), nullptr, 4, Count(REG_DWORD, 4), true },
        { "REG_BINARY 2", Count(REG_BINARY, 2), nullptr, 1, Count(REG_BINARY, 1), true },
        { "top bit set", Count(REG_DWORD, 0x80000001), nullptr, 0x80000000, Count(REG_DWORD, 0x80000000), true },
        { "REG_DWORD 1, Delete", Count(REG_DWORD, 1), &kDelete, 1, kNoValue, false },
        { "REG_BINARY 1, Delete", Count(REG_BINARY, 1), &kDelete, 1, kNoValue, false },
        { "REG_DWORD 0, Delete", Count(REG_DWORD, 0), &kDelete, 0, kNoValue, false },
        { "REG_DWORD 1, Do Not Delete", Count(REG_DWORD, 1), &kDoNotDelete, 1, Count(REG_DWORD, 1), true },
        { "REG_BINARY 0, Do Not Delete", Count(REG_BINARY, 0), &kDoNotDelete, 0, Count(REG_BINARY, 0), true },
        { "REG_DWORD 1, Escape", Count(REG_DWORD, 1), &kEscape, 1, Count(REG_DWORD, 1), true },
        { "REG_DWORD 1, Enter", Count(REG_DWORD, 1), &kEnter, 1, Count(REG_DWORD, 1), true },
        { "REG_BINARY 1, close box", Count(REG_BINARY, 1), &kCloseBox, 1, Count(REG_BINARY, 1), true },
        { "text \"1\"", Raw(REG_SZ, { '1', 0 }), nullptr, 0, Raw(REG_SZ, { '1', 0 }), true },
        { "text of 4 bytes", Raw(REG_SZ, { '1', '2', '3', 0 }), nullptr, 0, Raw(REG_SZ, { '1', '2', '3', 0 }), true },
        { "3-byte binary", Raw(REG_BINARY, { 1, 0, 0 }), nullptr, 0, Raw(REG_BINARY, { 1, 0, 0 }), true },
        { "5-byte binary", Raw(REG_BINARY, { 2, 0, 0, 0, 0 }), nullptr, 0, Raw(REG_BINARY, { 2, 0, 0, 0, 0 }), true },
        { "big-endian dword 2", Raw(REG_DWORD_BIG_ENDIAN, { 0, 0, 0, 2 }), nullptr, 0, Raw(REG_DWORD_BIG_ENDIAN, { 0, 0, 0, 2 }), true },
        { "missing value", kNoValue, nullptr, 0, kNoValue, true },
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.row);
        FreshEntry();
        Seed(m_first, c.before);
        // With no answer expected, a question that opens anyway is still
        // answered (Do Not Delete) so that the row fails instead of hanging.
        DialogAnswerer answerer({ c.answer ? *c.answer : kDoNotDelete });
        DWORD result = ReleaseSharedFile(m_step.run, m_first.c_str());
        std::vector<DialogInfo> seen = answerer.Seen();

        EXPECT_EQ(c.result, result) << c.row;
        ASSERT_EQ(c.answer ? 1u : 0u, seen.size()) << c.row << ": questions asked";
        if (c.answer) {
            EXPECT_EQ(m_first, seen[0].Text(IDC_FILENAME)) << c.row;
        }
        EXPECT_EQ(Describe(c.after), Describe(CountOf(m_first))) << c.row;
        EXPECT_EQ(c.fileStays, FileExists(m_first)) << c.row;
    }
}

TEST_F(SharedFiles, QuestionShowsFullPathWithFocusOnDoNotDelete)
{
    Seed(m_first, Count(REG_DWORD, 1));
    DialogAnswerer answerer({ kDoNotDelete });
    ReleaseSharedFile(m_step.run, m_first.c_str());
    std::vector<DialogInfo> seen = answerer.Seen();
    ASSERT_EQ(1u, seen.size());
    const DialogInfo& q = seen[0];

    EXPECT_EQ("Delete File?", q.caption);
    struct Expected { int id; const char* className; std::string text; };
    const Expected controls[] = {
        { 0xFFFF, "Static", "File:" },
        { IDC_FILENAME, "Static", m_first },
        { 0xFFFF, "Static", "This file may be used by other applications. Deleting it will cause those "
                            "applications to stop working. It will cause no harm to leave this file on your system." },
        { 0xFFFF, "Static", "Click Do Not Delete to leave this file on your system.\nClick Delete to delete this file." },
        { IDCANCEL, "Button", "Do &Not Delete" },
        { IDOK, "Button", "Delete" },
    };
    ASSERT_EQ(sizeof controls / sizeof controls[0], q.controls.size());
    for (size_t i = 0; i < q.controls.size(); ++i) {
        const DialogInfo::Control& got = q.controls[i];
        EXPECT_EQ(controls[i].id, got.id) << "control " << i;
        EXPECT_STRCASEEQ(controls[i].className, got.className.c_str()) << "control " << i;
        EXPECT_EQ(controls[i].text, got.text) << "control " << i;
    }
    EXPECT_EQ(IDCANCEL, q.focusId) << "the control with the focus when the question opens";
    EXPECT_EQ(IDCANCEL, q.defaultId);
    EXPECT_EQ(BS_DEFPUSHBUTTON, q.Find(IDCANCEL)->style & 0xF);

    // No owner here: centred on the work area.
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((work.left + work.right) / 2, (q.rect.left + q.rect.right) / 2, 1);
    EXPECT_NEAR((work.top + work.bottom) / 2, (q.rect.top + q.rect.bottom) / 2, 1);
}

TEST_F(SharedFiles, QuietRunAsksNothingAndKeepsTheFile)
{
    Seed(m_first, Count(REG_DWORD, 1));
    Seed(m_second, Count(REG_BINARY, 3));
    m_step.run.settings.quiet = 1;
    DialogAnswerer answerer({ kDelete });
    EXPECT_EQ(1, ReleaseSharedFiles(m_step.run));
    EXPECT_EQ(0u, answerer.Seen().size());
    EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(m_first)));
    EXPECT_TRUE(FileExists(m_first));
    EXPECT_EQ(Describe(Count(REG_BINARY, 2)), Describe(CountOf(m_second)));
}

// The reference given back is recorded in the uninstall entry before its
// count is lowered: a run over the same entry (an earlier removal that
// stopped after this step) lowers nothing again. A preview records nothing;
// the last reference needs no record (it is given back by deleting).
TEST_F(SharedFiles, AReferenceIsGivenBackOnce)
{
    const std::string firstRecord = std::string("ReleasedSharedDLL ") + g_sharedDlls[0];
    const std::string secondRecord = std::string("ReleasedSharedDLL ") + g_sharedDlls[1];
    Seed(m_first, Count(REG_DWORD, 1));
    Seed(m_second, Count(REG_BINARY, 3));
    m_step.run.settings.quiet = 1;

    m_step.UseDoor(std::unique_ptr<CDoor>(new CPreviewDoor()));
    EXPECT_EQ(1, ReleaseSharedFiles(m_step.run));
    EXPECT_EQ(Describe(Count(REG_BINARY, 3)), Describe(CountOf(m_second))) << "preview";
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, m_entry, secondRecord)) << "preview";

    m_step.UseDoor(std::unique_ptr<CDoor>(new CRealDoor()));
    for (int run = 1; run <= 3; ++run) {
        EXPECT_EQ(1, ReleaseSharedFiles(m_step.run)) << "run " << run;
        EXPECT_EQ(Describe(Count(REG_BINARY, 2)), Describe(CountOf(m_second))) << "run " << run;
        EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(m_first))) << "run " << run;
        EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, m_entry, secondRecord)) << "run " << run;
        EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, m_entry, firstRecord)) << "run " << run;
    }
}

// The record that the reference was given back is written before the count
// is lowered: a run that ends between the two keeps a reference, and never
// leaves a lowered count that a later run would lower again.
TEST_F(SharedFiles, TheRecordIsWrittenBeforeTheCountIsLowered)
{
    Seed(m_second, Count(REG_DWORD, 3));
    m_step.run.settings.quiet = 1;
    ScratchDir scratch("shorder");
    const std::string log = scratch / "run.log";
    ASSERT_TRUE(LogOpen(log.c_str()));
    EXPECT_EQ(1, ReleaseSharedFiles(m_step.run));
    LogClose();
    EXPECT_EQ(Describe(Count(REG_DWORD, 2)), Describe(CountOf(m_second)));
    const std::string text = ReadTextFile(log);
    const size_t record = text.find(std::string("\\ReleasedSharedDLL ") + g_sharedDlls[1] + " to 1: the record");
    const size_t lowered = text.find(m_second + " from 3 to 2");
    ASSERT_NE(std::string::npos, record) << text;
    ASSERT_NE(std::string::npos, lowered) << text;
    EXPECT_LT(record, lowered) << text;
}

TEST_F(SharedFiles, BothFilesAreAskedAboutIndependently)
{
    Seed(m_first, Count(REG_DWORD, 1));
    Seed(m_second, Count(REG_BINARY, 0));
    DialogAnswerer answerer({ kDoNotDelete, kDelete });
    EXPECT_EQ(1, ReleaseSharedFiles(m_step.run));
    std::vector<DialogInfo> seen = answerer.Seen();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(m_first, seen[0].Text(IDC_FILENAME));
    EXPECT_EQ(m_second, seen[1].Text(IDC_FILENAME));
    EXPECT_TRUE(FileExists(m_first));
    EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(m_first)));
    EXPECT_FALSE(FileExists(m_second));
    EXPECT_FALSE(CountOf(m_second).present);
}

TEST_F(SharedFiles, MissingFirstValueStillReleasesTheSecond)
{
    Seed(m_first, kNoValue);
    Seed(m_second, Count(REG_DWORD, 7));
    DialogAnswerer answerer({ kDoNotDelete });
    EXPECT_EQ(1, ReleaseSharedFiles(m_step.run));
    EXPECT_EQ(0u, answerer.Seen().size());
    EXPECT_FALSE(CountOf(m_first).present);
    EXPECT_EQ(Describe(Count(REG_DWORD, 6)), Describe(CountOf(m_second)));
}

TEST_F(SharedFiles, AlreadyGoneFileCountsAsDeleted)
{
    Seed(m_first, Count(REG_DWORD, 1));
    DeleteFileA(m_first.c_str());
    DialogAnswerer answerer({ kDelete, kMessageOk });
    EXPECT_EQ(1u, ReleaseSharedFile(m_step.run, m_first.c_str()));
    std::vector<DialogInfo> seen = answerer.Seen();
    ASSERT_EQ(1u, seen.size()) << "no message for a file that is already gone";
    EXPECT_FALSE(CountOf(m_first).present);
}

// The file goes before its count: one that cannot be removed keeps a count
// that says it is in use. The message names it and the run goes on.
TEST_F(SharedFiles, FileInUseAfterDeleteKeepsItsCountAndTheRunGoesOn)
{
    Seed(m_first, Count(REG_DWORD, 1));
    Seed(m_second, Count(REG_DWORD, 1));
    HANDLE held = CreateFileA(m_first.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::vector<DialogInfo> seen;
    {
        DialogAnswerer answerer({ kDelete, kMessageOk, kDelete });
        EXPECT_EQ(1, ReleaseSharedFiles(m_step.run));
        seen = answerer.Seen();
    }
    CloseHandle(held);

    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(m_first, seen[0].Text(IDC_FILENAME));
    EXPECT_EQ(kTitle, seen[1].caption);
    EXPECT_EQ("Could not remove the file\n" + m_first +
                  ".\n\nSome Lumivell files may still be in use. Try restarting Windows and running the "
                  "Lumivell uninstall program again.",
              seen[1].MessageText());
    EXPECT_TRUE(seen[1].Has(0x440)) << "the exclamation icon";
    EXPECT_EQ(m_second, seen[2].Text(IDC_FILENAME));

    EXPECT_TRUE(FileExists(m_first));
    EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(m_first)));
    EXPECT_FALSE(FileExists(m_second));
    EXPECT_FALSE(CountOf(m_second).present);
}

// A second run, or one after a removal that got past this step, finds no
// uninstall entry: the counts are not the product's to lower again.
TEST_F(SharedFiles, ReferencesAreKeptOnceTheUninstallEntryIsGoneOrLocked)
{
    const struct
    {
        const char* row;
        bool locked;        // the entry is there but does not open; else it is gone
        const char* why;
    } cases[] = {
        {"entry gone", false, " is gone, so they were given back already or never taken"},
        {"entry locked", true, " does not open, so this run cannot remove it"},
    };
    ScratchDir scratch("shlog");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        AllowAllAccess(HKEY_LOCAL_MACHINE, m_entry);
        DeleteRegTree(HKEY_LOCAL_MACHINE, m_entry);
        if (c.locked) {
            CreateRegKey(HKEY_LOCAL_MACHINE, m_entry);
            if (!DenyAllAccess(HKEY_LOCAL_MACHINE, m_entry))
                GTEST_SKIP() << "the registry here does not honour an empty access list on a key";
        }
        Seed(m_first, Count(REG_DWORD, 3));
        Seed(m_second, Count(REG_DWORD, 1));
        m_step.run.outcome.productFound = 0;
        const std::string log = scratch / (std::string(c.locked ? "locked" : "gone") + ".log");
        ASSERT_TRUE(LogOpen(log.c_str()));
        std::vector<DialogInfo> seen;
        {
            DialogAnswerer answerer({kDelete});
            EXPECT_EQ(1, ReleaseSharedFiles(m_step.run)) << c.row;
            seen = answerer.Seen();
        }
        LogClose();
        EXPECT_EQ(0u, seen.size()) << c.row << ": questions asked";
        EXPECT_EQ(Describe(Count(REG_DWORD, 3)), Describe(CountOf(m_first))) << c.row;
        EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(m_second))) << c.row;
        EXPECT_TRUE(FileExists(m_second)) << c.row;
        EXPECT_EQ(c.locked ? 1 : 0, m_step.run.outcome.productFound) << c.row << ": an entry that is there is a trace";
        const std::string text = ReadTextFile(log);
        EXPECT_NE(std::string::npos,
                  text.find("shared files: references kept: the uninstall entry HKEY_LOCAL_MACHINE\\" + m_entry + c.why))
            << c.row << "\n" << text;
    }
}

// On 64-bit Windows an installer may have counted a 32-bit program's shared
// file under its real location (SysWOW64). That name is looked at only
// where the system directory's name has no value, and the value found is
// the one lowered, asked about and deleted.
TEST_F(SharedFiles, CountUnderTheRealLocationWhereTheSystemNameHasNone)
{
    ScratchDir realDir("shreal");
    const std::string real = realDir / g_sharedDlls[0];
    SharedFileGuard realGuard(real);
    const struct
    {
        const char* row;
        RegValue systemBefore, realBefore;
        const Reply* answer;    // null: no question may be asked
        DWORD result;
        RegValue systemAfter, realAfter;
        bool realFileStays;
    } cases[] = {
        {"system name absent: the real one lowered", kNoValue, Count(REG_DWORD, 3), nullptr, 2, kNoValue,
         Count(REG_DWORD, 2), true},
        {"system name counted: the real one untouched", Count(REG_BINARY, 5), Count(REG_DWORD, 3), nullptr, 4,
         Count(REG_BINARY, 4), Count(REG_DWORD, 3), true},
        {"system name holds text: no count, the real one untouched", Raw(REG_SZ, {'2', 0}), Count(REG_DWORD, 3),
         nullptr, 0, Raw(REG_SZ, {'2', 0}), Count(REG_DWORD, 3), true},
        {"last reference under the real name, Delete", kNoValue, Count(REG_DWORD, 1), &kDelete, 1, kNoValue,
         kNoValue, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        FreshEntry();
        Seed(m_first, c.systemBefore);
        Seed(real, c.realBefore);
        DialogAnswerer answerer({c.answer ? *c.answer : kDoNotDelete});
        DWORD result = ReleaseSharedFile(m_step.run, m_first.c_str(), real.c_str());
        std::vector<DialogInfo> seen = answerer.Seen();

        EXPECT_EQ(c.result, result) << c.row;
        ASSERT_EQ(c.answer ? 1u : 0u, seen.size()) << c.row << ": questions asked";
        if (c.answer) {
            EXPECT_EQ(real, seen[0].Text(IDC_FILENAME)) << c.row << ": the question names the file counted";
        }
        EXPECT_EQ(Describe(c.systemAfter), Describe(CountOf(m_first))) << c.row;
        EXPECT_EQ(Describe(c.realAfter), Describe(CountOf(real))) << c.row;
        EXPECT_EQ(c.realFileStays, FileExists(real)) << c.row;
        EXPECT_TRUE(FileExists(m_first)) << c.row;
    }
}

// ---- A shared file that is a link -------------------------------------------

// Puts one SharedDLLs value back as it was.
struct ValueRestorer
{
    // Reads the value while the object is being built, so it must be created before the test
    // writes to that name. An absent value is saved as absent and written back that way.
    explicit ValueRestorer(const std::string& name)
        : name(name), saved(ReadRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, name)) {}
    ~ValueRestorer() { WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, name, saved); }
    std::string name;
    RegValue saved;
};

// "Delete File?" answered Delete for a shared file that is a link to
// another vendor's file: the file it leads to stays whole. Windows removes
// the link itself and then its count; under Wine the handle the check opens
// is the target's, so the link is refused and stays with its count, and the
// message says the file could not be removed.
TEST_F(SharedFiles, LinkToAFileOutsideLeavesThatFile)
{
    ScratchDir scratch("shlink");
    const std::string target = scratch / "VENDOR.DLL";
    MakeDirs(scratch / "SYSTEM");
    const std::string link = scratch / (std::string("SYSTEM\\") + g_sharedDlls[1]);
    WriteTextFile(target, "another vendor's library");
    if (!MakeUnixLink(link, target))
        GTEST_SKIP() << "no link could be made here";
    ValueRestorer restorer(link);
    WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, link, Count(REG_DWORD, 1));
    const std::string logPath = scratch / "run.log";
    ASSERT_TRUE(LogOpen(logPath.c_str()));
    std::vector<DialogInfo> seen;
    {
        DialogAnswerer answerer({kDelete, kMessageOk});
        EXPECT_EQ(1u, ReleaseSharedFile(m_step.run, link.c_str()));
        seen = answerer.Seen();
    }
    LogClose();
    const std::string log = ReadTextFile(logPath);

    EXPECT_EQ("another vendor's library", ReadTextFile(target)) << log;
    ASSERT_LE(1u, seen.size());
    EXPECT_EQ(link, seen[0].Text(IDC_FILENAME));
    EXPECT_EQ(std::string::npos, log.find("Deleted shared file")) << log;
    if (FileExists(link)) {
        ASSERT_EQ(2u, seen.size()) << log;
        EXPECT_EQ("Could not remove the file\n" + link +
                      ".\n\nSome Lumivell files may still be in use. Try restarting Windows and running the "
                      "Lumivell uninstall program again.",
                  seen[1].MessageText());
        EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(link))) << "the count of a file that stays";
        EXPECT_NE(std::string::npos, log.find("Refused to delete shared file " + link + ": it opens as ")) << log;
    } else {
        EXPECT_EQ(1u, seen.size()) << log;
        EXPECT_FALSE(CountOf(link).present);
    }
}

// ---- An unreadable system directory ------------------------------------------

enum class SystemDirFault { Fails, TooLong };
// The replacement function has to keep the Win32 signature, which leaves no room for a parameter
// of the test's own; the fault and the real directory reach it through these globals.
SystemDirFault g_fault;
std::string g_realSystemDir;

// Imitates the two ways the real call reports failure: 0, or a length larger than the buffer. For
// a buffer of 260 bytes the second way returns 300.
UINT WINAPI FaultyGetSystemDirectoryA(LPSTR buffer, UINT size)
{
    if (g_fault == SystemDirFault::Fails) {
        // A size of 0 leaves no byte to write the terminator to.
        if (size)
            buffer[0] = '\0';
        return 0;
    }
    // A directory that does not fit. The buffer holds the real directory,
    // so code that trusted it regardless would reach the real files.
    lstrcpynA(buffer, g_realSystemDir.c_str(), size);
    return size + 40;
}

TEST_F(SharedFiles, UnreadableSystemDirectorySkipsTheSharedFiles)
{
    ScratchDir cwd("shcwd");
    g_realSystemDir = SystemDir();
    const struct { const char* row; SystemDirFault fault; } cases[] = {
        { "GetSystemDirectoryA returns 0", SystemDirFault::Fails },
        { "GetSystemDirectoryA returns more than the buffer", SystemDirFault::TooLong },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Files and counts a path relative to the current directory, or one
        // built on the real directory regardless, would reach.
        const std::string relative = g_sharedDlls[0];
        ValueRestorer relativeCount(relative);
        Seed(m_first, Count(REG_DWORD, 1));
        Seed(m_second, Count(REG_DWORD, 4));
        WriteTextFile(cwd / relative, "not a system file");
        WriteRegValue(HKEY_LOCAL_MACHINE, kSharedDllsPath, relative, Count(REG_DWORD, 1));
        ASSERT_TRUE(SetCurrentDirectoryA(cwd.Path().c_str()));

        std::vector<DialogInfo> seen;
        {
            g_fault = c.fault;
            ImportPatch patch("kernel32.dll", "GetSystemDirectoryA",
                              reinterpret_cast<void*>(&FaultyGetSystemDirectoryA));
            ASSERT_TRUE(patch.Applied()) << c.row;
            DialogAnswerer answerer({ kDelete, kDelete });
            EXPECT_EQ(1, ReleaseSharedFiles(m_step.run)) << c.row;
            seen = answerer.Seen();
        }
        SetCurrentDirectoryA("C:\\");

        EXPECT_EQ(0u, seen.size()) << c.row << ": questions asked";
        EXPECT_TRUE(FileExists(cwd / relative)) << c.row;
        EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(relative))) << c.row;
        EXPECT_EQ(Describe(Count(REG_DWORD, 1)), Describe(CountOf(m_first))) << c.row;
        EXPECT_EQ(Describe(Count(REG_DWORD, 4)), Describe(CountOf(m_second))) << c.row;
    }
}

} // namespace
