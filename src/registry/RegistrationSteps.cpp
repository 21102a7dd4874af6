#include "DocTypes.h"
#include "../app/UninstallApp.h"
#include "../../res/resource.h"

const DocTypeEntry g_docTypes[] = {
    {"LVXPosterType", "LVX Poster Type", ".sig", "{2B7C3960-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXCardType", "LVX Card Type", ".car", "{2B7C3961-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXBannerType", "LVX Banner Type", ".ban", "{2B7C3962-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXCalendarType", "LVX Calendar Type", ".cal", "{2B7C3963-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXLabelType", "LVX Label Type", ".lbl", "{2B7C3964-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXEnvelopeType", "LVX Envelope Type", ".env", "{2B7C3965-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXBizCardType", "LVX Business Card Type", ".biz", "{2B7C3966-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXCertificateType", "LVX Certificate Type", ".cer", "{2B7C3967-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXNoteCardType", "LVX Note Card Type", ".not", "{2B7C3968-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXFaxCoverType", "LVX Fax Cover Type", ".fax", "{2B7C3969-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXLetterheadType", "LVX Letterhead Type", ".let", "{2B7C396A-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXNewsletterType", "LVX Newsletter Type", ".nws", "{2B7C396B-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXBrochureType", "LVX Brochure Type", ".bro", "{2B7C396C-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXHalfCardType", "LVX Half Card Type", ".hcr", "{2B7C396D-8E14-11d0-A6F2-0040D3E58B17}"},
    {"LVXWebPubType", "LVX Web Pub Type", ".web", "{2B7C396E-8E14-11d0-A6F2-0040D3E58B17}"},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace {

// Room for a registry text, terminator included.
const LONG kRegTextSize = MAX_PATH;

const char kClsidPrefix[] = "CLSID\\";
const char kSettingsPrefix[] = "SOFTWARE\\";
const char kAppPathsEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\lvx.exe";
const char kUninstallPrefix[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Equal texts up to the case of the ASCII letters; every other byte must match.
bool EqualsIgnoringAsciiCase(LPCSTR a, LPCSTR b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

// Whether the extension key's default value names this ProgID. A missing key,
// a missing value or one too long for the buffer names nothing.
bool ExtensionNames(LPCSTR extension, LPCSTR progId)
{
    char value[kRegTextSize + 1] = {};  // the spare byte keeps any value terminated
    LONG size = kRegTextSize;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, extension, value, &size) != ERROR_SUCCESS)
        return false;
    return EqualsIgnoringAsciiCase(value, progId);
}

} // namespace

int CUninstallApp::RemoveRegistration()
{
    CString status;
    LoadStringQuietly(IDS_UPDATING_REGISTRY, status);
    SetProgressText(status, "");

    for (const DocTypeEntry* row = g_docTypes; row->progId; ++row) {
        DeleteKeyTree(HKEY_CLASSES_ROOT, CString(kClsidPrefix) + row->clsid, 0);
        DeleteKeyTree(HKEY_CLASSES_ROOT, row->progId, 0);
        // An extension another program has taken over since stays its own.
        if (ExtensionNames(row->extension, row->progId))
            DeleteKeyTree(HKEY_CLASSES_ROOT, row->extension, 0);
    }

    // The version key, then the product and company keys once nothing is left in them.
    CString settings = kSettingsPrefix + m_strCompany + "\\" + m_strName + "\\" + m_strVersion;
    DeleteKeyTree(HKEY_LOCAL_MACHINE, settings, 2);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPathsEntry, 0);
    return 1;
}

int CUninstallApp::RemoveUninstallEntry()
{
    CString status;
    LoadStringQuietly(IDS_REMOVING_UNINSTALL, status);
    SetProgressText(status, "");

    DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallPrefix + m_strName + " " + m_strVersion, 0);
    return 1;
}
