// Certificates from outside (a host, a file, a token, a CMS or a server):
// DER and PEM conversions, every extension printed through the library's
// printers, the readers of the library's and the standard extensions, the
// name functions on subject and issuer, validity, chain check and the
// SHA-256 identifier.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_pkcs7.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl/qor_x509ext.h"

namespace {

// Takes one certificate and runs it through the library's builders, conversions, checks, name
// functions and extension readers. The entry point reads the first byte as option bits and tries
// the rest as DER, then as PEM text when DER is refused; both routes end in Certificate, which
// calls Builders first and Names and Extensions last. Many results are simply freed or ignored,
// while a signing-certificate value that does not encode or a size estimate that is too low ends
// in fuzzder::Fail. The flags byte is passed down and several functions reuse its bits, so giving
// a bit a new meaning changes what stored inputs exercise.
void Extensions(X509* cert, uint8_t flags) {
    BIO* out = BIO_new(BIO_s_mem());
    int n = X509_get_ext_count(cert);
    STACK_OF(X509_EXTENSION)* all = sk_X509_EXTENSION_new_null();
    for (int i = 0; i < n; i++) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        // The stack only borrows the extensions, which still belong to the certificate. It grows
        // with the loop, so a PrintErrors call inside the loop sees the entries up to the current
        // one, and the call after the loop sees them all.
        sk_X509_EXTENSION_push(all, ext);
        // Bit 0 selects a dump or an ASN.1 parse for unknown extensions, and bits 1 to 4 give an
        // even last argument from 0 to 30. Flags 0x35, for example, mean a dump with 20.
        unsigned long pflag = (flags & 1) ? X509V3_EXT_DUMP_UNKNOWN : X509V3_EXT_PARSE_UNKNOWN;
        QOR_X509Ext_Print(out, ext, pflag, flags & 0x1E);
        X509V3_EXT_print(out, ext, X509V3_EXT_ERROR_UNKNOWN, 2);
        std::free(QOR_X509Ext_QORTwinId_GetData(ext));
        int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ext));
        if (nid == NID_subject_alt_name || nid == NID_issuer_alt_name) {
            const int types[] = {GEN_OTHERNAME, GEN_EMAIL, GEN_DNS, GEN_URI, GEN_IPADD, GEN_X400};
            for (int t : types) {
                // The result is an array ended by a null pointer, with each string allocated
                // separately, so the strings are freed before the array. A null array skips the
                // loop and std::free accepts it.
                char** values = QOR_X509Ext_SubjectAltName_GetData(ext, t, (flags & 0x20) ? QOR_OID_USER_ID : nullptr);
                for (char** p = values; p && *p; p++) std::free(*p);
                std::free(values);
            }
            X509_NAME_free(QOR_X509Ext_SubjectAltName_GetDirectoryName(ext));
            // Starts as null so that the std::free below stays valid when the comparison reports
            // nothing through it.
            t_qor_openssl_errentry* wrong = nullptr;
            QOR_X509Ext_SubjectAltName_Compare(ext, ext, &wrong);
            std::free(QOR_X509Ext_PrintErrors(all, wrong, nullptr, nullptr));
            std::free(wrong);
            X509_EXTENSION_free(QOR_X509Ext_SubjectAltName_AddEmail(ext, "fuzz@example.test"));
            X509_EXTENSION_free(QOR_X509Ext_SubjectAltName_AddOtherName(ext, QOR_OID_USER_ID, "fuzz"));
        }
        if (nid == NID_qcStatements) {
            // A statement can be asked for by its OID text with 0 as the NID, or by NID with a
            // null text; both ways are used here.
            QOR_X509Ext_QcStatements_IsSet(ext, QOR_OID_QCS_COMPLIANCE, 0);
            QOR_X509Ext_QcStatements_IsSet(ext, nullptr, NID_id_qcs_pkixQCSyntax_v1);
            QOR_X509Ext_QcStatements_GetQcType(ext);
            X509_EXTENSION_free(QOR_X509Ext_QcStatements_AddStatement(ext, QOR_OID_QCS_SSCD));
        }
        if (nid == NID_ext_key_usage) QOR_X509Ext_ExtendedKeyUsage_IsSet(ext, nullptr, NID_code_sign);
        if (nid == NID_crl_distribution_points)
            X509_EXTENSION_free(QOR_X509Ext_CRLDistributionPoints_AddURI(ext, "http://crl.example.test/x.crl"));
    }
    // Comparing the subjectAltName of one certificate with the first one
    // found elsewhere in the list covers two different name sets.
    int san = X509_get_ext_by_NID(cert, NID_subject_alt_name, -1);
    // The search resumes behind san, so this finds a second subjectAltName or gives a negative
    // index. With no such extension at all, both indexes are negative and the comparison is
    // skipped.
    int ian = X509_get_ext_by_NID(cert, NID_subject_alt_name, san);
    if (san >= 0 && ian >= 0) {
        t_qor_openssl_errentry* wrong = nullptr;
        QOR_X509Ext_SubjectAltName_Compare(X509_get_ext(cert, san), X509_get_ext(cert, ian), &wrong);
        std::free(QOR_X509Ext_PrintErrors(all, wrong, "%s=%s", "; "));
        std::free(wrong);
    }
    // Frees the container only; sk_X509_EXTENSION_pop_free would release extensions that the
    // certificate still owns.
    sk_X509_EXTENSION_free(all);
    // The whole certificate as OpenSSL prints it meets every registered
    // method once more.
    X509_print_ex(out, cert, XN_FLAG_ONELINE, 0);
    BIO_free(out);
}

