// The document types the product registers below HKEY_CLASSES_ROOT.
#pragma once

#include <windows.h>

struct DocTypeEntry
{
    LPCSTR progId;
    LPCSTR description;
    LPCSTR extension;   // with its leading dot
    LPCSTR clsid;       // in braces
};

// Fifteen rows, then a row of nulls. Kept in this header so that the demo,
// which plays the product's installer, seeds exactly these keys.
inline const DocTypeEntry g_docTypes[] = {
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
const int kDocTypeCount = 15;
