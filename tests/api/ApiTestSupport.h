// Helpers of the C interface tests: fixture files, the openssl CLI and the
// release of what the exports hand out.
#pragma once

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ApiFrame.h"
#include "Pkcs11Startup.h"
#include "TsaServer.h"
#include "openssl_test_util.h"
#include "pelmora.h"
#include "qorpkcs11/PKCS11Callbacks.h"

namespace apitest {

using qortest::Fixture;
using qortest::ReadFile;
using qortest::RunCommand;
using qortest::TempDir;
using qortest::WriteFile;

// A component's status as a host sees it, spelt with the component's error
// name (the published codes themselves are pinned by the message table of
// test_frame.cpp).
inline uint32_t CryptStatus(int number) { return Pelmora::ComponentStatus(PEL_FACILITY_CRYPT2, number); }
inline uint32_t TspStatus(int number) { return Pelmora::ComponentStatus(PEL_FACILITY_TSP2, number); }
inline uint32_t PadesStatus(int number) { return Pelmora::ComponentStatus(PEL_FACILITY_PADES2, number); }
inline uint32_t PdfCoreStatus(int number) { return Pelmora::ComponentStatus(PEL_FACILITY_PDFCORE, number); }

// Runs an openssl command that must succeed; its output without the final
// line break.
inline std::string Openssl(const std::string& arguments) {
    int status = -1;
    std::string out = RunCommand("openssl " + arguments + " 2>/dev/null", &status);
    EXPECT_EQ(0, status) << "openssl " << arguments;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// SHA-256 fingerprint as `openssl x509` prints it, of DER bytes.
inline std::string FingerprintOfDer(const unsigned char* der, size_t length) {
    TempDir dir;
    WriteFile(dir.File("c.der"), std::string(reinterpret_cast<const char*>(der), length));
    return Openssl("x509 -inform DER -in " + dir.File("c.der") + " -noout -fingerprint -sha256");
}

inline std::string FingerprintOfPemFile(const std::string& path) {
    return Openssl("x509 -in " + path + " -noout -fingerprint -sha256");
}

// Seconds since 1970 of a date as openssl prints it ("Dec 13 01:07:47 2026 GMT").
inline long long EpochOf(const std::string& date) { return std::stoll(RunCommand("date -u -d '" + date + "' +%s")); }

// The password of the PKI fixture's PKCS#12 files.
const wchar_t kP12Password[] = L"pelmora-test";

// A text the library handed out, released with PelFreeBuffer; "" for NULL.
inline std::string TakeText(char* text) {
    std::string s = text != nullptr ? text : "";
    PelFreeBuffer(text);
    return s;
}

inline std::string Base64Of(const std::string& bytes) {
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

inline std::string BytesOf(const std::string& base64) {
    std::vector<unsigned char> out(3 * (base64.size() / 4) + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                  static_cast<int>(base64.size()));
    if (n < 0) return std::string();
    size_t length = static_cast<size_t>(n);
    for (size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) --length;
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// The store of the PKI fixture's RSA signer with its key (PKCS#12).
inline CERTSTORE__* OpenSignerStore() {
    CERTSTORE__* store = nullptr;
    EXPECT_EQ(PEL_OK, PelOpenMemCertStore(ReadFile(Fixture("api/signer-rsa.p12.b64")).c_str(), kP12Password, &store));
    return store;
}

// `openssl cms -verify` of a DER SignedData against the fixture PKI, with
// the detached content when there is one; extra options (-cades) appended.
// Empty when it verifies, else openssl's output.
inline std::string CmsVerifyProblem(const std::string& der, const std::string& detachedContent,
                                    const std::string& extra = "") {
    TempDir dir;
    WriteFile(dir.File("sig.der"), der);
    WriteFile(dir.File("ca.pem"), ReadFile(Fixture("pki/root.pem")) + ReadFile(Fixture("pki/inter.pem")));
    std::string command = "openssl cms -verify -binary -inform DER -in '" + dir.File("sig.der") + "' -CAfile '" +
                          dir.File("ca.pem") + "' -purpose any -out '" + dir.File("out.bin") + "' " + extra;
    if (!detachedContent.empty()) {
        WriteFile(dir.File("content.bin"), detachedContent);
        command += " -content '" + dir.File("content.bin") + "'";
    }
    int status = -1;
    const std::string out = RunCommand(command + " 2>&1", &status);
    return status == 0 ? std::string() : out;
}

// Time-stamp options of the tests' local authority at path (/tsa unless
// said), direct, with the given digest setting; url keeps the text alive
// while they are in force.
inline void UseLocalAuthority(const tsptest::TsaServer& tsa, int32_t hash, std::wstring& url,
                              const char* path = "/tsa") {
    url = tsa.Url("http", path);
    PelTimeStampOptions o = {};
    o.connectionType = 1;
    o.url = url.c_str();
    o.hashAlgorithm = hash;
    ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&o));
}

// A copy of the fixture's SoftHSM2 token "api" (user PIN 1234, the PKI's RSA
// signer and its key) that the library reaches as its token module, with
// the engine found under its fixed name in the library's directory. The
// host's PIN dialog answers the PIN and counts how often it was asked.
class SoftHsmToken {
public:
    SoftHsmToken() {
        namespace fs = std::filesystem;
        fs::copy(Fixture("api/tokens"), m_dir.File("tokens"), fs::copy_options::recursive);
        WriteFile(m_dir.File("softhsm2.conf"), "directories.tokendir = " + m_dir.File("tokens") +
                                                   "\nobjectstore.backend = file\nlog.level = ERROR\n");
        setenv("SOFTHSM2_CONF", m_dir.File("softhsm2.conf").c_str(), 1);
        fs::create_directories(m_dir.File("engines"));
        fs::create_symlink(PELMORA_ENGINES_DIR "/pkcs11.so", m_dir.File("engines/engine_pkcs11.so"));
        const std::string engines = m_dir.File("engines");
        m_started = PelInitializeLibrary(std::wstring(engines.begin(), engines.end()).c_str(), 0) == PEL_OK;
        Pelmora::Pkcs11::SetModuleSearch(L"/nonexistent/", L"/usr/lib/softhsm/", L"libsofthsm2.so");
        PinCount() = 0;
        QORPKCS11_SetCallbacks(AnswerPin, nullptr);
    }
    ~SoftHsmToken() {
        PelFinalizePkcs11();
        Pelmora::Pkcs11::ResetModuleSearch();
        QORPKCS11_SetCallbacks(QORPKCS11Lib::defaultPINDialogCallback, QORPKCS11Lib::defaultPINpadCallback);
    }
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    bool Started() const { return m_started; }
    static int& PinCount() {
        static int count = 0;
        return count;
    }

private:
    static int AnswerPin(int, int, unsigned char** pin, unsigned long* length, unsigned char**, unsigned long*) {
        static unsigned char answer[] = "1234";
        ++PinCount();
        *pin = answer;
        *length = 4;
        return 0;
    }

    TempDir m_dir;
    bool m_started = false;
};

}  // namespace apitest