void Names(X509* cert) {
    // Both names are internal pointers into the certificate and must not be freed here.
    X509_NAME* names[] = {X509_get_subject_name(cert), X509_get_issuer_name(cert)};
    for (X509_NAME* name : names) {
        std::free(QOR_X509Name_Print(name, "UTF-8", 0));
        std::free(QOR_X509Name_Print(name, "ISO-8859-2", XN_FLAG_ONELINE));
        qor_oidval** items = QOR_X509Name_GetItems(name, "CP1250", '?');
        if (items != nullptr) QOR_X509Name_FreeItems(items);
        // Twenty bytes is exactly one SHA-1 digest; the three hash calls below overwrite the same
        // buffer.
        char sha1[20];
        QOR_X509Name_SHA1(name, sha1, sizeof(sha1));
        QOR_X509Name_SHA1_SortDNInUTF8(name, sha1, sizeof(sha1), nullptr);
        QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(name, "id", sha1, sizeof(sha1));
        QOR_X509Name_EntryCount(name, "2.5.4.3", nullptr);
        QOR_X509Name_FindEntry(name, "2.5.4.5", "QOR - ", 0);
    }
}

// A signing key of the host's; the certificate beside it is the hostile one.
EVP_PKEY* HostKey() {
    // The static makes key generation happen once, on the first call, and later inputs share the
    // key. Callers borrow it and must not free it.
    static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    return key;
}

// The builders that take a certificate from a token or a file: the
// signing-certificate-v2 value, the certHash extension, a SignedData around
// an external signature value, and signing with its size estimate, which is
// never below the real size.
void Builders(X509* cert, uint8_t flags) {
    STACK_OF(X509)* certs = sk_X509_new_null();
    // Pushing takes no reference, so cert must outlive the stack, and the stack is later released
    // with sk_X509_free, which leaves cert alone.
    sk_X509_push(certs, cert);
    QOR_ESS_SIGNING_CERT_V2* sc =
        QOR_Attr_SigningCertificateV2_Create(cert, certs, (flags & 1) ? EVP_sha256() : nullptr, flags & 2);
    // A null sc is an accepted refusal of the certificate, but a value that was built has to
    // encode to at least one byte.
    if (sc != nullptr && fuzzder::Encode(ASN1_ITEM_rptr(QOR_ESS_SIGNING_CERT_V2), sc).empty())
        fuzzder::Fail("signing-certificate-v2 value does not encode");
    QOR_ESS_SIGNING_CERT_V2_free(sc);
    X509_EXTENSION* ch = QOR_X509Ext_CommonPkiCertHash_Create(cert, NID_sha256);
    if (ch != nullptr) {
        BIO* out = BIO_new(BIO_s_mem());
        QOR_X509Ext_Print(out, ch, 0, 2);
        BIO_free(out);
        X509_EXTENSION_free(ch);
    }
    static const unsigned char kData[] = "content";
    // The minus 1 drops the terminating NUL and leaves 7 bytes. The same bytes stand in as the
    // signature value below, so that SignedData is only built and freed, not verified.
    BIO* data = BIO_new_mem_buf(kData, sizeof(kData) - 1);
    BIO* sig = BIO_new_mem_buf(kData, sizeof(kData) - 1);
    PKCS7_free(QOR_PKCS7_Create_EncryptedDigest(cert, certs, NID_sha256, data, NID_rsaEncryption, sig,
                                                (flags & 4) ? PKCS7_DETACHED : 0));
    BIO_free(data);
    BIO_free(sig);

    // HostKey is unrelated to the key inside cert, hence the key check option. The estimate and
    // the signing must get the same options and certificates, or comparing their sizes means
    // nothing.
    int pflags = PKCS7_BINARY | QOR_PKCS7_NOKEYCHECK | ((flags & 8) ? PKCS7_NOATTR : 0);
    data = BIO_new_mem_buf(kData, sizeof(kData) - 1);
    int estimate = QOR_PKCS7_GetSignSize(cert, HostKey(), certs, data, pflags, EVP_sha256(), nullptr, nullptr);
    BIO_free(data);
    // Reading uses up a memory BIO, so signing gets a fresh one over the same content.
    data = BIO_new_mem_buf(kData, sizeof(kData) - 1);
    PKCS7* p7 = QOR_PKCS7_Sign(cert, HostKey(), certs, data, pflags, EVP_sha256(), nullptr, nullptr);
    BIO_free(data);
    if (p7 != nullptr) {
        int real = i2d_PKCS7(p7, nullptr);
        // ECDSA signatures in DER vary by a few bytes from one signing to the next, so the
        // estimate must cover the longest form. With a real size of 1498, an estimate of 1500
        // passes and 1497 fails, as does a negative one.
        if (estimate < real) fuzzder::Fail("size estimate below the signed size");
        PKCS7_free(p7);
    }
    sk_X509_free(certs);
}

