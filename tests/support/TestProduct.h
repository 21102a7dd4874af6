// What the end-to-end tests and the in-process run tests set up alike: a
// product of the test's own, and the application run in this process on it.
#pragma once

#include "Win32Test.h"
#include "app/UninstallApp.h"

#include <memory>
#include <string>

namespace lvtest {

// A scratch folder holding the tree (made, empty) and, in a folder beside it,
// a copy of the uninstaller whose RVREG.INI names settings unique to the
// test. The product's settings key and uninstall entry go on destruction,
// whoever made them.
class TestProduct
{
public:
    explicit TestProduct(const char* tag, const char* version = "1.0", const char* tree = "Lumi");
    ~TestProduct();
    TestProduct(const TestProduct&) = delete;
    TestProduct& operator=(const TestProduct&) = delete;

    std::string Dir() const { return "/W\"" + install + "\""; }
    std::string ProductSettings() const;    // the settings key, below HKEY_LOCAL_MACHINE
    std::string ProductEntry() const;       // the uninstall entry, below HKEY_LOCAL_MACHINE

    ScratchDir scratch;
    const std::string install;
    const std::string name, company, version;
    UninstallerCopy copy;
};

// The application object in this process, quiet: the whole chain
// (RunRemoval) on a tree and settings of the test's choosing.
class InProcessRun
{
public:
    InProcessRun() { app.Context().settings.quiet = 1; }

    CRunSettings& Settings() { return app.Context().settings; }
    // The settings RVREG.INI would give.
    void Product(const std::string& name, const std::string& version, const std::string& company);
    // RunRemoval over tree through door (the real one when null), logged to
    // log (appended); the exit code, or -1 when the log did not open.
    int Run(const std::string& tree, const std::string& log, std::unique_ptr<CDoor> door = nullptr);

    CUninstallApp app;
};

} // namespace lvtest
