// SHA-256 of bytes and of a whole open file, through the system's
// cryptography provider (bcrypt): a backup's stored files and its manifest
// are checked with it before anything is put back.
#pragma once

#include <windows.h>

#include <string>

class CSha256
{
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    // False when the provider could not be opened or a call failed;
    // Error() then says which call and why.
    bool Ok() const { return m_hash != nullptr && m_error == 0; }
    void Add(const void* data, size_t size);
    // The digest as 64 lower-case hex digits; the object is done after it.
    std::string Finish();
    const char* FailedCall() const { return m_failedCall; }
    DWORD Error() const { return m_error; }

private:
    void Fail(const char* call, LONG status);
    void* m_algorithm = nullptr;
    void* m_hash = nullptr;
    DWORD m_error = 0;
    const char* m_failedCall = "";
};

// The digest of bytes; empty when the provider failed.
std::string Sha256Hex(const void* data, size_t size);
// Reads an open file from its current position to the end: its digest and
// how many bytes were read. 0, or the Win32 error (call names the call).
DWORD Sha256OfFile(HANDLE file, std::string& hex, ULONGLONG& size, const char*& call);
