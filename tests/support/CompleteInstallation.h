// A complete installation of the product beside things that are not its own:
// the tree, the registrations, two shared DLL references (one keeping other
// users, one at its last reference), and program groups held by the test
// Program Manager. Everything is put back on destruction.
#pragma once

#include "ProgmanSupport.h"
#include "RegistrySupport.h"
#include "SharedSupport.h"

#include <memory>

namespace lvtest {

class CompleteInstallation
{
public:
    // inTree: the uninstaller in the tree beside its RVREG.INI, as an installed
    // product keeps it; otherwise in a folder of its own beside the tree.
    explicit CompleteInstallation(const char* tag, bool inTree = false);
    ~CompleteInstallation();
    CompleteInstallation(const CompleteInstallation&) = delete;
    CompleteInstallation& operator=(const CompleteInstallation&) = delete;

    std::string DirSwitch() const { return "/W\"" + install + "\""; }
    PmServer& Progman() { return *m_progman; }

    // Nothing of the product is left and nothing else was touched. With
    // lastDllDeleted clear, the DLL at its last reference stays with its count.
    // earlierConversations: Program Manager conversations before the run's
    // own, by a preview, which sends no command.
    void ExpectRemoved(bool lastDllDeleted, size_t earlierConversations = 0);
    // Everything a run may change, as text: the files around the tree with
    // their attributes, the shared DLLs, every registry key of the product and
    // its neighbours, and the Program Manager's groups.
    std::string Snapshot();
    // The Program Manager conversations so far.
    size_t Conversations();

    std::string install;        // the tree "/W" names
    std::string neighbour;      // a file beside the tree
    std::string name, company, version;
    std::string keptDll, lastDll;
    UninstallerCopy copy;

private:
    FixedKeysLock m_lock;
    ScratchDir m_scratch;
    std::string m_settings, m_sibling, m_entry;
    std::unique_ptr<SharedFileGuard> m_keptGuard, m_lastGuard;
    std::unique_ptr<PmServer> m_progman;
    std::string m_notepad, m_viewer, m_clock;
};

} // namespace lvtest
