// The OCSP and CRL copies of the certificate, key and digest classes share
// one implementation; what differs is the exception, its numbers and the
// detail texts. One table runs each failure through both copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../ocsp2/revocation_test_util.h"
#include "CrlException.h"
#include "X509CrlCertificate.h"
#include "qorocsp2/OcspCertificate.h"
#include "qorocsp2/OcspHash.h"
#include "qorocsp2/OcspKey.h"
#include "x509/CrlKey.h"

using namespace qortest;
// The numbers both copies throw, under the OCSP names the CRL library reuses.
using namespace QOROcsp2Lib;

namespace {

// What an action did: code 0 means that nothing was thrown. hasDetail separates a missing detail
// from an empty one, a difference that only the OCSP exception can express.
struct Outcome {
    int code;
    std::wstring detail;
    bool hasDetail;
};

// Only the library's own exception is turned into an outcome. Any other type passes through and
// fails the test, so it cannot be mistaken for one of the expected codes.
Outcome OcspOutcome(const std::function<void()>& action) {
    try {
        action();
    } catch (const QOROcsp2Lib::OcspException& e) {
        // The detail is read only when the exception says it has one.
        return {e.m_nErrorCode, e.HasDetail() ? e.m_wszDetail.c_str() : L"", e.HasDetail()};
    }
    return {0, L"", false};
}

Outcome CrlOutcome(const std::function<void()>& action) {
    try {
        action();
    } catch (const QORGetOneCrlLib::CrlException& e) {
        // This exception offers no query for a missing detail, so the flag is set for every
        // failure and the table test compares the text instead.
        return {e.GetErrorNumber(), e.GetErrorMessage().c_str(), true};
    }
    return {0, L"", false};
}

// Each byte is widened by itself, which gives the right characters only while the password file is
// plain ASCII.
std::wstring Password() {
    const std::string p = ReadFile(Fixture("pki/p12-password.txt"));
    return std::wstring(p.begin(), p.end());
}

// One failure, written once for both copies: Cert/Key are the library's
// classes.
template <class Cert, class KeyRSA, class KeyEC>
struct Actions {
    // The bytes are captured by value, so the action can run after the argument is gone. The size
    // is separate so that a row can pass 0 together with real data.
    static std::function<void()> ImportDer(const std::string& der, long size) {
        return [der, size] { Cert c(reinterpret_cast<const unsigned char*>(der.data()), size); };
    }
    // The raw pointer is kept because one row needs to pass null, which a std::string could not
    // hold.
    static std::function<void()> ImportPem(const char* pem) {
        return [pem] { Cert c(pem); };
    }
    // Only the pointer to the password is captured, so its text must outlive the action. Literals
    // and the static string in the test do.
    static std::function<void()> Pkcs12(const std::string& file, const wchar_t* password) {
        return [file, password] {
            const std::string p12 = ReadFile(Fixture(file));
            Cert c;
            c.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()), password);
            // The outcome functions do not catch this type. An import that silently loses the key
            // therefore fails the test instead of passing as code 0.
            if (!c.HasPrivateKey()) throw std::runtime_error("no key");
        };
    }
    static std::function<void()> RsaFromPem(const std::string& file) {
        return [file] {
            const std::string pem = ReadFile(Fixture(file));
            KeyRSA k;
            k.ImportPEM(pem.c_str(), nullptr);
        };
    }
    // A negative size stands for the whole file, and other values are handed on unchanged, so 0
    // reaches the library's own size check.
    static std::function<void()> EcFromPkcs12(const std::string& file, const wchar_t* password, long size) {
        return [file, password, size] {
            const std::string p12 = ReadFile(Fixture(file));
            KeyEC k;
            k.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()),
                           size < 0 ? static_cast<long>(p12.size()) : size, password);
        };
    }
    // One action serves two rows: a certificate issued by another key must fail on its signature,
    // and the expired one must be reported for its dates.
    static std::function<void()> SelfSignature(const std::string& file) {
        return [file] {
            const std::string pem = ReadFile(Fixture(file));
            Cert(pem.c_str()).Verify(1);
        };
    }
};

