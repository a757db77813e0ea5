/*
 * Finds the PKCS#11 module and the OpenSSL engine by path, hands both to QORCrypt2 and remembers
 * in one shared object whether that start succeeded. The exported start takes the engine directory
 * from HomePath, so PelInitializeLibrary has to store one first, or the engine path is empty. The
 * module is sought in two directories taken from a replaceable search record. Stopping makes the
 * signer forget its token keys before the module goes down.
 */
#include "Pkcs11Startup.h"

#include "ApiFrame.h"
#include "Signer.h"
#include "TextUtils.h"
#include "qorcrypt2/QORCrypt2.h"

namespace Pelmora {

namespace {

const wchar_t kFirstModuleDirectory[] = L"/usr/local/lib/pkcs11/";
const wchar_t kSecondModuleDirectory[] = L"/usr/lib/pkcs11/";
const wchar_t kGemaltoModule[] = L"libidprimepkcs11.so";
const wchar_t kTokmiraModule[] = L"libQORTokmiraPkcs11.so";
const wchar_t kEngineFile[] = L"engine_pkcs11.so";

const uint32_t kStopFailed = ComponentStatus(PEL_FACILITY_CRYPT2, QORCrypt2Lib::CryptException::Unlisted);

struct ModuleSearch {
    std::wstring first = kFirstModuleDirectory;
    std::wstring second = kSecondModuleDirectory;
    std::wstring file = kGemaltoModule;
};

ModuleSearch& Search() {
    static ModuleSearch search;
    return search;
}

// The first of the two directories that holds file, or empty.
std::wstring FindModule(const std::wstring& file) {
    // Directory and file name are joined as they stand, so each directory must end in a slash. The
    // first directory wins when both hold the file.
    for (const std::wstring* directory : {&Search().first, &Search().second}) {
        const std::wstring candidate = *directory + file;
        if (FileExists(WideCharToString(candidate.c_str(), true).c_str())) return candidate;
    }
    return std::wstring();
}

}  // namespace

Pkcs11* Pkcs11::GetInstance() {
    static Pkcs11 instance;
    return &instance;
}

uint32_t Pkcs11::Initialize(const wchar_t* engineDirectory) {
    if (m_initialized == 1) return kOk;
    const std::wstring engine = GetPkcs11Engine(engineDirectory);
    const std::wstring module = GetPkcs11Module();
    // Empty paths are passed on too. A result of 0 leaves m_initialized at 0, so a later call
    // searches and tries again.
    if (QORCrypt2_InitializePkcs11(module.c_str(), engine.c_str()) == 0) return kNotFound;
    m_initialized = 1;
    return kOk;
}

uint32_t Pkcs11::Finalize() {
    if (m_initialized == 1) {
        // Nothing may keep a token key past the stop.
        PelSigner().ForgetTokenKeys();
        // On failure the flag stays 1, so another Finalize repeats the stop and Initialize still
        // counts the module as running.
        if (QORCrypt2_UninitializePkcs11() == 0) return kStopFailed;
        m_initialized = 0;
    }
    return kOk;
}

std::wstring Pkcs11::GetPkcs11Engine(const wchar_t* directory) {
    std::wstring path = directory != nullptr ? directory : L"";
    // An empty directory stays empty; otherwise the result would be "/engine_pkcs11.so" in the
    // root. "/opt/engines" and "/opt/engines/" both give "/opt/engines/engine_pkcs11.so".
    if (path.empty()) return path;
    if (path.back() != L'/') path += L'/';
    return path + kEngineFile;
}

std::wstring Pkcs11::GetPkcs11Module() { return GetGemaltoPkcs11Module(); }

std::wstring Pkcs11::GetGemaltoPkcs11Module() { return FindModule(Search().file); }

// Follows directories changed by SetModuleSearch, but keeps its own fixed file name.
std::wstring Pkcs11::GetTokmiraPkcs11Module() { return FindModule(kTokmiraModule); }

void Pkcs11::SetModuleSearch(const std::wstring& first, const std::wstring& second, const std::wstring& file) {
    Search().first = first;
    Search().second = second;
    Search().file = file;
}

void Pkcs11::ResetModuleSearch() { Search() = ModuleSearch(); }

}  // namespace Pelmora

using namespace Pelmora;

extern "C" {

PEL_API PelStatus PelInitializePkcs11(void) {
    return Guarded([]() -> uint32_t { return Pkcs11::GetInstance()->Initialize(HomePath()); });
}

PEL_API PelStatus PelFinalizePkcs11(void) {
    return Guarded([]() -> uint32_t { return Pkcs11::GetInstance()->Finalize(); });
}

}  // extern "C"