void Certificate(X509* cert, uint8_t flags) {
    Builders(cert, flags);
    unsigned char* pem = nullptr;
    if (QOR_X509Cer_Int2PEM(cert, &pem) == 0) {
        void* der = nullptr;
        size_t der_len = 0;
        X509* again = nullptr;
        // Reading the PEM back gives a second, independent certificate and a separate DER buffer,
        // each with its own release function.
        if (QOR_X509Cer_PEM2DER(reinterpret_cast<char*>(pem), &der, &der_len, &again) == 0) {
            std::free(der);
            X509_free(again);
        }
        std::free(pem);
    }
    QOR_X509Cer_CheckValidity(cert, 0);
    // Each step of flags moves the time by an eighth of a 365-day year, so 0 is the start of 1970
    // and 128 is 5840 days later, in late 1985. Multiplying before dividing keeps the eighths; the
    // product reaches 8041680000, more than 32 bits hold.
    QOR_X509Cer_CheckValidity(cert, static_cast<time_t>(flags) * 86400 * 365 / 8);
    char sha2[32];
    QOR_X509Cer_SHA256_UidAkidSkid(cert, "custom", sha2, sizeof(sha2));
    STACK_OF(X509)* trusted = sk_X509_new_null();
    // The certificate is its own trust anchor in the check below, and the stack again only borrows
    // it.
    sk_X509_push(trusted, cert);
    time_t when = (flags & 0x40) ? (time_t)-1 : 0;
    QOR_X509Cer_Verify(cert, trusted, nullptr, when);
    STACK_OF(X509)* ss = sk_X509_new_null();
    STACK_OF(X509)* im = sk_X509_new_null();
    QOR_X509Cer_SplitCaCerts(trusted, ss, im);
    // The two halves are freed as containers only, as their entries are the borrowed certificate.
    sk_X509_free(ss);
    sk_X509_free(im);
    sk_X509_free(trusted);
    Names(cert);
    Extensions(cert, flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    if (size < 1) return 0;
    uint8_t flags = data[0];
    // The scope object lasts until the function returns, so bit 7 governs tracing for both the DER
    // and the PEM attempt.
    fuzzder::TraceScope scope((flags & 0x80) != 0);
    const uint8_t* der = data + 1;
    size_t der_len = size - 1;

    X509* cert = nullptr;
    unsigned char* pem = nullptr;
    if (QOR_X509Cer_DER2PEM(der, der_len, &pem, &cert) == 0) {
        Certificate(cert, flags);
        X509_free(cert);
        std::free(pem);
    } else {
        // The same bytes as a PEM text.
        std::string text = fuzzder::AsText(der, der_len);
        void* out = nullptr;
        size_t out_len = 0;
        // PEM2DER gets no length, so the text ends at its first NUL. As in the DER branch, 0 means
        // success and the certificate and buffer are then released here.
        if (QOR_X509Cer_PEM2DER(text.c_str(), &out, &out_len, &cert) == 0) {
            Certificate(cert, flags);
            X509_free(cert);
            std::free(out);
        }
    }
    return 0;
}
