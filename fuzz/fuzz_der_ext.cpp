// One certificate extension value from outside, under each identifier the
// library prints or reads: the registered printers (both QC statement
// variants), the readers and "add" builders of the standard extensions, and
// the library's own templates with their re-encoding.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/asn1t.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_x509ext.h"

namespace {

// Treats the input as the value of one certificate extension. The top bit of the first byte
// chooses the route: either the bytes go through one of the library's ASN.1 templates and a
// stable-encoding check, or Extension wraps them under an identifier from this table and calls the
// printer, the readers and the add builders on the result. The registered printing methods are
// process-wide state that outlives one input, so UseQcVariant must set them before Extension runs.
// The order of the table decides which identifier a stored input gets.
const char* const kOids[] = {
    QOR_OID_COMMON_PKI_CERT_HASH,
    QOR_OID_EXPIRED_CERTS_ON_CRL,
    QOR_OID_CERT_INTERCONNECTION,
    QOR_OID_STATEMENTS,
    QOR_OID_MOBILE_SIGNATURE,
    QOR_OID_TWIN_ID,
    "1.3.6.1.5.5.7.1.3" /* qcStatements */,
    "2.5.29.17" /* subjectAltName */,
    "2.5.29.37" /* extendedKeyUsage */,
    "2.5.29.31" /* crlDistributionPoints */,
};
constexpr size_t kOidCount = sizeof(kOids) / sizeof(kOids[0]);

// The registered qcStatements method is either the regular or the tolerant
// one; switching re-registers every method of the library.
void UseQcVariant(bool tolerant) {
    // Starts at -1, which equals neither variant, so the first call registers methods whichever
    // one is asked for. Later calls do the work only when the variant changes.
    static int current = -1;
    if (current == static_cast<int>(tolerant)) return;
    QOR_OpenSSL_Crypto_Cleanup();
    if (!tolerant) {
        QOR_X509Ext_AddAll();
    } else {
        // The library's methods with the tolerant one in place of the
        // regular QC statement method.
        int (*const methods[])(void) = {QOR_X509Ext_CommonPkiCertHash_Add,      QOR_X509Ext_ExpiredCertsOnCRL_Add,
                                        QOR_X509Ext_QorCertInterconnection_Add, QOR_X509Ext_QorStatements_Add,
                                        QOR_X509Ext_QorMobileSignature_Add,     QOR_X509Ext_QorTwinId_Add,
                                        QOR_X509Ext_QcStatements_BadPDS_Add,    QOR_X509Ext_SubjectAltName_Add};
        // The return values are ignored, so a failed registration would show only as an extension
        // printed as unknown.
        for (auto add : methods) add();
    }
    current = tolerant;
}

// Maps a number from 0 to 15 to a template. 1, 5 and 13 to 15 have none and give null, which the
// caller treats as nothing to do.
const ASN1_ITEM* TemplateFor(size_t which) {
    switch (which) {
        case 0: return ASN1_ITEM_rptr(COMMON_PKI_CERT_HASH);
        case 2: return ASN1_ITEM_rptr(QOR_CERT_INTERCONNECTION);
        case 3: return ASN1_ITEM_rptr(QOR_STATEMENTS);
        case 4: return ASN1_ITEM_rptr(QOR_MOBILE_SIGN);
        case 6: return ASN1_ITEM_rptr(QC_STATEMENTS);
        case 7: return ASN1_ITEM_rptr(QC_STATEMENTS_BADPDS);
        case 8: return ASN1_ITEM_rptr(SEMANTICS_INFO);
        case 9: return ASN1_ITEM_rptr(ESI_QC_TYPE);
        case 10: return ASN1_ITEM_rptr(QC_STATEMENT);
        case 11: return ASN1_ITEM_rptr(QC_STATEMENT_BADPDS);
        case 12: return ASN1_ITEM_rptr(ESI_PDS_LOCATION);
        default: return nullptr;
    }
}

void Extension(const char* oid, const std::vector<uint8_t>& value, uint8_t flags) {
    // The 1 accepts only the dotted number form, so a table entry written as a name would not
    // convert.
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, value.data(), static_cast<int>(value.size()));
    // The new extension holds its own copies of the identifier and the value, so both originals
    // can be freed at once. Bit 0 marks it critical.
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, flags & 1, os);
    ASN1_OCTET_STRING_free(os);
    ASN1_OBJECT_free(obj);
    if (ext == nullptr) return;
    BIO* out = BIO_new(BIO_s_mem());
    // The top four bits become a number from 0 to 15: flags 0x52 select the dump and pass 5.
    QOR_X509Ext_Print(out, ext, (flags & 2) ? X509V3_EXT_DUMP_UNKNOWN : X509V3_EXT_PARSE_UNKNOWN, flags >> 4);
    BIO_free(out);
    // From here each reader and builder runs whatever the identifier is, so they also meet
    // extensions of a type they were not made for.
    std::free(QOR_X509Ext_QORTwinId_GetData(ext));
    const int types[] = {GEN_OTHERNAME, GEN_EMAIL, GEN_DNS, GEN_URI, GEN_IPADD};
    for (int t : types) {
        char** values = QOR_X509Ext_SubjectAltName_GetData(ext, t, (flags & 4) ? "1.2.3.4" : nullptr);
        for (char** p = values; p && *p; p++) std::free(*p);
        std::free(values);
    }
    X509_NAME_free(QOR_X509Ext_SubjectAltName_GetDirectoryName(ext));
    t_qor_openssl_errentry* wrong = nullptr;
    X509_EXTENSION* other = QOR_X509Ext_SubjectAltName_AddEmail(ext, "a@b.test");
    // Adding an address may give null, for instance for a value that does not decode; the
    // extension is then compared with itself. other must stay alive until this call is done.
    QOR_X509Ext_SubjectAltName_Compare(ext, other ? other : ext, &wrong);
    std::free(QOR_X509Name_PrintErrors(nullptr, wrong, nullptr, nullptr));
    std::free(wrong);
    X509_EXTENSION_free(other);
    X509_EXTENSION_free(QOR_X509Ext_SubjectAltName_AddOtherName(ext, QOR_OID_MPSV_IK, "x"));
    QOR_X509Ext_QcStatements_IsSet(ext, QOR_OID_QCS_PDS, 0);
    QOR_X509Ext_QcStatements_GetQcType(ext);
    X509_EXTENSION_free(QOR_X509Ext_QcStatements_AddStatement(ext, QOR_OID_QCS_COMPLIANCE));
    QOR_X509Ext_ExtendedKeyUsage_IsSet(ext, "1.3.6.1.5.5.7.3.4", 0);
    X509_EXTENSION_free(QOR_X509Ext_CRLDistributionPoints_AddURI(ext, "http://x.test/c.crl"));
    X509_EXTENSION_free(ext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t which = in.Byte();
    uint8_t flags = in.Byte();
    fuzzder::TraceScope scope((flags & 0x08) != 0);
    std::vector<uint8_t> value = in.Rest();
    if (which & 0x80) {
        // Only the low four bits count here: a first byte of 0x86 gives 6, the QC_STATEMENTS
        // template.
        const ASN1_ITEM* it = TemplateFor(which & 0x0F);
        if (it != nullptr) fuzzder::CheckStableEncoding(it, value, (flags & 0x10) != 0);
        return 0;
    }
    UseQcVariant((which & 0x40) != 0);
    // The remainder keeps the index inside the table. A first byte of 0x4D selects the tolerant
    // variant, and its low six bits, 13, give index 3, QOR_OID_STATEMENTS.
    Extension(kOids[(which & 0x3F) % kOidCount], value, flags);
    return 0;
}
