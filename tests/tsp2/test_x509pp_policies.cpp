// The shared x509pp templates under a second policy shaped like the OCSP and
// CRL libraries' (core byte array and string vector, no log channel, other
// error numbers, extensions asked for by type), next to the time-stamp
// instantiation, over the same certificates.
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <string>

#include "TspTestSupport.h"
#include "qorstd/QORVector.h"
#include "qortsp2/TspCertificate.h"
#include "x509pp/Certificate.h"
#include "x509pp/Exception.h"
#include "x509pp/Hash.h"
#include "x509pp/Logger.h"
#include "x509pp/Name.h"

namespace {

// The text is the same for each code, so errors from this policy can be told apart by number and
// detail alone.
struct OtherTable {
    static const wchar_t* Describe(int) { return L"other"; }
};
// Instantiating the exception over its own table makes a distinct type, so a handler for it does
// not match exceptions built over a different table.
typedef x509pp::BasicException<OtherTable> OtherException;

struct OtherPolicy {
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { OtherException::Throw(code, detail); }
    static const wchar_t* NoDetail() { return L""; }
    typedef qorstd::QORArray<unsigned char> Bytes;
    typedef qorstd::QORString String;
    typedef qorstd::QORStringW StringW;
    typedef qorstd::QORVector<qorstd::QORString> StringList;
    typedef x509pp::NullLogger Logger;
    // Unscoped, so the values convert to int and compare directly with m_nErrorCode.
    enum {
        BadParameter = 102,
        OutOfMemory = 104,
        Algorithm = 109,
        Encoding = 110,
        Decoding = 111,
        KeyUnreadable = 112,
        PemWrite = 124,
        PemRead = 125,
        Pkcs12Decode = 126,
        PasswordCharacters = 127,
        WrongPassword = 128,
        Pkcs12Parse = 129,
        HashError = 130,
        NotTimeValid = 131,
        BadSignature = 132
    };
    static const wchar_t* KeyPrefix() { return L"OtherKey - "; }
    static const wchar_t* HashPrefix() { return L"OtherHash - "; }
    static const wchar_t* NameExportDetail() { return L"i2d_X509_NAME() failed"; }
    static const wchar_t* PemNullDetail() { return L"pszCertPem=NULL"; }
    static const wchar_t* PemEmptyDetail() { return L"nCertPemSize=0"; }
    static const wchar_t* CertificateLogName() { return L"OtherCertificate"; }
};

// The class passes itself as the first template argument, so the base is instantiated for this
// class and this policy together.
class OtherCertificate : public x509pp::BasicCertificate<OtherCertificate, OtherPolicy> {
public:
    OtherCertificate() {}
    explicit OtherCertificate(const char* pem) { ImportPEM(pem); }
    // Self-signature check, as the OCSP and CRL copies verify.
    void Verify(int option) {
        // With no certificate loaded the call returns quietly and neither check runs.
        if (m_pX509 == nullptr) return;
        // Runs for each option value and ahead of the signature, so a throw here means the
        // signature is not looked at.
        CheckTimeValid();
        // Bit 0 selects the signature check. The certificate is passed as its own signer, so an
        // issued one fails: option 1 checks both time and signature, option 0 the time alone.
        if (option & 1) CheckSignedBy(m_pX509);
    }
};

template <class F>
int OtherCode(F&& f) {
    // Zero means nothing was thrown, so it cannot serve as an expected error code. Exceptions of
    // other types pass through and fail the calling test.
    try {
        f();
    } catch (const OtherException& e) {
        return e.m_nErrorCode;
    }
    return 0;
}

std::string Pem(const std::string& rel) { return tsptest::ReadText(tsptest::Fixture(rel)); }

}  // namespace

