#include "../app/RunContext.h"
#include "ProgramGroups.h"
#include "DdeClient.h"
#include "../util/LineReader.h"
#include "../util/PathOps.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../../res/resource.h"

#include <vector>

namespace {

// The directory an item's command line runs its program from, as compared:
// everything up to its last backslash (arguments included), without it.
CString CommandDirectory(const CString& commandLine)
{
    CString dir;
    SplitPath(commandLine, &dir, nullptr);
    return RemoveTrailingBackslash(dir, 1);
}

// An item of a group's contents line is ours when its program lies directly
// in the installation directory. With no short directory nothing is ours:
// an empty one would match every program named without a directory.
bool IsOurCommand(const CString& commandLine, const CString& shortInstallDir)
{
    return !shortInstallDir.IsEmpty() && CommandDirectory(commandLine).CompareNoCase(shortInstallDir) == 0;
}

// Whether a line of a group's contents is an item of ours; a line that
// cannot be read is not.
bool IsOurItem(const CString& line, const CString& shortInstallDir)
{
    try {
        CString command;
        return GetField(line, command, ',', 1) && IsOurCommand(command, shortInstallDir);
    } catch (const CException&) {
        return false;
    }
}

// DeleteItem names an item only by its name, and deletes the first of that
// name: the names of our items that the group also gives to an item not
// ours (another installation's, or one that cannot be read) can name no
// item of ours. Letter case aside, as the Program Manager matches names.
// The name of a line's item as the Program Manager holds it: a line's last
// field keeps its quotes, a name never has them.
CString Unquoted(const CString& field)
{
    const int length = field.GetLength();
    if (length >= 2 && field[0] == '"' && field[length - 1] == '"')
        return field.Mid(1, length - 2);
    return field;
}

std::vector<CString> SharedItemNames(const CString& contents, const CString& shortInstallDir)
{
    std::vector<CString> ours, shared;
    CString line, name;
    for (int pass = 0; pass < 2; ++pass) {
        int position = 0;
        TakeLine(contents, position, line);         // the group's own line
        while (TakeLine(contents, position, line)) {
            if (!GetField(line, name, ',', 0))
                continue;
            name = Unquoted(name);
            const bool isOurs = IsOurItem(line, shortInstallDir);
            if (pass == 0 && isOurs) {
                ours.push_back(name);
            } else if (pass == 1 && !isOurs) {
                for (const CString& our : ours)
                    if (name.CompareNoCase(our) == 0) {
                        shared.push_back(our);
                        break;
                    }
            }
        }
    }
    return shared;
}

bool IsAmong(const std::vector<CString>& names, const CString& name)
{
    for (const CString& other : names)
        if (name.CompareNoCase(other) == 0)
            return true;
    return false;
}

// Nothing of a group whose contents did not come is deleted unseen; the
// log says it was not looked into, and why.
void LogNotChecked(const CProgmanConversation& progman, LPCSTR groupName, LPCSTR again)
{
    if (progman.LastOutcome() == kDdeRefused)
        LogEvent("Program group %s: not checked%s, the Program Manager did not list its contents", groupName, again);
    else
        LogEvent("Program group %s: not checked%s, the request for its contents was %s", groupName, again,
                 DdeOutcomeText(progman.LastOutcome()));
}

// What stays when a command that changes a group was not acknowledged.
void LogNotDone(const CProgmanConversation& progman, LPCSTR what, const CString& object)
{
    LogEvent("%s %s: %s, it stays", what, static_cast<LPCSTR>(object), DdeOutcomeText(progman.LastOutcome()));
}

} // namespace

void GetStartupGroupName(CString& name)
{
    LoadStringQuietly(IDS_STARTUP, name);
}

