// The built program's image headers, manifest and version resource, read
// back as the loader, Windows and deployment tools read them.
#include <gtest/gtest.h>

#include "Win32Test.h"

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

using namespace lvtest;

namespace {

// The version the build gives the program (CMakeLists.txt), as "x.y.z".
const char kBuildVersion[] = LV_BUILD_VERSION;

// Owns the activation context the system builds from the manifest inside an executable. The
// constructor never throws or asserts: a failed CreateActCtxA leaves INVALID_HANDLE_VALUE, not
// null, so both the caller and the destructor must compare with that value. Copying is deleted
// because two owners would release one handle twice.
class ActCtx
{
public:
    explicit ActCtx(const std::string& exe)
    {
        ACTCTXA request = {};
        request.cbSize = sizeof request;
        // Optional members of the request count only when their flag is set; without this one
        // lpResourceName would not be taken into account.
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

// Maps the executable as data, so its resources can be read while no code of it runs and none of
// its imports are loaded. A failed load leaves null, which the caller has to check before using
// Get(). Pointers to resources stay good only as long as this object lives.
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

// Writes a GUID in the braced lower-case form that the expected list uses. The text has 38
// characters and a terminator, so 40 bytes are enough. The first two bytes of Data4 form the
// fourth group and the other six the last one: Data4 of a5 fe 00 8d ee e3 d3 f0 ends the text with
// "-a5fe-008deee3d3f0}".
std::string GuidText(const GUID& id)
{
    char text[40];
    wsprintfA(text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.Data1, id.Data2, id.Data3,
              id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
              id.Data4[7]);
    return text;
}

// The program's file as bytes, with the headers the loader reads first.
class ImageFile
{
public:
    explicit ImageFile(const std::string& path) : m_bytes(ReadTextFile(path)) {}

    // Has to hold before any other method is called, because the others follow offsets from the
    // file without checking the headers again. The order matters here too: the size is checked
    // before the DOS header is read, and the NT headers must fit before Nt() and SectionsEnd()
    // read fields from them.
    bool Valid() const
    {
        if (m_bytes.size() < sizeof(IMAGE_DOS_HEADER) || Dos().e_magic != IMAGE_DOS_SIGNATURE)
            return false;
        const size_t nt = static_cast<size_t>(Dos().e_lfanew);
        return nt + sizeof(IMAGE_NT_HEADERS32) <= m_bytes.size() && Nt().Signature == IMAGE_NT_SIGNATURE &&
               SectionsEnd() <= m_bytes.size();
    }
    // Refers straight into m_bytes, so the reference is good only while this object lives. The
    // 32-bit layout is assumed here; the test confirms it through the Magic field.
    const IMAGE_NT_HEADERS32& Nt() const
    {
        return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(m_bytes.data() + Dos().e_lfanew);
    }
    std::vector<IMAGE_SECTION_HEADER> Sections() const
    {
        const auto* first = reinterpret_cast<const IMAGE_SECTION_HEADER*>(m_bytes.data() + SectionsStart());
        return std::vector<IMAGE_SECTION_HEADER>(first, first + Nt().FileHeader.NumberOfSections);
    }
    // The text at a virtual address of the image, empty when no section holds it.
    std::string TextAt(DWORD rva) const
    {
        for (const IMAGE_SECTION_HEADER& section : Sections()) {
            // The range is measured by the raw size, not the virtual one, because only raw data
            // exists in the file. An address in the zero-filled tail of a section therefore counts
            // as not found.
            if (rva < section.VirtualAddress || rva >= section.VirtualAddress + section.SizeOfRawData)
                continue;
            // Turns an address in the loaded image into an offset in the file. With a section at
            // address 0x2000 whose data starts at 0x600 in the file, address 0x2010 gives 0x600 +
            // 0x10 = 0x610.
            const size_t offset = section.PointerToRawData + (rva - section.VirtualAddress);
            if (offset >= m_bytes.size())
                return "";
            // Copies up to the first zero byte. Text that runs to the end of the file still stops,
            // at the terminator that c_str() guarantees.
            return std::string(m_bytes.c_str() + offset);
        }
        return "";
    }
    // The names of the DLLs the import table lists.
    std::vector<std::string> ImportedDlls() const
    {
        std::vector<std::string> names;
        const IMAGE_DATA_DIRECTORY& imports = Nt().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The condition looks at the directory's address, not at the running one: it only skips
        // the loop for an image without imports. The loop ends through the breaks inside, and the
        // directory's Size plays no part.
        for (DWORD rva = imports.VirtualAddress; imports.VirtualAddress; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            IMAGE_IMPORT_DESCRIPTOR descriptor;
            const std::string bytes = Bytes(rva, sizeof descriptor);
            // Bytes() gives either the full descriptor or nothing, so a table that runs out of its
            // section or of the file ends the list here.
            if (bytes.size() != sizeof descriptor)
                break;
            memcpy(&descriptor, bytes.data(), sizeof descriptor);
            // The import table has no count; a zeroed descriptor closes it, seen here by its
            // missing name.
            if (!descriptor.Name)
                break;
            names.push_back(TextAt(descriptor.Name));
        }
        return names;
    }

private:
    const IMAGE_DOS_HEADER& Dos() const { return *reinterpret_cast<const IMAGE_DOS_HEADER*>(m_bytes.data()); }
    // The section headers follow the optional header, whose length is taken from the file and not
    // from the structure. The signature and file header before it take 24 bytes, so with e_lfanew
    // 128 and an optional header of 224 bytes the sections start at 128 + 24 + 224 = 376.
    size_t SectionsStart() const
    {
        return Dos().e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + Nt().FileHeader.SizeOfOptionalHeader;
    }
    // The offset just past the last section header, each being 40 bytes long. Valid() compares it
    // with the file's size so that Sections() can copy the whole table.
    size_t SectionsEnd() const
    {
        return SectionsStart() + Nt().FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER);
    }
    // The bytes at a virtual address, all or nothing: the whole range has to lie within one
    // section's raw data and within the file, otherwise the result is empty. Callers tell failure
    // by comparing the size.
    std::string Bytes(DWORD rva, size_t size) const
    {
        for (const IMAGE_SECTION_HEADER& section : Sections()) {
            if (rva < section.VirtualAddress || rva + size > section.VirtualAddress + section.SizeOfRawData)
                continue;
            const size_t offset = section.PointerToRawData + (rva - section.VirtualAddress);
            return offset + size <= m_bytes.size() ? m_bytes.substr(offset, size) : "";
        }
        return "";
    }

    // The whole file. Nt() and Dos() hand out references into this buffer, so it must not change
    // after construction.
    std::string m_bytes;
};

// What the loader and the system read from the headers: a GUI program for
// Vista on (the oldest system the manifest names, and the first that has
// every call the program imports), aware of terminal servers, with the
// usual protections, shipped without symbols or debug sections, and
// importing nothing but the system's own DLLs.
TEST(ProgramResources, ImageIsAVistaGuiProgramAwareOfTerminalServersWithoutDebugSections)
{
    const ImageFile image(UninstallerPath());
    ASSERT_TRUE(image.Valid()) << UninstallerPath();
    const IMAGE_NT_HEADERS32& nt = image.Nt();
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt.FileHeader.Machine);
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, nt.OptionalHeader.Magic);
    // The flag rows mask out a single bit on both sides, so other DllCharacteristics bits may
    // change without failing them, and a failure names the one flag that is missing.
    const struct
    {
        const char* field;
        DWORD value, expected;
    } rows[] = {
        {"Subsystem", nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI},
        {"MajorSubsystemVersion", nt.OptionalHeader.MajorSubsystemVersion, 6},
        {"MinorSubsystemVersion", nt.OptionalHeader.MinorSubsystemVersion, 0},
        {"MajorOperatingSystemVersion", nt.OptionalHeader.MajorOperatingSystemVersion, 6},
        {"MinorOperatingSystemVersion", nt.OptionalHeader.MinorOperatingSystemVersion, 0},
        {"TERMINAL_SERVER_AWARE", nt.OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
         IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE},
        {"NX_COMPAT", nt.OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT,
         IMAGE_DLLCHARACTERISTICS_NX_COMPAT},
        {"DYNAMIC_BASE", nt.OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE,
         IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE},
        {"PointerToSymbolTable", nt.FileHeader.PointerToSymbolTable, 0},
        {"NumberOfSymbols", nt.FileHeader.NumberOfSymbols, 0},
        {"debug directory size", nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].Size, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, row.value) << row.field;

