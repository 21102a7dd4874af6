// The installation directory tree: the /W text resolved once, by the
// platform's own path rules, into the one form every step uses.
#pragma once

#include "../framework/afx.h"
#include "WidePath.h"

#include <string>

// What the tree guard concluded about a tree, with the tree it judged: a run
// judges its tree once, however many steps ask.
struct CTreeVerdict
{
    bool judged = false;
    bool never = false;
    CString reason;
    std::wstring asPassed, path;
};

class CInstallTree
{
public:
    // Resolves the text as passed: "/" is a separator, "." and ".." resolve,
    // a relative or drive-relative path is completed from the current
    // directory, \\?\ and \\.\ forms become their drive or share form, and
    // an existing tree gets its long names, each as the file system holds it
    // (the drive letter upper case). False when it names no directory a
    // drive or share can reach, or not the one its text names: a literal
    // (\\?\) form the platform's rules would read as another, or a short
    // (8.3) name that another folder holds as its long name.
    bool Resolve(const std::wstring& asPassed);
    // Text already in the code page (it converts exactly).
    bool Resolve(LPCSTR asPassed) { return Resolve(WideFromAnsi(asPassed)); }

    bool IsResolved() const { return !m_path.empty(); }
    // Why the text names no tree, for the log; empty when it does.
    const CString& Unresolved() const { return m_strUnresolved; }
    // The text as passed, exactly; and as messages show it ("?" for what the
    // code page lacks: never a name to open).
    const std::wstring& AsPassedW() const { return m_asPassedW; }
    const CString& AsPassed() const { return m_asPassed; }
    // Full, plain form without a trailing backslash: C:\Lumi, \\server\share\Lumi.
    const std::wstring& Path() const { return m_path; }
    // The same for messages; and for the log, exactly.
    CString Display() const;
    CString Logged() const;
    // The short (8.3) form as ANSI text, for comparing with the Program
    // Manager's command lines; empty when there is none or it does not fit
    // the code page exactly.
    CString ShortForm() const;
    // path (full, in its long form) lies in the tree: by name, or because one
    // of the folders above it is the tree under another name (a drive
    // letter or share that reaches it).
    bool Contains(const std::wstring& path) const;
    // Whether the tree existed, as a directory, when it was resolved.
    bool Existed() const { return m_bExisted; }
    // What the tree was when it was resolved (unknown when it did not exist):
    // every pass compares the root it opens with it.
    const CFileIdentity& Identity() const { return m_identity; }

private:
    std::wstring m_asPassedW;
    CString m_asPassed;
    CString m_strUnresolved;
    std::wstring m_path;
    bool m_bExisted = false;
    CFileIdentity m_identity;
};