int RemoveProgramGroups(CRunContext& run)
{
    CString title, status;
    LoadStringQuietly(run.settings.trialEdition ? IDS_TITLE_TRIAL : IDS_TITLE, title);
    LoadStringQuietly(IDS_REMOVING_GROUP, status);
    run.Progress().SetProgressText(status, title);

    // One conversation for the step. A preview door only lets it read: it
    // starts, disables and tells nothing.
    CProgmanConversation progman(AfxGetInstanceHandle(), run.Door(), run.settings.progmanBounds);
    if (!progman.IsOpen()) {
        AfxMessageBox(IDS_NO_DDE, MB_OK);
        return 0;
    }
    CString productWord;
    LoadStringQuietly(IDS_PRODUCT_WORD, productWord);
    try {
        CString startup;
        GetStartupGroupName(startup);
        CString groups, group;
        if (progman.RequestText(groups, nullptr)) {
            int position = 0;
            while (TakeLine(groups, position, group)) {
                run.Progress().KeepResponsive();
                const bool product = group.Find(productWord) >= 0, isStartup = group.CompareNoCase(startup) == 0;
                if ((product || isStartup) && progman.Stopped()) {
                    // Nothing more is asked of a server that stopped answering.
                    LogEvent("Program group %s: not checked, the Program Manager stopped answering",
                             static_cast<LPCSTR>(group));
                    continue;
                }
                if (product)
                    CleanProgramGroup(run, progman, group, 1);
                if (isStartup)
                    CleanProgramGroup(run, progman, group, 0);
            }
        } else {
            LogEvent("Program groups: not checked, the list of groups was %s",
                     DdeOutcomeText(progman.LastOutcome()));
        }
    } catch (const CException& e) {
        LogEvent("Program groups: %s", static_cast<LPCSTR>(e.What()));
    }
    if (progman.FellShort()) {
        // The log names what stayed; the run does not call it removed.
        LogEvent("Program groups: the Program Manager did not answer all it was asked, or the step went too long "
                 "without an answer: the removal is incomplete");
        run.outcome.incomplete = 1;
        run.outcome.progmanFellShort = 1;
    }
    return 1;
}

void CleanProgramGroup(CRunContext& run, CProgmanConversation& progman, LPCSTR groupName, int allowGroupDelete)
{
    try {
        CString shortInstallDir = run.tree.ShortForm();
        if (shortInstallDir.IsEmpty())
            LogEvent("Program group %s: no short form of %s, no item counts as ours", groupName,
                     static_cast<LPCSTR>(run.tree.Logged()));

        CString contents, line, command, name;
        if (!progman.RequestText(contents, groupName)) {
            LogNotChecked(progman, groupName, "");
            return;
        }
        int allOurs = 1, someOurs = 0;
        int position = 0;
        if (!TakeLine(contents, position, line))
            return;                                 // the group's own line
        while (TakeLine(contents, position, line)) {
            run.Progress().KeepResponsive();
            if (!GetField(line, command, ',', 1))
                continue;
            if (IsOurItem(line, shortInstallDir))
                someOurs = 1;
            else
                allOurs = 0;
        }
        if (!someOurs)
            return;
        run.outcome.productFound = 1;
        if (allOurs && allowGroupDelete) {
            if (!run.Door().ChangeProgramManager(CDoor::kDeleteGroup, groupName,
                                             [&] { return progman.DeleteGroup(groupName); }))
                LogNotDone(progman, "Program group", groupName);
            return;
        }

        // Item by item, from a fresh copy of the contents.
        if (!progman.RequestText(contents, groupName)) {
            LogNotChecked(progman, groupName, " again");
            return;
        }
        if (!run.Door().ChangeProgramManager(CDoor::kSelectGroup, groupName,
                                         [&] { return progman.SelectGroup(groupName); })) {
            LogEvent("Program group %s: its items stay, no conversation was open", groupName);
            return;
        }
        const std::vector<CString> shared = SharedItemNames(contents, shortInstallDir);
        position = 0;
        if (TakeLine(contents, position, line)) {
            while (TakeLine(contents, position, line)) {
                run.Progress().KeepResponsive();
                if (!IsOurItem(line, shortInstallDir) || !GetField(line, name, ',', 0))
                    continue;
                const CString item = name + " of group " + groupName;
                if (IsAmong(shared, name)) {
                    // Ours stays: the run does not call the product removed.
                    LogEvent("Program item %s: left, the group holds another item of that name", (LPCSTR)item);
                    run.outcome.incomplete = 1;
                    continue;
                }
                if (!run.Door().ChangeProgramManager(CDoor::kDeleteItem, item,
                                                 [&] { return progman.DeleteItem(name); }))
                    LogNotDone(progman, "Program item", item);
            }
        }
        progman.EndConversation();
    } catch (const CException& e) {
        LogEvent("Program group %s: %s", groupName, static_cast<LPCSTR>(e.What()));
        // An abandoned group leaves no conversation open for the next one.
        progman.EndConversation();
    }
}