    for (const IMAGE_SECTION_HEADER& section : image.Sections()) {
        // A section name that uses all eight bytes has no terminator, so the length has to be
        // bounded; reading it as a plain C string would run on into the next field.
        const std::string name(reinterpret_cast<const char*>(section.Name),
                               strnlen(reinterpret_cast<const char*>(section.Name), IMAGE_SIZEOF_SHORT_NAME));
        // A name longer than eight characters (every ".debug_" one) is "/n",
        // an offset into the symbol table's strings.
        EXPECT_NE(0u, name.find(".debug")) << name;
        EXPECT_NE(0u, name.find('/')) << name;
    }

    char systemDir[MAX_PATH];
    ASSERT_NE(0u, GetSystemDirectoryA(systemDir, MAX_PATH));
    const std::vector<std::string> dlls = image.ImportedDlls();
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls)
        EXPECT_TRUE(FileExists(std::string(systemDir) + "\\" + dll)) << dll << " is not a system DLL";
}

// The assembly the manifest binds, as the system's parser names it: Common
// Controls 6, the one that draws the bar with the system's theme.
TEST(ProgramResources, ActivationContextBindsCommonControls6)
{
    ActCtx context(UninstallerPath());
    ASSERT_NE(INVALID_HANDLE_VALUE, context.Get()) << "CreateActCtxA failed: " << GetLastError();
    union
    {
        ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION info;
        BYTE bytes[4096];
    } assembly;
    memset(&assembly, 0xCC, sizeof assembly);
    DWORD index = 2;    // after the program's own assembly
    SIZE_T needed = 0;
    ASSERT_TRUE(QueryActCtxW(0, context.Get(), &index, AssemblyDetailedInformationInActivationContext, &assembly,
                             sizeof assembly, &needed))
        << "QueryActCtxW(AssemblyDetailedInformationInActivationContext, 2) failed: " << GetLastError();
    ASSERT_NE(nullptr, assembly.info.lpAssemblyEncodedAssemblyIdentity);
    const std::string identity = Narrow(std::wstring(assembly.info.lpAssemblyEncodedAssemblyIdentity,
                                                     assembly.info.ulEncodedAssemblyIdentityLength / sizeof(WCHAR)));
    EXPECT_EQ(0u, identity.find("Microsoft.Windows.Common-Controls,")) << identity;
    // The system binds the newest 6.0 it holds (Wine names 6.0.2600.2982).
    for (const char* attribute : {"publicKeyToken=\"6595b64144ccf1df\"", "type=\"win32\"", "version=\"6.0."}) {
        SCOPED_TRACE(attribute);
        EXPECT_NE(std::string::npos, identity.find(attribute)) << identity;
    }
}