// With these two names the halves of a table row differ only in their prefix, which makes it easy
// to see that both libraries get the same input.
typedef Actions<QOROcsp2Lib::OcspCertificate, QOROcsp2Lib::OcspKeyRSA, QOROcsp2Lib::OcspKeyEC> Ocsp;
typedef Actions<QORGetOneCrlLib::X509CrlCertificate, QORGetOneCrlLib::CrlKeyRSA, QORGetOneCrlLib::CrlKeyEC> Crl;

}  // namespace

TEST(RevocationCodeMapTest, CertificatesAndKeys) {
    static const std::wstring pass = Password();
    const std::string der = ReadFile(Fixture("revocation/good.der"));
    // Each row pairs the same action for both libraries with the single code they must share. The
    // literal DER bytes contain no zero byte, which matters because they become a std::string from
    // a plain character pointer.
    const struct Row {
        const char* label;
        std::function<void()> ocsp, crl;
        int code;
        const wchar_t* detail;  // null: OCSP throws no detail, CRL the empty one
    } rows[] = {
        {"DER certificate", Ocsp::ImportDer(der, static_cast<long>(der.size())),
         Crl::ImportDer(der, static_cast<long>(der.size())), 0, nullptr},
        {"size 0", Ocsp::ImportDer(der, 0), Crl::ImportDer(der, 0), kBadParameter, L"nSize<=0"},
        {"not a certificate", Ocsp::ImportDer("\x30\x03\x02\x01\x01", 5), Crl::ImportDer("\x30\x03\x02\x01\x01", 5),
         kAsn1DecodingError, nullptr},
        {"null PEM", Ocsp::ImportPem(nullptr), Crl::ImportPem(nullptr), kBadParameter, L"pszCertPem=NULL"},
        {"empty PEM", Ocsp::ImportPem(""), Crl::ImportPem(""), kBadParameter, L"nCertPemSize=0"},
        {"PEM without certificate", Ocsp::ImportPem("text"), Crl::ImportPem("text"), kBase64DecodingError, nullptr},
        {"PKCS#12 with its password", Ocsp::Pkcs12("pki/signer-rsa.p12", pass.c_str()),
         Crl::Pkcs12("pki/signer-rsa.p12", pass.c_str()), 0, nullptr},
        {"PKCS#12 wrong password", Ocsp::Pkcs12("pki/signer-rsa.p12", L"wrong"),
         Crl::Pkcs12("pki/signer-rsa.p12", L"wrong"), kIncorrectPassword, nullptr},
        {"PKCS#12 password outside ASCII", Ocsp::Pkcs12("pki/signer-rsa.p12", L"p\u00e9"),
         Crl::Pkcs12("pki/signer-rsa.p12", L"p\u00e9"), kPasswordInvalidCharacters, nullptr},
        {"PKCS#12 of a PEM file", Ocsp::Pkcs12("pki/signer-rsa.pem", L"x"), Crl::Pkcs12("pki/signer-rsa.pem", L"x"),
         kPkcs12DecodingError, nullptr},
        {"EC key into the RSA class", Ocsp::RsaFromPem("pki/signer-ec.key"), Crl::RsaFromPem("pki/signer-ec.key"),
         kPrivateKeyUnreadable, nullptr},
        {"RSA key into the EC class", Ocsp::EcFromPkcs12("pki/signer-rsa.p12", pass.c_str(), -1),
         Crl::EcFromPkcs12("pki/signer-rsa.p12", pass.c_str(), -1), kPrivateKeyUnreadable, nullptr},
        {"key PKCS#12 size 0", Ocsp::EcFromPkcs12("pki/signer-ec.p12", pass.c_str(), 0),
         Crl::EcFromPkcs12("pki/signer-ec.p12", pass.c_str(), 0), kBadParameter, L"Key - nSize<=0"},
        {"self-signature of an issued certificate", Ocsp::SelfSignature("revocation/good.pem"),
         Crl::SelfSignature("revocation/good.pem"), kCertificateSignatureInvalid, nullptr},
        {"expired certificate", Ocsp::SelfSignature("expired/expired.pem"), Crl::SelfSignature("expired/expired.pem"),
         kCertificateNotTimeValid, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Both copies run before anything is compared, so a mismatch in one does not hide the
        // result of the other.
        const Outcome o = OcspOutcome(row.ocsp);
        const Outcome c = CrlOutcome(row.crl);
        EXPECT_EQ(o.code, row.code);
        EXPECT_EQ(c.code, row.code);
        // A row that succeeds has no exception and therefore no detail to compare.
        if (row.code == 0) continue;
        if (row.detail == nullptr) {
            EXPECT_FALSE(o.hasDetail);
            EXPECT_EQ(c.detail, L"");
        } else if (std::wstring(row.detail).rfind(L"Key - ", 0) == 0) {
            // The row holds only the common tail, because the real text starts with the class
            // name. "Key - nSize<=0" is expected as "OcspKey - nSize<=0" from one library and
            // "CrlKey - nSize<=0" from the other.
            EXPECT_EQ(o.detail, L"Ocsp" + std::wstring(row.detail));
            EXPECT_EQ(c.detail, L"Crl" + std::wstring(row.detail));
        } else {
            EXPECT_EQ(o.detail, row.detail);
            EXPECT_EQ(c.detail, row.detail);
        }
    }
}

TEST(RevocationCodeMapTest, OcspDigests) {
    using QOROcsp2Lib::OcspHash;
    // Null arguments are reported as bad parameters with a detail, while unknown but well-formed
    // names and identifiers give the unsupported code without one.
    const struct {
        const char* label;
        std::function<void()> action;
        int code;
        const wchar_t* detail;
    } rows[] = {
        {"signature algorithm identifier", [] { OcspHash::GetHashAlgorithmByOID("1.2.840.113549.1.1.11"); },
         kAlgorithmNotSupported, nullptr},
        {"null identifier", [] { OcspHash::GetHashAlgorithmByOID(nullptr); }, kBadParameter,
         L"OcspHash - pszOID == NULL"},
        {"hyphenated name", [] { OcspHash::GetHashAlgorithmByName("SHA-256"); }, kAlgorithmNotSupported, nullptr},
        {"null name", [] { OcspHash::GetHashAlgorithmByName(nullptr); }, kBadParameter, L"OcspHash - pszName == NULL"},
        {"algorithm 0", [] { OcspHash h(OcspHash::ocspHashNone); }, kHashGenerationError,
         L"OcspHash - Error loading Message Digest"},
    };
    for (const auto& row : rows) {
        const Outcome o = OcspOutcome(row.action);
        EXPECT_EQ(o.code, row.code) << row.label;
        // The presence of a detail is checked by itself, since an unexpected one would otherwise
        // go unnoticed in rows that list none.
        EXPECT_EQ(o.hasDetail, row.detail != nullptr) << row.label;
        if (row.detail != nullptr) {
            EXPECT_EQ(o.detail, row.detail) << row.label;
        }
    }
}

// The CRL certificate lives in the core vector: copies are independent.
TEST(X509CrlCertificateTest, VectorKeepsIndependentCopies) {
    using QORGetOneCrlLib::X509CrlCertificate;
    const std::string good = ReadFile(Rev("good.pem"));
    const std::string ca = ReadFile(Rev("ca.pem"));
    X509CrlCertificate source(good.c_str());
    qorstd::QORVector<X509CrlCertificate> list;
    // The list goes from source to ca, source, then ca, source, source. RemoveAt(0) leaves source,
    // source, and SetAt turns the second into ca. Inserting, shifting and overwriting are thus all
    // covered before the final two entries are checked.
    list.Add(source);
    list.InsertAt(X509CrlCertificate(ca.c_str()), 0);
    list.Add(source);
    list.RemoveAt(0);
    list.SetAt(X509CrlCertificate(ca.c_str()), 1);
    ASSERT_EQ(list.GetSize(), 2u);
    EXPECT_TRUE(list.GetAt(0) == source);
    EXPECT_TRUE(list.GetAt(1).IsSelfSigned());
    // Equal content but different X509 pointers: each element holds its own OpenSSL object, so
    // neither side can free the other's.
    EXPECT_NE(list.GetAt(0).m_pX509, source.m_pX509);
    // Emptying the source must leave the stored copy readable, which the serial number then
    // proves.
    source.Reset();
    EXPECT_STREQ(list.GetAt(0).GetSerialNumberStringHex().c_str(), "1002");
}
