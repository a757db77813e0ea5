/*
 * Tests the extension layer on top of OpenSSL: registering its extension methods, printing,
 * decoding and encoding, and the builders and readers of single extensions. OpenSSL's method table
 * is shared by the whole process, so the fixture empties it around each test, and several tests
 * register the methods they need first. Expected encodings come from elsewhere than the builder
 * under test: sample certificates, OpenSSL's configuration syntax or its command-line tool. Ext
 * and the similar wrappers own what the builders return, while decoded structures and stacks are
 * released by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/conf.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "openssl_test_util.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_x509ext.h"

using namespace qortest;

namespace {

using Strings = std::vector<std::string>;

Ext ConfExt(int nid, const char* value) { return Ext(X509V3_EXT_conf_nid(nullptr, nullptr, nid, value)); }

// The result points into the certificate, so it must not be freed or outlive it. The search starts
// at -1, before the first extension, and finds the first match; a null certificate or a missing
// extension gives null. The 1 makes OBJ_txt2obj accept dotted numbers, not names.
X509_EXTENSION* FindExt(X509* cert, const char* oid) {
    if (cert == nullptr) return nullptr;
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    int idx = X509_get_ext_by_OBJ(cert, obj, -1);
    ASN1_OBJECT_free(obj);
    return idx < 0 ? nullptr : X509_get_ext(cert, idx);
}

// Collects the print output in a memory BIO and returns it as text. The status of the print call
// goes to result if that is given, so a test can check a refusal as well as the output.
std::string PrintExt(X509_EXTENSION* ext, int indent = 2, int* result = nullptr) {
    Bio out(BIO_new(BIO_s_mem()));
    int r = QOR_X509Ext_Print(out.get(), ext, 0, indent);
    if (result) *result = r;
    return MemBio(out.get());
}

// Takes over a null-terminated array, freeing the strings first and then the array itself. A null
// array becomes the single entry "<null>", which keeps it apart from an array without entries.
Strings TakeArray(char** arr) {
    Strings out;
    if (arr == nullptr) return {"<null>"};
    for (char** p = arr; *p; p++) {
        out.push_back(*p);
        std::free(*p);
    }
    std::free(arr);
    return out;
}

// Every test starts from a clean method table with the library's objects.
class ExtTest : public ::testing::Test {
protected:
    // Cleaning up right after the start-up empties the method table. The objects are added
    // afterwards, because the tests look up identifiers by name.
    void SetUp() override {
        QOR_OpenSSL_Crypto_Startup();
        QOR_OpenSSL_Crypto_Cleanup();
        ASSERT_EQ(QOR_Obj_AddAll(), 0);
    }
    void TearDown() override {
        // Leaves no methods behind for the next test; the error queue is cleared because
        // deliberate failures may have filled it.
        QOR_OpenSSL_Crypto_Cleanup();
        ERR_clear_error();
    }
    // The registration the certificate library performs at start-up.
    static void RegisterLikeStartup() {
        QOR_X509Ext_CommonPkiCertHash_Add();
        QOR_X509Ext_ExpiredCertsOnCRL_Add();
        QOR_X509Ext_QorCertInterconnection_Add();
        QOR_X509Ext_QorStatements_Add();
        QOR_X509Ext_QorMobileSignature_Add();
        QOR_X509Ext_QorTwinId_Add();
        // Registers the tolerant variant. QOR_X509Ext_AddAll brings the regular one for the same
        // extension, as the PDS addresses printed after it show; the tolerant one prints "bad
        // data" there.
        QOR_X509Ext_QcStatements_BadPDS_Add();
        QOR_X509Ext_SubjectAltName_Add();
    }
};

struct PrintCase {
    const char* oid;
    const char* text;
};

TEST_F(ExtTest, CertificateExtensionsPrintAfterRegistration) {
    ASSERT_EQ(QOR_X509Ext_AddAll(), 0);
    Cert cert = LoadCert("qcert/qc.pem");
    ASSERT_NE(cert, nullptr);
    const PrintCase cases[] = {
        {"2.5.29.17",
         "  othername:QOR User ID:12345\n  DNS:qc.example.test\n  email:qc@example.test\n"
         "  othername::<unsupported>"},
        {"1.3.6.1.5.5.7.1.3",
         "  QcCompliance\n  QcSSCD\n  QcType\n    QcType: esign\n  QcPDS\n    QcEuPDS:\n"
         "      en: https://pds.example.test/en.pdf\n      cs: https://pds.example.test/cs.pdf"},
        {QOR_OID_CERT_INTERCONNECTION, "  ID: IC-7 (master)\n  CertCount: 3\n  ProductName: Pelmora Card"},
        {QOR_OID_TWIN_ID, "  TWIN-0042"},
        {QOR_OID_MOBILE_SIGNATURE, "  AppName: SignApp"},
        {QOR_OID_STATEMENTS, "  First statement\n  Second statement\n  Third statement"},
        {QOR_OID_COMMON_PKI_CERT_HASH,
         "  Algorithm: sha256\n  Hash: 00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"},
        {QOR_OID_EXPIRED_CERTS_ON_CRL, "  Jan  1 12:00:00 2020 GMT"},
    };
    for (const auto& c : cases) {
        X509_EXTENSION* ext = FindExt(cert.get(), c.oid);
        ASSERT_NE(ext, nullptr) << c.oid;
        int r = 0;
        EXPECT_EQ(PrintExt(ext, 2, &r), c.text) << c.oid;
        EXPECT_EQ(r, 1) << c.oid;
    }
    // The certificate as a whole prints through OpenSSL with these methods.
    Bio out(BIO_new(BIO_s_mem()));
    ASSERT_EQ(X509_print(out.get(), cert.get()), 1);
    std::string text = MemBio(out.get());
    EXPECT_NE(text.find("QOR Twin ID: \n                TWIN-0042"), std::string::npos) << text;
    EXPECT_NE(text.find("QcType: esign"), std::string::npos);
}

TEST_F(ExtTest, UserIdOtherNameLimits) {
    std::string name = QOR_Obj_Oid2Name(QOR_OID_USER_ID, 1);
    // Name and value together may take 254 bytes. With a name of 11 bytes the limit is 244: a
    // value of 243 digits is printed, one of 244 gives "<too long>".
    size_t limit = 255 - name.size();  // values of this length no longer fit
    for (size_t len : {limit - 1, limit}) {
        std::string value(len, '7');
        Ext san(QOR_X509Ext_SubjectAltName_AddOtherName(nullptr, QOR_OID_USER_ID, value.c_str()));
        std::string expected = len < limit ? "othername:" + name + ":" + value : "othername::<too long>";
        EXPECT_EQ(PrintExt(san.get(), 0), expected) << len;
    }
}

TEST_F(ExtTest, TolerantQcStatementsReadABadPds) {
    Cert bad = LoadCert("qcert/qc-badpds.pem");
    ASSERT_NE(bad, nullptr);
    X509_EXTENSION* ext = FindExt(bad.get(), "1.3.6.1.5.5.7.1.3");
    ASSERT_NE(ext, nullptr);
    std::string der = ExtValue(ext);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    EXPECT_EQ(d2i_QC_STATEMENTS(nullptr, &p, static_cast<long>(der.size())), nullptr);

    // A d2i call may move the pointer it is given, so the second decoding starts from a fresh one.
    p = reinterpret_cast<const unsigned char*>(der.data());
    QC_STATEMENTS_BADPDS* sts = d2i_QC_STATEMENTS_BADPDS(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(sts, nullptr);
    ASSERT_EQ(sk_QC_STATEMENT_num(sts), 2);
    EXPECT_EQ(OBJ_obj2nid(sk_QC_STATEMENT_value(sts, 0)->statementId), OBJ_txt2nid(QOR_OID_QCS_COMPLIANCE));
    // The tolerant type keeps the PDS content as a generic ASN.1 value. That is why malformed
    // content does not stop the decoding, and why encoding it again yields the original bytes.
    ASSERT_NE(sk_QC_STATEMENT_value(sts, 1)->statementInfo.other, nullptr);
    EXPECT_EQ(sk_QC_STATEMENT_value(sts, 1)->statementInfo.other->type, V_ASN1_SEQUENCE);
    unsigned char* again = nullptr;
    int len = i2d_QC_STATEMENTS_BADPDS(sts, &again);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again), static_cast<size_t>(len)), der);
    OPENSSL_free(again);
    QC_STATEMENTS_BADPDS_free(sts);

    // The regular method cannot print it, the tolerant one says "bad data".
    ASSERT_EQ(QOR_X509Ext_QcStatements_Add(), 0);
    int r = -1;
    PrintExt(ext, 2, &r);
    EXPECT_EQ(r, 0);
    // Both variants serve the same extension id, so the regular one has to go before the tolerant
    // one is registered.
    QOR_OpenSSL_Crypto_Cleanup();
    // From here on X509V3_EXT_d2i yields the tolerant structure. It returns an untyped pointer, so
    // the cast and the free function below must match the variant registered here.
    RegisterLikeStartup();
    EXPECT_EQ(PrintExt(ext, 2, &r), "  QcCompliance\n  QcPDS\n    QcEuPDS: bad data");
    EXPECT_EQ(r, 1);
    // Through the tolerant method a certificate's statements stay readable.
    auto* viaMethod = static_cast<QC_STATEMENTS_BADPDS*>(X509V3_EXT_d2i(ext));
    ASSERT_NE(viaMethod, nullptr);
    EXPECT_EQ(sk_QC_STATEMENT_num(viaMethod), 2);
    QC_STATEMENTS_BADPDS_free(viaMethod);
}

// The tolerance covers the PDS statement, not the type statement, so both decoders refuse this
// sample. They are called directly and need no registered method.
TEST_F(ExtTest, QcTypeWithTwoTypesFailsBothVariants) {
    Cert two = LoadCert("qcert/qc-twotypes.pem");
    ASSERT_NE(FindExt(two.get(), "1.3.6.1.5.5.7.1.3"), nullptr);
    std::string der = ExtValue(FindExt(two.get(), "1.3.6.1.5.5.7.1.3"));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    EXPECT_EQ(d2i_QC_STATEMENTS(nullptr, &p, static_cast<long>(der.size())), nullptr);
    p = reinterpret_cast<const unsigned char*>(der.data());
    EXPECT_EQ(d2i_QC_STATEMENTS_BADPDS(nullptr, &p, static_cast<long>(der.size())), nullptr);
}

TEST_F(ExtTest, RegularQcStatementsDecodeTypedAndReencode) {
    Cert cert = LoadCert("qcert/qc.pem");
    X509_EXTENSION* ext = FindExt(cert.get(), "1.3.6.1.5.5.7.1.3");
    ASSERT_NE(ext, nullptr);
    std::string der = ExtValue(ext);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    QC_STATEMENTS* sts = d2i_QC_STATEMENTS(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(sts, nullptr);
    ASSERT_EQ(sk_QC_STATEMENT_num(sts), 4);
    EXPECT_EQ(sk_QC_STATEMENT_value(sts, 0)->statementInfo.other, nullptr);
    // The id of a statement decides which member of statementInfo may be read. In this certificate
    // statement 2 is the type and statement 3 the PDS list; pds below is borrowed from sts and
    // goes with it.
    EXPECT_EQ(OBJ_obj2nid(sk_QC_STATEMENT_value(sts, 2)->statementInfo.qcType->qcType), OBJ_txt2nid(QOR_OID_QCT_ESIGN));
    STACK_OF(ESI_PDS_LOCATION)* pds = sk_QC_STATEMENT_value(sts, 3)->statementInfo.qcEuPDS;
    ASSERT_EQ(sk_ESI_PDS_LOCATION_num(pds), 2);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(sk_ESI_PDS_LOCATION_value(pds, 1)->language))),
        "cs");
    // The length-only pass and the writing pass agree.
    int len = i2d_QC_STATEMENTS(sts, nullptr);
    unsigned char* again = nullptr;
    EXPECT_EQ(i2d_QC_STATEMENTS(sts, &again), len);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again), static_cast<size_t>(len)), der);
    OPENSSL_free(again);
    QC_STATEMENTS* copy = static_cast<QC_STATEMENTS*>(ASN1_item_dup(ASN1_ITEM_rptr(QC_STATEMENTS), sts));
    ASSERT_NE(copy, nullptr);
    QC_STATEMENTS_free(copy);
    QC_STATEMENTS_free(sts);

    // The statement is given by dotted OID or name, or by its numeric id when the text is null.
    // The answer is 1 for present, 0 for a known statement that is absent, and -1 for an unknown
    // identifier or a null extension.
    EXPECT_EQ(QOR_X509Ext_QcStatements_IsSet(ext, "0.4.0.1862.1.1", 0), 1);
    EXPECT_EQ(QOR_X509Ext_QcStatements_IsSet(ext, "QcSSCD", 0), 1);
    EXPECT_EQ(QOR_X509Ext_QcStatements_IsSet(ext, nullptr, OBJ_txt2nid(QOR_OID_QCS_LIMIT_VALUE)), 0);
    EXPECT_EQ(QOR_X509Ext_QcStatements_IsSet(ext, "1.2.3.4.5.6.7", 0), -1);
    EXPECT_EQ(QOR_X509Ext_QcStatements_IsSet(nullptr, "QcSSCD", 0), -1);
    EXPECT_EQ(QOR_X509Ext_QcStatements_GetQcType(ext), OBJ_txt2nid(QOR_OID_QCT_ESIGN));
    EXPECT_EQ(QOR_X509Ext_QcStatements_GetQcType(nullptr), -1);
    Ext noType(QOR_X509Ext_QcStatements_AddStatement(nullptr, QOR_OID_QCS_COMPLIANCE));
    EXPECT_EQ(QOR_X509Ext_QcStatements_GetQcType(noType.get()), 0);
}

// The extension method expects a bare algorithm OID before the hash, which is also what the
// builder writes. The sample holds an AlgorithmIdentifier instead, so printing it reports 0.
TEST_F(ExtTest, CertHashAsAlgorithmIdentifierIsUnknown) {
    ASSERT_EQ(QOR_X509Ext_AddAll(), 0);
    Cert cert = LoadCert("qcert/qc-certhash-algid.pem");
    ASSERT_NE(FindExt(cert.get(), QOR_OID_COMMON_PKI_CERT_HASH), nullptr);
    int r = -1;
    PrintExt(FindExt(cert.get(), QOR_OID_COMMON_PKI_CERT_HASH), 2, &r);
    EXPECT_EQ(r, 0);
}

TEST_F(ExtTest, QcStatementsFromConfiguration) {
    const char* conf_text =
        "[pds]\nen = https://x.test/en.pdf\n"
        "[sem]\nsemanticsIdentifier = 1.2.3.4\nnameRegistrationAuthorities = URI:http://ra.test\n"
        "[badpds]\neng = https://x.test/en.pdf\n"
        "[badsem]\nother = 1\n";
    // The same five statements, spelled out for OpenSSL's ASN.1 generator; the keys a to e give
    // their order. The last is a type statement without content, which the parser accepts.
    const std::string expected = GenConfDer(
        "asn1=SEQUENCE:qcs\n[qcs]\na=SEQUENCE:c\nb=SEQUENCE:t\nc=SEQUENCE:p\nd=SEQUENCE:s\n"
        "e=SEQUENCE:tn\n"
        "[c]\nid=OID:0.4.0.1862.1.1\n"
        "[t]\nid=OID:0.4.0.1862.1.6\ninfo=SEQUENCE:tt\n[tt]\nt=OID:0.4.0.1862.1.6.3\n"
        "[p]\nid=OID:0.4.0.1862.1.5\ninfo=SEQUENCE:pl\n[pl]\nl=SEQUENCE:l1\n"
        "[l1]\nurl=IA5STRING:https://x.test/en.pdf\nlang=PRINTABLESTRING:en\n"
        "[s]\nid=OID:1.3.6.1.5.5.7.11.2\ninfo=SEQUENCE:si\n[si]\nsid=OID:1.2.3.4\nras=SEQUENCE:ras\n"
        "[ras]\nu=IMPLICIT:6,IA5STRING:http://ra.test\n"
        "[tn]\nid=OID:0.4.0.1862.1.6\n");
    const char* value =
        "QcCompliance, id-etsi-qcs-QcType:id-etsi-qct-web, QcPDS:@pds, id-qcs-pkixQCSyntax-v2:@sem, "
        "id-etsi-qcs-QcType";

    // Both variants must produce the same bytes from the same configuration. They differ in the
    // printed PDS, which the tolerant one reports as "bad data" even though it is well formed.
    for (int tolerant = 0; tolerant < 2; tolerant++) {
        QOR_OpenSSL_Crypto_Cleanup();
        ASSERT_EQ(tolerant ? QOR_X509Ext_QcStatements_BadPDS_Add() : QOR_X509Ext_QcStatements_Add(), 0);
        CONF* conf = NCONF_new(nullptr);
        Bio in(BIO_new_mem_buf(conf_text, -1));
        long eline = 0;
        ASSERT_EQ(NCONF_load_bio(conf, in.get(), &eline), 1);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
        // Without the configuration in the context, the "@" references to sections could not be
        // resolved.
        X509V3_set_nconf(&ctx, conf);
        Ext ext(X509V3_EXT_nconf(conf, &ctx, "qcStatements", value));
        ASSERT_NE(ext, nullptr) << tolerant;
        EXPECT_EQ(Hex(ExtValue(ext.get())), Hex(expected)) << tolerant;
        std::string printed = PrintExt(ext.get(), 0);
        EXPECT_EQ(printed, std::string("QcCompliance\nQcType\n  QcType: web\nQcPDS\n") +
                               (tolerant ? "  QcEuPDS: bad data\n" : "  QcEuPDS:\n    en: https://x.test/en.pdf\n") +
                               "id-qcs-pkixQCSyntax-v2\n  Identifier: 1.2.3.4\n  RegistrationAuthorities:\n"
                               "    URI: http://ra.test\nQcType")
            << tolerant;
        // Refusals: a three-letter language, a section reference without '@',
        // a section line of another name.
        for (const char* bad :
             {"QcPDS:@badpds", "id-qcs-pkixQCSyntax-v2:sem", "id-qcs-pkixQCSyntax-v2:@badsem", "QcPDS:@missing"})
            EXPECT_EQ(Ext(X509V3_EXT_nconf(conf, &ctx, "qcStatements", bad)), nullptr) << bad;
        // The context still refers to conf, so it is freed after the last parse. The refusals
        // above may leave errors queued, which are removed before the next round.
        NCONF_free(conf);
        ERR_clear_error();
    }
}

TEST_F(ExtTest, BuildersMatchIndependentEncodings) {
    struct Case {
        Ext ext;
        const char* oid;
        std::string conf;
    };
    ASN1_GENERALIZEDTIME* t = ASN1_GENERALIZEDTIME_new();
    ASN1_GENERALIZEDTIME_set_string(t, "20200101120000Z");
    // A count of 0 and the flag FALSE are written out, while a null product name leaves its field
    // away; a flag of 5 becomes TRUE. The inner QcStatements extension is a temporary that is gone
    // after this initializer, so adding a statement must yield an independent extension.
    Case cases[] = {
        {Ext(QOR_X509Ext_QorCertInterconnection_Create("IC-7", 3, 5, "Pelmora Card")), QOR_OID_CERT_INTERCONNECTION,
         "asn1=SEQUENCE:s\n[s]\na=UTF8:IC-7\nb=INTEGER:3\nc=BOOLEAN:TRUE\nd=UTF8:Pelmora Card\n"},
        {Ext(QOR_X509Ext_QorCertInterconnection_Create("x", 0, 0, nullptr)), QOR_OID_CERT_INTERCONNECTION,
         "asn1=SEQUENCE:s\n[s]\na=UTF8:x\nb=INTEGER:0\nc=BOOLEAN:FALSE\n"},
        {Ext(QOR_X509Ext_QORTwinId_Create("TWIN-1")), QOR_OID_TWIN_ID, "asn1=VISIBLESTRING:TWIN-1\n"},
        {Ext(QOR_X509Ext_QORMobileSignature_Create("SignApp")), QOR_OID_MOBILE_SIGNATURE,
         "asn1=SET:s\n[s]\ni=SEQUENCE:i\n[i]\na=VISIBLESTRING:SignApp\n"},
        {Ext(QOR_X509Ext_ExpiredCertsOnCRL_Create(t)), QOR_OID_EXPIRED_CERTS_ON_CRL,
         "asn1=GENERALIZEDTIME:20200101120000Z\n"},
        {Ext(QOR_X509Ext_QcStatements_AddStatement(
             Ext(QOR_X509Ext_QcStatements_AddStatement(nullptr, QOR_OID_QCS_COMPLIANCE)).get(), "id-etsi-qcs-QcSSCD")),
         "1.3.6.1.5.5.7.1.3",
         "asn1=SEQUENCE:s\n[s]\na=SEQUENCE:a\nb=SEQUENCE:b\n[a]\nid=OID:0.4.0.1862.1.1\n"
         "[b]\nid=OID:0.4.0.1862.1.4\n"},
    };
    // The time is freed before the comparisons, so the builder must have copied it into the
    // extension.
    ASN1_GENERALIZEDTIME_free(t);
    for (auto& c : cases) {
        ASSERT_NE(c.ext, nullptr) << c.conf;
        char oid[128];
        OBJ_obj2txt(oid, sizeof(oid), X509_EXTENSION_get_object(c.ext.get()), 1);
        EXPECT_STREQ(oid, c.oid);
        EXPECT_EQ(X509_EXTENSION_get_critical(c.ext.get()), 0);
        EXPECT_EQ(Hex(ExtValue(c.ext.get())), Hex(GenConfDer(c.conf))) << c.conf;
    }
    // The second table row also has no product name and succeeds, so it is the null identifier
    // that causes this refusal.
    EXPECT_EQ(QOR_X509Ext_QorCertInterconnection_Create(nullptr, 1, 1, nullptr), nullptr);
    EXPECT_EQ(QOR_X509Ext_QORMobileSignature_Create(nullptr), nullptr);
    EXPECT_EQ(QOR_X509Ext_ExpiredCertsOnCRL_Create(nullptr), nullptr);
}

TEST_F(ExtTest, CertHashBuilder) {
    Cert cert = LoadCert("pki/signer-rsa.pem");
    Ext ext(QOR_X509Ext_CommonPkiCertHash_Create(cert.get(), NID_sha256));
    ASSERT_NE(ext, nullptr);
    // The command-line tool hashes the DER file, so the expected hash covers the complete encoded
    // certificate. sed cuts the label up to "= " and tr the line end, which leaves 64 hex digits
    // for 32 bytes.
    std::string digest = RunCommand("openssl dgst -sha256 -hex < '" + Fixture("pki/signer-rsa.der") +
                                    "' | sed 's/.*= //' | tr -d '\\n'");
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_EQ(Hex(ExtValue(ext.get())),
              Hex(GenConfDer("asn1=SEQUENCE:s\n[s]\na=OID:sha256\nb=FORMAT:HEX,OCTETSTRING:" + digest + "\n")));
    EXPECT_EQ(QOR_X509Ext_CommonPkiCertHash_Create(cert.get(), NID_md5), nullptr);
    EXPECT_EQ(QOR_X509Ext_CommonPkiCertHash_Create(nullptr, NID_sha256), nullptr);
}

TEST_F(ExtTest, TwinIdRoundTrip) {
    Ext ext(QOR_X509Ext_QORTwinId_Create("TWIN-77"));
    // The text returned belongs to the caller and is held by CText here. An extension of another
    // type gives null instead of its content.
    CText back(QOR_X509Ext_QORTwinId_GetData(ext.get()));
    EXPECT_STREQ(back.get(), "TWIN-77");
    EXPECT_EQ(QOR_X509Ext_QORTwinId_GetData(nullptr), nullptr);
    Ext other = ConfExt(NID_subject_alt_name, "DNS:x");
    EXPECT_EQ(QOR_X509Ext_QORTwinId_GetData(other.get()), nullptr);
}

TEST_F(ExtTest, SubjectAltNameBuilders) {
    Ext dns = ConfExt(NID_subject_alt_name, "DNS:a.test");
    std::string before = ExtValue(dns.get());
    // Adding yields a new extension and leaves the one passed in alone, so the caller ends up
    // owning both.
    Ext both(QOR_X509Ext_SubjectAltName_AddEmail(dns.get(), "x@a.test"));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(ExtValue(dns.get()), before);  // the extension given is unchanged
    Ext withOther(QOR_X509Ext_SubjectAltName_AddOtherName(both.get(), QOR_OID_USER_ID, "12345"));
    Ext expected =
        ConfExt(NID_subject_alt_name, "DNS:a.test, email:x@a.test, otherName:" QOR_OID_USER_ID ";UTF8:12345");
    EXPECT_EQ(Hex(ExtValue(withOther.get())), Hex(ExtValue(expected.get())));
    EXPECT_EQ(X509_EXTENSION_get_critical(withOther.get()), 0);

    Ext notSan = ConfExt(NID_basic_constraints, "CA:FALSE");
    EXPECT_EQ(QOR_X509Ext_SubjectAltName_AddEmail(notSan.get(), "x@a.test"), nullptr);
    EXPECT_EQ(QOR_X509Ext_SubjectAltName_AddOtherName(nullptr, "CN", "x"), nullptr);
}

TEST_F(ExtTest, SubjectAltNameReaders) {
    Ext san = ConfExt(NID_subject_alt_name,
                      "IP:10.0.0.1, IP:2001:db8::1, DNS:a.test, URI:http://u.test, email:e@a.test, "
                      "otherName:" QOR_OID_USER_ID ";UTF8:12345, otherName:1.2.3.4;UTF8:other");
    ASSERT_NE(san, nullptr);
    // IPv6 addresses are written in full: 2001:db8::1 becomes eight groups in capitals, with the
    // zero groups spelled out and no leading zeros.
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_IPADD, nullptr)),
              (Strings{"10.0.0.1", "2001:DB8:0:0:0:0:0:1"}));
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_DNS, nullptr)), (Strings{"a.test"}));
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_URI, nullptr)), (Strings{"http://u.test"}));
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_EMAIL, nullptr)), (Strings{"e@a.test"}));
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_OTHERNAME, nullptr)),
              (Strings{"12345", "other"}));
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_OTHERNAME, QOR_OID_USER_ID)),
              (Strings{"12345"}));
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_DIRNAME, nullptr)), (Strings{"<null>"}));
    EXPECT_EQ(TakeArray(QOR_X509Ext_SubjectAltName_GetData(san.get(), GEN_RID, nullptr)), (Strings{"<null>"}));
    EXPECT_EQ(QOR_X509Ext_SubjectAltName_GetDirectoryName(san.get()), nullptr);

    // A directory name.
    GENERAL_NAMES* gens = GENERAL_NAMES_new();
    GENERAL_NAME* gn = GENERAL_NAME_new();
    X509_NAME* dir = X509_NAME_new();
    X509_NAME_add_entry_by_txt(dir, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Dir"), -1, -1, 0);
    // Ownership moves step by step: dir goes to gn, then gn to gens. Freeing gens at the end
    // releases the three together, and dir stays readable until then.
    GENERAL_NAME_set0_value(gn, GEN_DIRNAME, dir);
    sk_GENERAL_NAME_push(gens, gn);
    Ext withDir(X509V3_EXT_i2d(NID_subject_alt_name, 0, gens));
    Name got(QOR_X509Ext_SubjectAltName_GetDirectoryName(withDir.get()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(X509_NAME_cmp(got.get(), dir), 0);

    // Positions count from 0, and one past the end gives -1. An entry that is not an other name
    // has the id 0, while a null list gives -1.
    EXPECT_EQ(QOR_X509Ext_GeneralNames_GetDataType(gens, 0), GEN_DIRNAME);
    EXPECT_EQ(QOR_X509Ext_GeneralNames_GetDataType(gens, 1), -1);
    EXPECT_EQ(QOR_X509Ext_GeneralNames_GetOthernameOidAsNid(gens, 0), 0);
    EXPECT_EQ(QOR_X509Ext_GeneralNames_GetOthernameOidAsNid(nullptr, 0), -1);
    GENERAL_NAMES_free(gens);
}

TEST_F(ExtTest, SubjectAltNameCompare) {
    Ext a = ConfExt(NID_subject_alt_name, "email:a@x.test, DNS:b.test");
    Ext a2 = ConfExt(NID_subject_alt_name, "email:a@x.test, DNS:b.test");
    Ext c = ConfExt(NID_subject_alt_name, "email:c@x.test");
    // An invalid non-null value, so the check below proves that a comparison without differences
    // sets the pointer to null. It must not be read or freed.
    t_qor_openssl_errentry* wrong = reinterpret_cast<t_qor_openssl_errentry*>(1);
    EXPECT_EQ(QOR_X509Ext_SubjectAltName_Compare(a.get(), a2.get(), &wrong), 0);
    EXPECT_EQ(wrong, nullptr);

    ASSERT_EQ(QOR_X509Ext_SubjectAltName_Compare(a.get(), c.get(), &wrong), 2);
    ASSERT_NE(wrong, nullptr);
    // The first element holds the number of differences; the packed entries follow from index 1.
    EXPECT_EQ(wrong[0], 2u);
    EXPECT_EQ(wrong[1], 0x0007000000070000ULL);  // the e-mail pair differs in value
    EXPECT_EQ(wrong[2], 0x000400010000FFC7ULL);  // the DNS name has no partner
    std::free(wrong);

    ASSERT_EQ(QOR_X509Ext_SubjectAltName_Compare(c.get(), a.get(), &wrong), 2);
    // With the arguments swapped, the upper and lower 32 bits change places: 00040001 0000FFC7
    // becomes 0000FFC7 00040001. The upper half belongs to the first extension, the lower half to
    // the second.
    EXPECT_EQ(wrong[2], 0x0000FFC700040001ULL);
    std::free(wrong);
    // The list is optional, and without it the count is still returned. The -1 below, for another
    // kind of extension or a null one, keeps a failure apart from 0 for equal.
    EXPECT_EQ(QOR_X509Ext_SubjectAltName_Compare(a.get(), c.get(), nullptr), 2);

    Ext notSan = ConfExt(NID_basic_constraints, "CA:FALSE");
    EXPECT_EQ(QOR_X509Ext_SubjectAltName_Compare(a.get(), notSan.get(), nullptr), -1);
    EXPECT_EQ(QOR_X509Ext_SubjectAltName_Compare(nullptr, a.get(), nullptr), -1);
}

TEST_F(ExtTest, CrlDistributionPoints) {
    Ext one(QOR_X509Ext_CRLDistributionPoints_AddURI(nullptr, "http://crl.test/a.crl"));
    Ext expected = ConfExt(NID_crl_distribution_points, "URI:http://crl.test/a.crl");
    EXPECT_EQ(Hex(ExtValue(one.get())), Hex(ExtValue(expected.get())));
    // An address that is already listed is not added again, so the encoding stays the same.
    Ext same(QOR_X509Ext_CRLDistributionPoints_AddURI(one.get(), "http://crl.test/a.crl"));
    EXPECT_EQ(ExtValue(same.get()), ExtValue(one.get()));
    Ext two(QOR_X509Ext_CRLDistributionPoints_AddURI(one.get(), "http://crl.test/b.crl"));
    Ext expected2 = ConfExt(NID_crl_distribution_points, "URI:http://crl.test/a.crl, URI:http://crl.test/b.crl");
    // OpenSSL's configuration puts both names into one point; the builder
    // adds a point per URI.
    auto* points = static_cast<CRL_DIST_POINTS*>(X509V3_EXT_d2i(two.get()));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(sk_DIST_POINT_num(points), 2);
    CRL_DIST_POINTS_free(points);
    Ext notCdp = ConfExt(NID_basic_constraints, "CA:FALSE");
    EXPECT_EQ(QOR_X509Ext_CRLDistributionPoints_AddURI(notCdp.get(), "http://x"), nullptr);
    EXPECT_EQ(QOR_X509Ext_CRLDistributionPoints_AddURI(nullptr, nullptr), nullptr);
}

TEST_F(ExtTest, ExtendedKeyUsage) {
    Ext eku = ConfExt(NID_ext_key_usage, "timeStamping, emailProtection");
    // The identifier rules match those of the QcStatements check. The OCSP signing OID is known
    // but not set, hence 0; 9.9.9.9.9 is no valid OID, since the first number may be at most 2,
    // hence -1.
    EXPECT_EQ(QOR_X509Ext_ExtendedKeyUsage_IsSet(eku.get(), "timeStamping", 0), 1);
    EXPECT_EQ(QOR_X509Ext_ExtendedKeyUsage_IsSet(eku.get(), nullptr, NID_email_protect), 1);
    EXPECT_EQ(QOR_X509Ext_ExtendedKeyUsage_IsSet(eku.get(), "1.3.6.1.5.5.7.3.9", 0), 0);
    EXPECT_EQ(QOR_X509Ext_ExtendedKeyUsage_IsSet(eku.get(), "9.9.9.9.9", 0), -1);
    EXPECT_EQ(QOR_X509Ext_ExtendedKeyUsage_IsSet(nullptr, "timeStamping", 0), -1);
}

}  // namespace
