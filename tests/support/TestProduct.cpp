#include "TestProduct.h"
#include "RegistrySupport.h"
#include "util/Log.h"

#include <gtest/gtest.h>

namespace lvtest {

TestProduct::TestProduct(const char* tag, const char* version, const char* tree)
    : scratch(tag), install(scratch / tree), name(UniqueName("LvProd")), company(UniqueName("LvCo")),
      version(version)
{
    MakeDirs(install);
    copy = InstallUninstaller(scratch / "setup", name, version, company);
}

TestProduct::~TestProduct()
{
    DeleteRegTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + company);
    DeleteRegTree(HKEY_LOCAL_MACHINE, ProductEntry());
}

std::string TestProduct::ProductSettings() const
{
    return lvtest::SettingsKey(company, name, version);
}

std::string TestProduct::ProductEntry() const
{
    return UninstallKey(name, version);
}

void InProcessRun::Product(const std::string& name, const std::string& version, const std::string& company)
{
    Settings().name = Wide(name);
    Settings().version = Wide(version);
    Settings().company = Wide(company);
}

int InProcessRun::Run(const std::string& tree, const std::string& log, std::unique_ptr<CDoor> door)
{
    app.SetInstallDir(tree.c_str());
    if (door)
        app.UseDoor(std::move(door));
    if (!LogOpen(log.c_str(), TRUE)) {
        ADD_FAILURE() << "the log " << log << " did not open";
        return -1;
    }
    app.RunRemoval();
    LogClose();
    return app.m_nExitCode;
}

} // namespace lvtest
