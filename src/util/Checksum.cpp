#include "Checksum.h"
#include "SystemLibrary.h"

#include <bcrypt.h>
#include <winternl.h>

#include <vector>

namespace {

const ULONG kDigestSize = 32;

// The provider's calls, from bcrypt.dll of the system directory: only the
// runs that keep or check a backup load it.
struct CBcrypt
{
    decltype(&BCryptOpenAlgorithmProvider) open;
    decltype(&BCryptCreateHash) create;
    decltype(&BCryptHashData) hashData;
    decltype(&BCryptFinishHash) finish;
    decltype(&BCryptDestroyHash) destroy;
    decltype(&BCryptCloseAlgorithmProvider) close;
    DWORD error;    // why they are missing

    bool Loaded() const { return open && create && hashData && finish && destroy && close; }
};

const CBcrypt& Bcrypt()
{
    static const CBcrypt calls = [] {
        CBcrypt found = {};
        HMODULE module = SystemLibrary(L"bcrypt.dll");
        if (!module) {
            found.error = GetLastError();
            return found;
        }
        found.open = reinterpret_cast<decltype(found.open)>(GetProcAddress(module, "BCryptOpenAlgorithmProvider"));
        found.create = reinterpret_cast<decltype(found.create)>(GetProcAddress(module, "BCryptCreateHash"));
        found.hashData = reinterpret_cast<decltype(found.hashData)>(GetProcAddress(module, "BCryptHashData"));
        found.finish = reinterpret_cast<decltype(found.finish)>(GetProcAddress(module, "BCryptFinishHash"));
        found.destroy = reinterpret_cast<decltype(found.destroy)>(GetProcAddress(module, "BCryptDestroyHash"));
        found.close =
            reinterpret_cast<decltype(found.close)>(GetProcAddress(module, "BCryptCloseAlgorithmProvider"));
        found.error = found.Loaded() ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND;
        return found;
    }();
    return calls;
}

} // namespace

CSha256::CSha256()
{
    const CBcrypt& bcrypt = Bcrypt();
    if (!bcrypt.Loaded()) {
        m_failedCall = "LoadLibraryExW bcrypt.dll";
        m_error = bcrypt.error ? bcrypt.error : ERROR_PROC_NOT_FOUND;
        return;
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = bcrypt.open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status < 0) {
        Fail("BCryptOpenAlgorithmProvider", status);
        return;
    }
    m_algorithm = algorithm;
    BCRYPT_HASH_HANDLE hash = nullptr;
    status = bcrypt.create(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (status < 0) {
        Fail("BCryptCreateHash", status);
        return;
    }
    m_hash = hash;
}

CSha256::~CSha256()
{
    // Either is set only once the calls were found.
    if (m_hash)
        Bcrypt().destroy(m_hash);
    if (m_algorithm)
        Bcrypt().close(m_algorithm, 0);
}

void CSha256::Fail(const char* call, LONG status)
{
    m_failedCall = call;
    m_error = RtlNtStatusToDosError(status);
    if (m_error == 0)
        m_error = ERROR_GEN_FAILURE;
}

void CSha256::Add(const void* data, size_t size)
{
    const UCHAR* bytes = static_cast<const UCHAR*>(data);
    while (Ok() && size != 0) {
        ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        NTSTATUS status = Bcrypt().hashData(m_hash, const_cast<UCHAR*>(bytes), part, 0);
        if (status < 0)
            Fail("BCryptHashData", status);
        bytes += part;
        size -= part;
    }
}

std::string CSha256::Finish()
{
    UCHAR digest[kDigestSize];
    if (!Ok())
        return std::string();
    NTSTATUS status = Bcrypt().finish(m_hash, digest, kDigestSize, 0);
    if (status < 0) {
        Fail("BCryptFinishHash", status);
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (UCHAR byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

std::string Sha256Hex(const void* data, size_t size)
{
    CSha256 sha;
    sha.Add(data, size);
    return sha.Finish();
}

DWORD Sha256OfFile(HANDLE file, std::string& hex, ULONGLONG& size, const char*& call)
{
    hex.clear();
    size = 0;
    CSha256 sha;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        if (!sha.Ok()) {
            call = sha.FailedCall();
            return sha.Error();
        }
        DWORD read = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            call = "ReadFile";
            return GetLastError();
        }
        if (read == 0)
            break;
        sha.Add(buffer.data(), read);
        size += read;
    }
    hex = sha.Finish();
    if (hex.empty()) {
        call = sha.FailedCall();
        return sha.Error();
    }
    return 0;
}
