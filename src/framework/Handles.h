// One owner class per kind of handle. Each gives back what it holds when it
// goes, on every path; none copies, and those that hand a handle on move.
// A close whose moment or result matters is an explicit Close().
#pragma once

#include <windows.h>

// A kernel object (a file, a directory, a process, a thread, a snapshot).
// Null and INVALID_HANDLE_VALUE both mean none, since the calls that make
// these handles fail with one or the other.
class CKernelHandle
{
public:
    explicit CKernelHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~CKernelHandle() { Close(); }
    CKernelHandle(const CKernelHandle&) = delete;
    CKernelHandle& operator=(const CKernelHandle&) = delete;
    CKernelHandle(CKernelHandle&& other) noexcept : m_handle(other.Detach()) {}
    CKernelHandle& operator=(CKernelHandle&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }

    // Takes ownership of handle, closing what was held.
    void Attach(HANDLE handle)
    {
        Close();
        m_handle = handle;
    }
    // Gives up ownership without closing.
    HANDLE Detach()
    {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    void Close()
    {
        if (IsOpen())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    explicit operator bool() const { return IsOpen(); }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// A search of FindFirstFile(Ex).
class CFindHandle
{
public:
    explicit CFindHandle(HANDLE find = INVALID_HANDLE_VALUE) : m_hFind(find) {}
    ~CFindHandle() { Close(); }
    CFindHandle(const CFindHandle&) = delete;
    CFindHandle& operator=(const CFindHandle&) = delete;
    CFindHandle(CFindHandle&& other) noexcept : m_hFind(other.m_hFind) { other.m_hFind = INVALID_HANDLE_VALUE; }
    CFindHandle& operator=(CFindHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_hFind = other.m_hFind;
            other.m_hFind = INVALID_HANDLE_VALUE;
        }
        return *this;
    }

    bool IsOpen() const { return m_hFind != INVALID_HANDLE_VALUE && m_hFind != nullptr; }
    HANDLE Get() const { return m_hFind; }
    // Ends the search: FindClose's result, FALSE when none was open.
    BOOL Close()
    {
        BOOL closed = IsOpen() ? FindClose(m_hFind) : FALSE;
        m_hFind = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_hFind;
};

// A mutex, and the ownership this thread took through it: given back before
// the handle closes (by the thread that took it, as the system requires).
class CMutex
{
public:
    explicit CMutex(HANDLE mutex = nullptr) : m_mutex(mutex) {}
    ~CMutex() { Close(); }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    CMutex(CMutex&& other) noexcept : m_mutex(static_cast<CKernelHandle&&>(other.m_mutex)), m_owned(other.m_owned)
    {
        other.m_owned = false;
    }
    CMutex& operator=(CMutex&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_mutex = static_cast<CKernelHandle&&>(other.m_mutex);
            m_owned = other.m_owned;
            other.m_owned = false;
        }
        return *this;
    }

    // WaitForSingleObject's result; WAIT_OBJECT_0 and WAIT_ABANDONED make
    // this object the owner.
    DWORD Wait(DWORD milliseconds)
    {
        const DWORD wait = WaitForSingleObject(m_mutex.Get(), milliseconds);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            m_owned = true;
        return wait;
    }
    bool IsOwned() const { return m_owned; }
    void Close()
    {
        if (m_owned)
            ReleaseMutex(m_mutex.Get());
        m_owned = false;
        m_mutex.Close();
    }

    explicit operator bool() const { return m_mutex.IsOpen(); }
    HANDLE Get() const { return m_mutex.Get(); }

private:
    CKernelHandle m_mutex;
    bool m_owned = false;
};

// A global memory block.
class CGlobalMemory
{
public:
    explicit CGlobalMemory(HGLOBAL block = nullptr) : m_block(block) {}
    CGlobalMemory(UINT flags, SIZE_T size) : m_block(GlobalAlloc(flags, size)) {}
    ~CGlobalMemory()
    {
        if (m_block)
            GlobalFree(m_block);
    }
    CGlobalMemory(const CGlobalMemory&) = delete;
    CGlobalMemory& operator=(const CGlobalMemory&) = delete;

    HGLOBAL Get() const { return m_block; }
    explicit operator bool() const { return m_block != nullptr; }

private:
    HGLOBAL m_block;
};

// A block locked for the lifetime of this object.
class CGlobalLock
{
public:
    explicit CGlobalLock(HGLOBAL block) : m_block(block), m_data(block ? GlobalLock(block) : nullptr) {}
    ~CGlobalLock()
    {
        if (m_data)
            GlobalUnlock(m_block);
    }
    CGlobalLock(const CGlobalLock&) = delete;
    CGlobalLock& operator=(const CGlobalLock&) = delete;

    char* Data() const { return static_cast<char*>(m_data); }
    SIZE_T Size() const { return m_data ? GlobalSize(m_block) : 0; }

private:
    HGLOBAL m_block;
    void* m_data;
};

// A global atom this process added, or one that arrived with a message
// (the receiver deletes it); deleted unless ownership passed on.
class CGlobalAtom
{
public:
    explicit CGlobalAtom(LPCSTR name) : m_atom(GlobalAddAtomA(name)) {}
    struct Received
    {
    };
    CGlobalAtom(ATOM atom, Received) : m_atom(atom) {}
    ~CGlobalAtom()
    {
        if (m_atom)
            GlobalDeleteAtom(m_atom);
    }
    CGlobalAtom(const CGlobalAtom&) = delete;
    CGlobalAtom& operator=(const CGlobalAtom&) = delete;

    ATOM Get() const { return m_atom; }
    explicit operator bool() const { return m_atom != 0; }
    // The receiver of a posted message now owns the atom.
    ATOM Detach()
    {
        ATOM atom = m_atom;
        m_atom = 0;
        return atom;
    }

private:
    ATOM m_atom;
};

// A window this thread created.
class CWindowHandle
{
public:
    explicit CWindowHandle(HWND window = nullptr) : m_window(window) {}
    ~CWindowHandle() { Close(); }
    CWindowHandle(const CWindowHandle&) = delete;
    CWindowHandle& operator=(const CWindowHandle&) = delete;

    HWND Get() const { return m_window; }
    // Takes ownership of window, destroying what was held.
    void Attach(HWND window)
    {
        Close();
        m_window = window;
    }
    void Close()
    {
        if (m_window)
            DestroyWindow(m_window);
        m_window = nullptr;
    }

private:
    HWND m_window;
};

// The painting of a window in answer to WM_PAINT, ended with its owner.
class CPaintDC
{
public:
    explicit CPaintDC(HWND window) : m_window(window), m_paint(), m_dc(BeginPaint(window, &m_paint)) {}
    ~CPaintDC() { EndPaint(m_window, &m_paint); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC Get() const { return m_dc; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint;
    HDC m_dc;
};

// Memory LocalAlloc gave, or a call that documents LocalFree for what it
// returns (a converted security descriptor, a formatted message).
template <typename T>
class CLocalMemory
{
public:
    explicit CLocalMemory(T memory = nullptr) : m_p(memory) {}
    ~CLocalMemory()
    {
        if (m_p)
            LocalFree(m_p);
    }
    CLocalMemory(const CLocalMemory&) = delete;
    CLocalMemory& operator=(const CLocalMemory&) = delete;

    T Get() const { return m_p; }

private:
    T m_p;
};