// Extended key usages: the walk of the time-stamp class keeps them reversed,
// the by-type parse keeps their order.
TEST(X509ppPolicyTest, ExtendedKeyUsageOrderIsAParameter) {
    const std::string pem = Pem("tsa/server.pem");
    OtherCertificate other(pem.c_str());
    QORTsp2Lib::TspCertificate tsp(pem.c_str());
    // A fatal assertion, because the next lines read indexes 0 and 1.
    ASSERT_EQ(other.m_vExtendedKeyUsages.GetSize(), 2u);
    EXPECT_STREQ(other.m_vExtendedKeyUsages.GetAt(0).c_str(), "1.3.6.1.5.5.7.3.1");
    EXPECT_STREQ(other.m_vExtendedKeyUsages.GetAt(1).c_str(), "1.3.6.1.5.5.7.3.2");
    ASSERT_EQ(tsp.m_vExtendedKeyUsages.GetSize(), 2u);
    EXPECT_STREQ(tsp.m_vExtendedKeyUsages.GetAt(0).c_str(), "1.3.6.1.5.5.7.3.2");
    EXPECT_STREQ(tsp.m_vExtendedKeyUsages.GetAt(1).c_str(), "1.3.6.1.5.5.7.3.1");
    // The rest of the time-stamp class's extensions.
    EXPECT_STREQ(tsp.m_szOcspUrl.c_str(), "http://127.0.0.1:1/second");
    ASSERT_EQ(tsp.m_vCertificatePolicies.GetSize(), 2u);
    EXPECT_STREQ(tsp.m_vCertificatePolicies.GetAt(1).c_str(), "1.2.3.4.2");
    EXPECT_EQ(tsp.m_nKeyUsage, 0xA0u);
    // Both agree on everything they share.
    EXPECT_STREQ(other.GetSubjectKeyIdStringHex().c_str(), tsp.GetSubjectKeyIdStringHex().c_str());
    EXPECT_STREQ(other.GetAuthorityKeyIdStringHex().c_str(), tsp.GetAuthorityKeyIdStringHex().c_str());
    // Both sides become std::wstring so that the characters are compared; comparing the raw
    // pointers would compare addresses.
    EXPECT_EQ(std::wstring(other.GetSubjectStringX500().c_str()), std::wstring(tsp.GetSubjectStringX500(0).c_str()));
    EXPECT_STREQ(other.ExportPEM().c_str(), tsp.ExportPEM().c_str());
}

TEST(X509ppPolicyTest, NumbersDetailsAndSelfSignature) {
    OtherCertificate c;
    try {
        c.ImportPEM("");
        // Reached only if the import returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const OtherException& e) {
        EXPECT_EQ(e.m_nErrorCode, OtherPolicy::BadParameter);
        EXPECT_STREQ(e.GetDetail(), L"nCertPemSize=0");
    }
    // A DER SEQUENCE of length zero: valid framing, but none of the fields a certificate requires,
    // so decoding fails.
    const unsigned char junk[] = {0x30, 0x00};
    EXPECT_EQ(OtherCode([&] { c.Import(junk, sizeof junk); }), OtherPolicy::Decoding);
    // The armour lines are correct but "!" is outside the base64 alphabet, so the failure comes
    // from reading the PEM, before any DER is decoded.
    EXPECT_EQ(OtherCode([&] { c.ImportPEM("-----BEGIN CERTIFICATE-----\n!\n-----END CERTIFICATE-----\n"); }),
              OtherPolicy::PemRead);

    const std::string root = Pem("pki/root.pem");
    const std::string tsa = Pem("pki/tsa.pem");
    OtherCertificate self(root.c_str());
    self.Verify(1);
    OtherCertificate issued(tsa.c_str());
    // Passing with option 0 first shows that the time check accepts this certificate, so the error
    // expected next comes from the signature.
    issued.Verify(0);
    EXPECT_EQ(OtherCode([&] { issued.Verify(1); }), OtherPolicy::BadSignature);

    EXPECT_EQ(OtherCode([&] { x509pp::BasicHash<OtherPolicy>::GetHashAlgorithmByOID("1.2.3"); }),
              OtherPolicy::Algorithm);
    EXPECT_EQ(x509pp::BasicHash<OtherPolicy>::GetHashAlgorithmByName("sha1"), 1);
}

// A subject key identifier present twice counts as absent for the by-type
// parse; the walk keeps one of them.
TEST(X509ppPolicyTest, DuplicateExtensionHandling) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* x = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 5);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("dup"), -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(x));
    X509_set_pubkey(x, key);
    // Adds two identifiers of different length and content, so the result shows which one was
    // kept.
    for (const char* v : {"0102", "030405"}) {
        ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
        long len = 0;
        unsigned char* bytes = OPENSSL_hexstr2buf(v, &len);
        // Copies the bytes, which is why the buffer can be freed right after. For "0102" len is 2.
        ASN1_OCTET_STRING_set(id, bytes, static_cast<int>(len));
        OPENSSL_free(bytes);
        // The append flag adds the extension without looking for an existing one; the default mode
        // would refuse the second identifier.
        X509_add1_ext_i2d(x, NID_subject_key_identifier, id, 0, X509V3_ADD_APPEND);
        ASN1_OCTET_STRING_free(id);
    }
    // Signing comes last because the signature covers the names, validity, key and extensions set
    // above.
    X509_sign(x, key, EVP_sha256());

    OtherCertificate other;
    other.ImportX509(x);
    EXPECT_TRUE(other.GetSubjectKeyIdStringHex().empty());
    QORTsp2Lib::TspCertificate tsp(x);
    // The walk ends up with the value appended second.
    EXPECT_STREQ(tsp.GetSubjectKeyIdStringHex().c_str(), "030405");
    X509_free(x);
    EVP_PKEY_free(key);
}
