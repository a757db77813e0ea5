// Start and stop of the Cryptoki module and the OpenSSL PKCS#11 engine behind
// PelInitializePkcs11 and PelFinalizePkcs11. A stop ends both, and whatever
// held a token key; the next start finds the tokens as a first start would.
#pragma once

#include <cstdint>
#include <string>

namespace Pelmora {

class Pkcs11 {
public:
    static Pkcs11* GetInstance();

    uint32_t Initialize(const wchar_t* engineDirectory);
    uint32_t Finalize();
    int IsInitialized() const { return m_initialized; }

    static std::wstring GetPkcs11Engine(const wchar_t* directory);
    static std::wstring GetPkcs11Module();
    static std::wstring GetGemaltoPkcs11Module();
    static std::wstring GetTokmiraPkcs11Module();

    // The two directories searched for the module and the module's file
    // name. Production keeps the fixed values; the tests point the search at
    // a module of their own.
    static void SetModuleSearch(const std::wstring& first, const std::wstring& second, const std::wstring& file);
    static void ResetModuleSearch();

private:
    Pkcs11() : m_initialized(0) {}
    int m_initialized;
};

}  // namespace Pelmora
