// Owners of the window, global atoms and global memory blocks of a DDE
// conversation, and of the kernel handles of a Program Manager the client
// started.
#pragma once

#include <windows.h>

// A global atom this process added; deleted unless ownership passed on.
class CGlobalAtom
{
public:
    explicit CGlobalAtom(LPCSTR name) : m_atom(GlobalAddAtomA(name)) {}
    // One that arrived with a message: the receiver deletes it.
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
    ATOM Release()
    {
        ATOM atom = m_atom;
        m_atom = 0;
        return atom;
    }

private:
    ATOM m_atom;
};

// A global memory block, freed by its owner.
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

// A kernel object handle (a process, a thread), closed by its owner.
class CKernelHandle
{
public:
    explicit CKernelHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~CKernelHandle() { Reset(); }
    CKernelHandle(const CKernelHandle&) = delete;
    CKernelHandle& operator=(const CKernelHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void Reset(HANDLE handle = nullptr)
    {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

// A window this thread created, destroyed by its owner.
class CDdeWindow
{
public:
    CDdeWindow() = default;
    ~CDdeWindow() { Reset(); }
    CDdeWindow(const CDdeWindow&) = delete;
    CDdeWindow& operator=(const CDdeWindow&) = delete;

    HWND Get() const { return m_window; }
    void Reset(HWND window = nullptr)
    {
        if (m_window)
            DestroyWindow(m_window);
        m_window = window;
    }

private:
    HWND m_window = nullptr;
};