// The same manifest as the system's own parser understands it: every
// Windows named, Common Controls 6 bound, system DPI awareness.
TEST(ProgramResources, ActivationContextAsksForAdministratorCommonControls6AndSystemDpiAwareness)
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
    EXPECT_EQ(2u, detail.info.ulAssemblyCount) << "the program's own assembly and Common Controls 6";

    // The DPI settings as the system reads them for the program.
    typedef BOOL(WINAPI * QuerySettingsFn)(DWORD, HANDLE, LPCWSTR, LPCWSTR, LPWSTR, SIZE_T, SIZE_T*);
    auto querySettings =
        reinterpret_cast<QuerySettingsFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryActCtxSettingsW"));
    ASSERT_NE(nullptr, querySettings) << "QueryActCtxSettingsW";
    const struct
    {
        LPCWSTR ns, name, expected;
    } settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"system"},
    };
    for (const auto& row : settings) {
        SCOPED_TRACE(row.name);
        WCHAR value[64];
        wmemset(value, L'X', 64);
        SIZE_T written = 0;
        EXPECT_TRUE(querySettings(0, context.Get(), row.ns, row.name, value, 64, &written))
            << Narrow(row.name) << ": " << GetLastError();
        EXPECT_EQ(Narrow(row.expected), Narrow(value)) << Narrow(row.name);
    }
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
        SCOPED_TRACE(row.name);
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
