// The bar as the program sets it, read in the process: the control clamps
// what it is sent to its range, so only a share's end shows a bar that ran on.
#include <gtest/gtest.h>

#include "Win32Test.h"
#include "app/UninstallApp.h"
#include "removal/ProgressDlg.h"
#include "resource.h"

#include <commctrl.h>

#include <memory>
#include <string>

namespace {

// The interval after which a walk's turn moves the bar, with room to spare.
const DWORD kTurnMs = 150;

int BarPosition(CProgressDlg& dialog)
{
    return static_cast<int>(::SendMessageA(::GetDlgItem(dialog.m_hWnd, IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0));
}

// Once the count is known, a first pass part of the way through its tree
// shows part of its share: neither its start nor its end.
TEST(ProgressBar, APassPartOfTheWayThroughIsInsideItsShare)
{
    CUninstallApp app;
    lvtest::ScratchDir scratch("barmid");
    const std::string tree = scratch / "Lumi";
    lvtest::MakeDirs(tree);
    for (int i = 0; i < 200; ++i)
        lvtest::WriteTextFile(tree + "\\F" + std::to_string(i) + ".TXT", "x");

    CProgressDlg next;
    ASSERT_TRUE(next.Create(IDD_PROGRESS, nullptr));
    next.BeginStep(ProgressStep::Registration, L"");
    const int nextStart = BarPosition(next);

    CProgressDlg pass;
    ASSERT_TRUE(pass.Create(IDD_PROGRESS, nullptr));
    pass.BeginStep(ProgressStep::FirstPass, lvtest::Wide(tree));
    // Each turn walks one entry of 202; the count runs beside the walk.
    int turns = 0;
    while (BarPosition(pass) == 0 && turns < 150) {
        Sleep(kTurnMs);
        pass.KeepAnswering();
        ++turns;
    }
    const int position = BarPosition(pass);
    EXPECT_LT(0, position) << "after " << turns << " turns";
    EXPECT_GT(nextStart, position) << "after " << turns << " turns";
    pass.DestroyWindow();
    next.DestroyWindow();
}

// A first pass that walks more entries than its count found (entries made
// while it walks) ends at the end of its share, where the next step begins,
// and not past it.
TEST(ProgressBar, APassThatWalksMoreThanItCountedStaysInItsShare)
{
    CUninstallApp app;
    lvtest::ScratchDir scratch("bar");
    const std::string tree = scratch / "Lumi";
    lvtest::MakeDirs(tree);
    for (const char* name : {"\\A.TXT", "\\B.TXT", "\\C.TXT"})
        lvtest::WriteTextFile(tree + name, "x");

    CProgressDlg next;
    ASSERT_TRUE(next.Create(IDD_PROGRESS, nullptr));
    next.BeginStep(ProgressStep::Registration, L"");
    const int nextStart = BarPosition(next);
    ASSERT_GT(nextStart, 0);

    CProgressDlg pass;
    ASSERT_TRUE(pass.Create(IDD_PROGRESS, nullptr));
    pass.BeginStep(ProgressStep::FirstPass, lvtest::Wide(tree));
    ASSERT_EQ(0, BarPosition(pass));
    // The tree holds 5 entries ("." and ".." included); the walk meets 40.
    // The count runs beside the walk: turns go on until it shows.
    int turns = 0;
    for (int walked = 0; walked < 40 || (BarPosition(pass) == 0 && turns < 400); ++walked, ++turns) {
        Sleep(kTurnMs);
        pass.KeepAnswering();
    }
    EXPECT_EQ(nextStart, BarPosition(pass)) << "after " << turns << " turns";
    pass.DestroyWindow();
    next.DestroyWindow();
}

} // namespace
