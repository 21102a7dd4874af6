// The built program's manifest and version resource, read back through
// Win32 as Windows and deployment tools read them.
#include <gtest/gtest.h>

#include "Win32Test.h"

#include <string.h>

#include <string>
#include <vector>

using namespace lvtest;

namespace {

// The version the build gives the program (CMakeLists.txt), as "x.y.z".
const char kBuildVersion[] = LV_BUILD_VERSION;

class ActCtx
{
public:
    explicit ActCtx(const std::string& exe)
    {
        ACTCTXA request = {};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = exe.c_str();
        request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        m_handle = CreateActCtxA(&request);
    }
    ~ActCtx()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ReleaseActCtx(m_handle);
    }
    ActCtx(const ActCtx&) = delete;
    ActCtx& operator=(const ActCtx&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

class DataModule
{
public:
    explicit DataModule(const std::string& exe)
        : m_module(LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~DataModule()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    HMODULE Get() const { return m_module; }

private:
    HMODULE m_module;
};

std::string GuidText(const GUID& id)
{
    char text[40];
    wsprintfA(text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.Data1, id.Data2, id.Data3,
              id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
              id.Data4[7]);
    return text;
}

// The manifest as text: resource 1 of type RT_MANIFEST, the one Windows
// reads when it starts the program.
TEST(ProgramResources, ManifestIsResourceOneAndKeepsTheClassicControls)
{
    DataModule module(UninstallerPath());
    ASSERT_NE(nullptr, module.Get()) << "LoadLibraryExA failed: " << GetLastError();
    HRSRC found = FindResourceA(module.Get(), CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    ASSERT_NE(nullptr, found) << "FindResourceA(1, RT_MANIFEST) failed: " << GetLastError();
    HGLOBAL loaded = LoadResource(module.Get(), found);
    ASSERT_NE(nullptr, loaded);
    const char* data = static_cast<const char*>(LockResource(loaded));
    ASSERT_NE(nullptr, data);
    std::string text(data, SizeofResource(module.Get(), found));
    EXPECT_NE(std::string::npos,
              text.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"))
        << text;
    // A dependency on Common Controls 6 would change how every dialog looks.
    EXPECT_EQ(std::string::npos, text.find("<dependency")) << text;
    EXPECT_EQ(std::string::npos, text.find("Common-Controls")) << text;
}

// The same manifest as the system's own parser understands it.
TEST(ProgramResources, ActivationContextAsksForAdministratorAndNamesEveryWindows)
{
    ActCtx context(UninstallerPath());
    ASSERT_NE(INVALID_HANDLE_VALUE, context.Get()) << "CreateActCtxA failed: " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel;
    memset(&runLevel, 0xCC, sizeof runLevel);
    SIZE_T needed = 0;
    ASSERT_TRUE(QueryActCtxW(0, context.Get(), nullptr, RunlevelInformationInActivationContext, &runLevel,
                             sizeof runLevel, &needed))
        << "QueryActCtxW(RunlevelInformationInActivationContext) failed: " << GetLastError();
    EXPECT_EQ(ACTCTX_RUN_LEVEL_REQUIRE_ADMIN, runLevel.RunLevel);
    EXPECT_EQ(0u, runLevel.UiAccess);

    // Elements of 20 bytes after the count, or (Windows 10 1903 on, and Wine)
    // of 32 bytes with MaxVersionTested, aligned to 8: told apart by the size.
    union
    {
        DWORD count;
        BYTE bytes[1024];
    } compatibility;
    memset(&compatibility, 0xCC, sizeof compatibility);
    ASSERT_TRUE(QueryActCtxW(0, context.Get(), nullptr, CompatibilityInformationInActivationContext,
                             &compatibility, sizeof compatibility, &needed))
        << "QueryActCtxW(CompatibilityInformationInActivationContext) failed: " << GetLastError();
    const DWORD count = compatibility.count;
    ASSERT_LT(count, 16u);
    const SIZE_T offset = needed == 8 + count * 32 ? 8 : 4;
    const SIZE_T elementSize = needed == 8 + count * 32 ? 32 : 20;
    ASSERT_EQ(offset + count * elementSize, needed) << "count " << count;
    std::vector<std::string> ids;
    for (DWORD i = 0; i < count; ++i) {
        COMPATIBILITY_CONTEXT_ELEMENT element;
        memcpy(&element, compatibility.bytes + offset + i * elementSize, sizeof element);
        EXPECT_EQ(ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS, element.Type) << "element " << i;
        ids.push_back(GuidText(element.Id));
    }
    const std::vector<std::string> expected = {
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",     // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",     // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",     // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",     // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",     // 10 and 11
    };
    EXPECT_EQ(expected, ids);

    // Room for the paths that follow the structure.
    union
    {
        ACTIVATION_CONTEXT_DETAILED_INFORMATION info;
        BYTE bytes[4096];
    } detail;
    memset(&detail, 0xCC, sizeof detail);
    ASSERT_TRUE(QueryActCtxW(0, context.Get(), nullptr, ActivationContextDetailedInformation, &detail,
                             sizeof detail, &needed))
        << "QueryActCtxW(ActivationContextDetailedInformation) failed: " << GetLastError();
    EXPECT_EQ(1u, detail.info.ulAssemblyCount) << "the program's own assembly and no dependency";
}

// What file properties and deployment tools show.
TEST(ProgramResources, VersionResourceNamesTheProductAndTheBuildVersion)
{
    const std::string exe = UninstallerPath();
    DWORD ignored = 0xCCCCCCCC;
    DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_NE(0u, size) << "GetFileVersionInfoSizeA failed: " << GetLastError();
    std::vector<char> block(size, '\xCC');
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data())) << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    char fileVersion[64], productVersion[64];
    wsprintfA(fileVersion, "%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS));
    wsprintfA(productVersion, "%u.%u.%u", HIWORD(fixed->dwProductVersionMS),
              LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS));
    EXPECT_STREQ(kBuildVersion, fileVersion);
    EXPECT_STREQ(kBuildVersion, productVersion);
    EXPECT_EQ(0u, LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask) << "no debug or pre-release flag";

    struct Translation
    {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    EXPECT_EQ(0x0409, translation->language);
    EXPECT_EQ(1200, translation->codePage);

    const struct
    {
        const char* name;
        const char* value;
    } rows[] = {
        {"FileDescription", "Lumivell Deluxe uninstaller"},
        {"ProductName", "Lumivell Deluxe"},
        {"CompanyName", "Lumivell Software"},
        {"OriginalFilename", "LVUNINST.EXE"},
        {"InternalName", "LVUNINST.EXE"},
        {"FileVersion", kBuildVersion},
        {"ProductVersion", kBuildVersion},
    };
    for (const auto& row : rows) {
        char path[96];
        wsprintfA(path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                  row.name);
        char* value = nullptr;
        length = 0xCCCC;
        ASSERT_TRUE(VerQueryValueA(block.data(), path, reinterpret_cast<void**>(&value), &length))
            << row.name;
        EXPECT_STREQ(row.value, value) << row.name;
    }
}

} // namespace
