// What the removal steps share: the tree, the settings, the door, the
// progress window and what the run has come to. The application object makes
// one for its run; a test makes one for the step it tests.
#pragma once

#include "../door/Door.h"
#include "../util/DdeBounds.h"
#include "../util/InstallTree.h"
#include "../util/TreeListing.h"
#include "../util/WidePath.h"

#include <set>
#include <string>

// The progress window as the steps write to it; a run without one shows nothing.
class IRunProgress
{
public:
    virtual ~IRunProgress() = default;
    virtual void SetProgressText(LPCSTR status, LPCSTR item) = 0;
    virtual void SetProgressItem(LPCSTR item) = 0;
    // The first pass's tree, counted by a listing before it: the bar needs no count of its own.
    virtual void SetProgressCount(long entries, long directories) = 0;
    // Per entry of a walk and per turn of a step's loop: lets the windows
    // answer; in the passes each call counts one entry for the bar.
    virtual void KeepResponsive() = 0;
};

// No window: what a step run on its own (a test) writes to. Only the status
// line is logged, as with a window.
class CNoProgress : public IRunProgress
{
public:
    void SetProgressText(LPCSTR status, LPCSTR item) override;
    void SetProgressItem(LPCSTR) override {}
    void SetProgressCount(long, long) override {}
    void KeepResponsive() override {}
};

// What the command line and RVREG.INI asked for, read before the steps run.
struct CRunSettings
{
    // As the file holds them: the keys are named by these.
    std::wstring name, version, company;
    int trialEdition = 0;           // /D
    int noDirectories = 0;          // /N: the tree stays
    // Unattended run: no window at all; every question takes its harmless answer.
    int quiet = 0;
    // /PREVIEW: the whole run through the preview door; /REBOOTOK: what is in
    // use is left to the next restart.
    int preview = 0;
    int rebootOk = 0;
    // How long the Program Manager step waits for answers.
    CDdeBounds progmanBounds;
    // What the uninstaller's own folder was at start-up (unknown when unread).
    CFileIdentity appDirIdentity;
};

// What the run has come to, set by the steps and read by the chain.
struct CRunOutcome
{
    // A failure that does not stop the chain: the run then reports 110 even
    // when every step returned success.
    int incomplete = 0;
    // The Program Manager step fell short: the final pass is not run, so
    // that a later run still has the settings and the tree to finish it.
    int progmanFellShort = 0;
    // Whichever step finds a trace of the product (a change made is one); a
    // run whose steps all looked and found none ends 1605.
    int productFound = 0;
};

// The uninstaller's own file when it runs from the tree: where it was
// started from, where it lies now, and the folder made for it; empty while
// it has not moved.
struct COwnFile
{
    std::wstring home, moved, folder;
};

class CRunContext
{
public:
    explicit CRunContext(CDoor& door) : m_door(&door), m_progress(&m_noProgress) {}
    CRunContext(const CRunContext&) = delete;
    CRunContext& operator=(const CRunContext&) = delete;

    // The one door through which the steps change the machine.
    CDoor& Door() const { return *m_door; }
    void UseDoor(CDoor& door) { m_door = &door; }
    IRunProgress& Progress() const { return *m_progress; }
    void UseProgress(IRunProgress& progress) { m_progress = &progress; }

    CInstallTree tree;              // the /W text, resolved once
    // The tree guard's verdict on the tree, judged once for the whole run.
    CTreeVerdict treeVerdict;
    CRunSettings settings;
    CRunOutcome outcome;
    // The preview's steps run: their messages go to the plan.
    int planning = 0;
    // Directories of the tree (relative, "\SUB") the first pass found
    // holding directories: the final pass walks them at once, since they
    // cannot go before their contents.
    std::set<std::wstring> treeParents;
    // The tree as the running-program check listed it: the first pass reads
    // its directories from here, and lets it go.
    CTreeListing treeListing;
    COwnFile ownFile;

private:
    CDoor* m_door;
    CNoProgress m_noProgress;
    IRunProgress* m_progress;
};
