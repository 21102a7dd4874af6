// The modeless progress window: a status line and an item line.
#pragma once

#include "../framework/afx.h"

#include <memory>
#include <string>

class CEntryCount;

// The steps of a run, in order: each has its share of the progress bar.
enum class ProgressStep
{
    FirstPass,
    Registration,
    SharedFiles,
    UninstallEntry,
    ProgramGroups,
    FinalPass,
};

class CProgressDlg : public CDialog
{
public:
    explicit CProgressDlg(CWnd* parent = nullptr);
    ~CProgressDlg() override;

    void SetLines(LPCSTR status, LPCSTR item);
    void SetStatusLine(LPCSTR text);
    // During a walk the newest text may wait a moment (see the definition).
    void SetItemLine(LPCSTR text);
    // Shows the item text that waits, if any.
    void ShowPendingItem();

    BOOL OnInitDialog() override;
    // No button ends this window: OK and Cancel come only from keys and close
    // requests, and the run goes on.
    void OnOK() override {}
    void OnCancel() override {}

    // Called per entry of a walk: counts the entry and, when the last time
    // was long enough ago, moves the bar and lets the thread's messages
    // through; costs a tick count read otherwise.
    void KeepAnswering();

    // The bar moves to the step's share. The passes move on within theirs
    // by the entries walked against the entries of tree, counted meanwhile.
    void BeginStep(ProgressStep step, const std::wstring& tree);
    // The first pass's tree as a listing before it counted it: no count of
    // its own is then taken.
    void SetTreeCount(long entries, long directories);
    // The run is over: the bar at its end.
    void Complete();

    // While changes are being made the session may not end (a reason is
    // given to the system); between steps it may, as a later run can finish.
    void BlockShutdown(bool block);
    BOOL OnQueryEndSession() override;

private:
    HWND SetLine(int id, LPCSTR text);
    void ShowItem(LPCSTR text, DWORD now);
    bool MayDispatch(const MSG& msg) const;
    void DispatchWaiting();
    void ShowPosition();
    int PassPosition() const;
    void SetBar(int position);
    // Ends the tree's count, answering messages while its thread finishes.
    void EndCount();

    DWORD m_dwLastAnswered = 0;
    int m_bWalking = 0;             // KeepAnswering called in a pass since the step began
    DWORD m_dwLastItemShown = 0;
    CString m_strPendingItem;
    int m_bItemPending = 0;

    ProgressStep m_step = ProgressStep::FirstPass;
    std::wstring m_tree;
    long m_nEntriesWalked = 0;      // in the current step
    std::unique_ptr<CEntryCount> m_pCount;
    long m_nFinalPassEntries = 0;   // as the count of the first pass foresees them, 0 when unknown
    long m_nTreeEntries = -1, m_nTreeDirectories = 0;     // SetTreeCount's, -1 when none
    int m_nBarPosition = 0;
    bool m_bBlockingShutdown = false;
    bool m_bReasonFailureLogged = false;
};
