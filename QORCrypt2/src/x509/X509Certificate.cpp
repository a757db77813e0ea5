/*
 * Holds one X.509 certificate with the values parsed from it and, where there is one, its private
 * key. DER, PEM or PKCS#12 input, or an existing OpenSSL object, ends up in m_pX509; ParseX509
 * then fills the fields and calls ParseExtensions for those that come from extensions. Parsing
 * adds to what is held, so the object has to be empty first: new, or cleared by Reset. Copies take
 * over the parsed fields without parsing again and can share the OpenSSL object by its reference
 * count. An object without a certificate answers its getters with empty values and its tests with
 * false.
 */
#include "qorcrypt2/x509/X509Certificate.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "CryptOpenSSL.h"
#include "qor_common/qor_time.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl/qor_x509ext.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorstd/Utils.h"
#include "x509pp/OpenSSLHelpers.h"

namespace QORCrypt2Lib {

namespace {

// IsQor and IsQorStandard both print the issuer with these flags, so they search the same text.
const int kQorPrintFlags = 0x01010008;

// Frees what X509V3_EXT_d2i returned for `ext` with the method that made it.
void ExtFree(X509_EXTENSION* ext, void* value) {
    if (value == nullptr) return;
    // The method is looked up from the extension itself, so the extension has to be alive still
    // when its value is freed.
    const X509V3_EXT_METHOD* method = X509V3_EXT_get(ext);
    if (method == nullptr) return;
    // Methods with an ASN.1 item template free through that template; older ones bring a function
    // of their own.
    if (method->it != nullptr)
        ASN1_item_free(static_cast<ASN1_VALUE*>(value), ASN1_ITEM_ptr(method->it));
    else if (method->ext_free != nullptr)
        method->ext_free(value);
}

// A decoded extension value, freed on every path.
class DecodedExt {
public:
    // The value is null when the extension type is unknown to OpenSSL or its content cannot be
    // decoded. The extension is borrowed from the certificate, which has to outlive this object.
    explicit DecodedExt(X509_EXTENSION* ext) : m_ext(ext), m_value(ext ? X509V3_EXT_d2i(ext) : nullptr) {}
    ~DecodedExt() { ExtFree(m_ext, m_value); }
    DecodedExt(const DecodedExt&) = delete;
    DecodedExt& operator=(const DecodedExt&) = delete;
    template <class T>
    T* As() const {
        // An unchecked cast: T has to be the type OpenSSL decodes this extension to, so callers
        // choose it by the extension's NID.
        return static_cast<T*>(m_value);
    }
    explicit operator bool() const { return m_value != nullptr; }

private:
    X509_EXTENSION* m_ext;
    void* m_value;
};

// Splits an OpenSSL long name at "With": in sha256WithRSAEncryption the hash stands to the left
// and the key algorithm to the right, and keepHash picks the side that stays. A null name is
// treated as empty text.
qorstd::QORString CutName(const char* name, bool keepHash) {
    std::string text(name ? name : "");
    if (keepHash)
        Utils::CutRight(text, "With");
    else
        Utils::CutLeft(text, "With");
    return qorstd::QORString(text.c_str());
}

}  // namespace

bool Asn1TimeToTimeT(const ASN1_TIME* time, time_t& out) { return x509pp::AsnTimeToTime(time, out); }

// The other constructors delegate here, so their pointers are null or valid before any work that
// can throw begins.
X509Certificate::X509Certificate()
    : m_pX509(nullptr),
      m_pLog(new CryptLogger(L"X509Certificate")),
      m_pPrivateKey(nullptr),
      m_nVersion(0),
      m_tNotBefore(0),
      m_tNotAfter(0),
      m_pSerial(nullptr),
      m_nSignatureAlgorithm(0),
      m_nKeyUsage(0),
      m_nKeyLength(0) {}

// A constructor that fails leaves nothing behind: what it built is freed
// before the error leaves.
template <class F>
void X509Certificate::ConstructOrUndo(F&& build) {
    try {
        build();
    } catch (...) {
        // The delegated constructor has completed by now, so the destructor runs as well once the
        // error leaves. Reset and the nulled m_pLog make that second cleanup find nothing to free.
        Reset();
        delete m_pLog;
        m_pLog = nullptr;
        throw;
    }
}

X509Certificate::X509Certificate(const unsigned char* der, long length) : X509Certificate() {
    ConstructOrUndo([&] { Import(der, length); });
}

X509Certificate::X509Certificate(const char* pem) : X509Certificate() {
    ConstructOrUndo([&] { ImportPEM(pem); });
}

X509Certificate::X509Certificate(const X509* cert) : X509Certificate() {
    ConstructOrUndo([&] {
        if (cert == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCert=NULL");
        // A separate copy, so later changes to the caller's certificate do not reach this object.
        m_pX509 = X509_dup(cert);
        if (m_pX509 == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_dup() failed");
        ParseX509();
    });
}

X509Certificate::X509Certificate(X509* cert, Shared) : X509Certificate() {
    ConstructOrUndo([&] {
        if (cert == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCert=NULL");
        // The same OpenSSL object with one more reference: nothing is duplicated, the caller keeps
        // its own reference, and a change made through either holder is seen by both.
        X509_up_ref(cert);
        m_pX509 = cert;
        ParseX509();
    });
}

X509Certificate::X509Certificate(const X509Certificate& other, Shared) : X509Certificate() {
    ConstructOrUndo([&] { CopyFields(other, true); });
}

X509Certificate::X509Certificate(X509Certificate&& other) : X509Certificate() {
    ConstructOrUndo([&] {
        // Sharing first and resetting the source after leaves the reference count where it was.
        // The source stays usable as an empty certificate with its own logger.
        CopyFields(other, true);
        other.Reset();
    });
}

void X509Certificate::Assign(const X509Certificate& other, Shared) {
    if (this == &other) return;
    // CopyFields skips what the other object lacks, so without this Reset an old private key could
    // stay beside a new certificate.
    Reset();
    CopyFields(other, true);
}

X509Certificate::X509Certificate(const X509Certificate& other) : X509Certificate() {
    ConstructOrUndo([&] { Copy(other); });
}

X509Certificate& X509Certificate::operator=(const X509Certificate& other) {
    // Reset would otherwise clear the very object that is to be copied.
    if (this == &other) return *this;
    Reset();
    Copy(other);
    return *this;
}

X509Certificate::~X509Certificate() {
    // The logger goes first, so Reset must not write to the log.
    delete m_pLog;
    m_pLog = nullptr;
    X509Certificate::Reset();
}

// Leaves the logger in place and empties all else. The free functions accept null, so it may run
// on an empty object or twice in a row.
void X509Certificate::Reset() {
    X509_free(m_pX509);
    m_pX509 = nullptr;
    delete m_pPrivateKey;
    m_pPrivateKey = nullptr;
    BN_free(m_pSerial);
    m_pSerial = nullptr;
    m_nVersion = 0;
    m_tNotBefore = 0;
    m_tNotAfter = 0;
    m_nSignatureAlgorithm = 0;
    // ParseKeyUsage adds its bits with OR and the list parsers append, so a value left here would
    // mix into that of the next certificate.
    m_nKeyUsage = 0;
    m_Subject.Reset();
    m_Issuer.Reset();
    m_aSubjectRaw.RemoveAll();
    m_aIssuerRaw.RemoveAll();
    m_aSubjectKeyId.RemoveAll();
    m_aAuthorityKeyId.RemoveAll();
    m_aTwinId.RemoveAll();
    m_vExtendedKeyUsage.RemoveAll();
    m_vQcStatements.RemoveAll();
    m_vCertificatePolicies.RemoveAll();
    m_sOcspUrl.clear();
    m_nKeyLength = 0;
}

void X509Certificate::Import(const unsigned char* der, long length) {
    if (der == nullptr) FailLogged(m_pLog, CryptException::InvalidParameter, L"Import: pCert is NULL", L"pCert=NULL");
    if (length < 1) FailLogged(m_pLog, CryptException::InvalidParameter, L"Import: Invalid nSize", L"nSize<=0");
    // The arguments are checked before this, so a null or empty input leaves the held certificate
    // alone, while bytes that do not decode leave the object empty.
    Reset();
    // d2i_X509 moves the pointer it is given, so it works on a copy.
    const unsigned char* p = der;
    m_pX509 = d2i_X509(nullptr, &p, length);
    if (m_pX509 == nullptr) FailLogged(m_pLog, CryptException::DecodingError, L"Import: d2i_X509() failed.");
    ParseX509();
}

void X509Certificate::ImportPEM(const char* pem) {
    if (pem == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"ImportPEM: pCert is NULL", L"pszCert=NULL");
    if (pem[0] == '\0')
        FailLogged(m_pLog, CryptException::InvalidParameter, L"ImportPEM: Invalid pszCert", L"nCertSize=0");
    // The certificate the PEM reader parsed is kept: encoding it to DER and
    // parsing that again would decode the public key a second time.
    X509* parsed = nullptr;
    // Zero means success. A certificate that was made in spite of an error code is freed before
    // the throw, and X509_free accepts null.
    if (QOR_X509Cer_PEM2DER(pem, nullptr, nullptr, &parsed) != 0 || parsed == nullptr) {
        X509_free(parsed);
        FailLogged(m_pLog, CryptException::Base64Decoding, L"ImportPEM: QOR_X509Cer_PEM2DER() failed.");
    }
    // Runs only after the PEM text has been read, so a text that cannot be read leaves the held
    // certificate in place.
    Reset();
    m_pX509 = parsed;
    try {
        ParseX509();
    } catch (const CryptException& e) {
        // Leaves as a plain CryptException with the same number and text, whichever derived type
        // was caught.
        throw CryptException(e.GetErrorNumber(), e.GetErrorMessage().c_str());
    }
}

void X509Certificate::ImportPKCS12(const unsigned char* data, long length, const wchar_t* password) {
    Detail::NarrowPassword narrow(password);
    ImportPKCS12(data, length, narrow.Get());
}

void X509Certificate::ImportPKCS12(const unsigned char* data, long length, const char* password) {
    if (data == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"ImportPKCS12: pData is NULL", L"pData=NULL");
    if (length < 1) FailLogged(m_pLog, CryptException::InvalidParameter, L"ImportPKCS12: Invalid nSize", L"nSize<=0");
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Comes before the parsing, so a wrong password or a damaged archive leaves the object empty.
    Reset();
    try {
        Detail::ParsePkcs12(data, length, password, &key, &cert, nullptr, L"pData=NULL");
    } catch (const CryptException& e) {
        const int code = e.GetErrorNumber();
        // Only the log text is chosen here; the exception itself goes on unchanged.
        m_pLog->Error(code == CryptException::Pkcs12Decoding      ? L"ImportPKCS12: d2i_PKCS12() failed."
                      : code == CryptException::IncorrectPassword ? L"ImportPKCS12: Incorrect password."
                                                                  : L"ImportPKCS12: Parsing error.");
        throw;
    }
    // An archive may hold a key but no certificate. That is an error, and the key is still owned
    // here, so it is freed first.
    if (cert == nullptr) {
        EVP_PKEY_free(key);
        FailLogged(m_pLog, CryptException::Pkcs12Parsing, L"ImportPKCS12: Parsing certificate error.");
    }
    // From here on the object owns cert and Reset will free it; only key is left to this function.
    m_pX509 = cert;
    try {
        ParseX509();
        // An archive without a key is accepted and gives a certificate without one.
        if (key != nullptr) {
            // key is freed below on both ways out, so CreateKey has to take a reference or a copy
            // of its own.
            m_pPrivateKey = CryptKey::CreateKey(key);
            if (m_pPrivateKey == nullptr)
                FailLogged(m_pLog, CryptException::UnableToReadPrivateKey, L"ImportPKCS12: Import private key error.");
        }
    } catch (...) {
        EVP_PKEY_free(key);
        throw;
    }
    EVP_PKEY_free(key);
}

void X509Certificate::Copy(const X509Certificate& other) { CopyFields(other, false); }

// Expects an empty target: a pointer that is null in the other object is skipped and does not
// clear the one held here. With share the OpenSSL certificate gains a reference, otherwise it is
// duplicated; the serial number and the parsed fields are copied either way.
void X509Certificate::CopyFields(const X509Certificate& other, bool share) {
    if (other.m_pX509 != nullptr) {
        X509* fresh = other.m_pX509;
        if (share)
            X509_up_ref(fresh);
        else
            fresh = X509_dup(other.m_pX509);
        // Tested before the old certificate is freed, so running out of memory here does not lose
        // it.
        if (fresh == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_dup() failed");
        X509_free(m_pX509);
        m_pX509 = fresh;
    }
    if (other.m_pSerial != nullptr) {
        BIGNUM* fresh = BN_dup(other.m_pSerial);
        if (fresh == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"BN_dup() failed");
        BN_free(m_pSerial);
        m_pSerial = fresh;
    }
    if (other.m_pPrivateKey != nullptr) {
        CryptKey* fresh = CryptKey::CreateKey(other.m_pPrivateKey->GetKey());
        delete m_pPrivateKey;
        m_pPrivateKey = fresh;
    }
    m_nVersion = other.m_nVersion;
    m_tNotBefore = other.m_tNotBefore;
    m_tNotAfter = other.m_tNotAfter;
    m_nSignatureAlgorithm = other.m_nSignatureAlgorithm;
    m_Subject = other.m_Subject;
    m_Issuer = other.m_Issuer;
    m_aSubjectRaw = other.m_aSubjectRaw;
    m_aIssuerRaw = other.m_aIssuerRaw;
    m_aSubjectKeyId = other.m_aSubjectKeyId;
    m_aAuthorityKeyId = other.m_aAuthorityKeyId;
    m_aTwinId = other.m_aTwinId;
    m_nKeyUsage = other.m_nKeyUsage;
    m_vExtendedKeyUsage = other.m_vExtendedKeyUsage;
    m_vQcStatements = other.m_vQcStatements;
    m_vCertificatePolicies = other.m_vCertificatePolicies;
    m_sOcspUrl = other.m_sOcspUrl;
    m_nKeyLength = other.m_nKeyLength;
}

// Fills the fields from m_pX509 in a fixed order and throws at the first required part that cannot
// be read. The public key, the twin id and the extensions may be absent. A new field needs a line
// here or in ParseExtensions, one in Reset and one in CopyFields.
void X509Certificate::ParseX509() {
    X509* cert = m_pX509;
    if (cert == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"ParseX509: pCert is NULL.", L"pCert=NULL");
    // OpenSSL gives the encoded number, which counts from zero: a version 3 certificate yields 2.
    m_nVersion = X509_get_version(cert);
    if (!Asn1TimeToTimeT(X509_get0_notBefore(cert), m_tNotBefore))
        FailLogged(m_pLog, CryptException::DecodingError, L"ParseX509: Parsing notBefore failed.");
    if (!Asn1TimeToTimeT(X509_get0_notAfter(cert), m_tNotAfter))
        FailLogged(m_pLog, CryptException::DecodingError, L"ParseX509: Parsing notAfter failed.");
    // Makes a new BIGNUM that this object owns. A serial number already held would be overwritten
    // without being freed, one more reason to parse only into an empty object.
    m_pSerial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    if (m_pSerial == nullptr)
        FailLogged(m_pLog, CryptException::DecodingError, L"ParseX509: Parsing serial number failed.");
    m_nSignatureAlgorithm = X509_get_signature_nid(cert);
    if (m_nSignatureAlgorithm == NID_undef)
        FailLogged(m_pLog, CryptException::AlgorithmNotSupported, L"ParseX509: Parsing signature algorithm failed.");
    // Borrowed from the certificate and so not freed. It is null when OpenSSL cannot decode the
    // key, which is no error here.
    EVP_PKEY* pub = X509_get0_pubkey(cert);
    // Only RSA keys get a length; with any other key, or none, m_nKeyLength stays 0.
    if (pub != nullptr &&
        (EVP_PKEY_get_base_id(pub) == EVP_PKEY_RSA || EVP_PKEY_get_base_id(pub) == EVP_PKEY_RSA_PSS)) {
        m_nKeyLength = EVP_PKEY_get_bits(pub);
        if (m_nKeyLength <= 0) {
            m_nKeyLength = 0;
            FailLogged(m_pLog, CryptException::AlgorithmNotSupported, L"ParseX509: Parsing key length failed.");
        }
    }
    // A key that could not be decoded leaves errors in the queue, and a later failure would report
    // them as its own.
    ERR_clear_error();
    X509_NAME* subject = X509_get_subject_name(cert);
    if (subject == nullptr) FailLogged(m_pLog, CryptException::DecodingError, L"ParseX509: Parsing subject DN failed.");
    m_Subject = X509Name(subject);
    // The encoded name is kept beside the parsed one; PrintName takes an empty encoding as a sign
    // that there is no name to print.
    if (!Detail::ToDer<X509_NAME>(subject, i2d_X509_NAME, m_aSubjectRaw))
        FailLogged(m_pLog, CryptException::DecodingError, L"ParseX509: Parsing subject raw data failed.");
    X509_NAME* issuer = X509_get_issuer_name(cert);
    if (issuer == nullptr) FailLogged(m_pLog, CryptException::DecodingError, L"ParseX509: Parsing issuer DN failed.");
    m_Issuer = X509Name(issuer);
    if (!Detail::ToDer<X509_NAME>(issuer, i2d_X509_NAME, m_aIssuerRaw))
        FailLogged(m_pLog, CryptException::DecodingError, L"ParseX509: Parsing issuer raw data failed.");

    ASN1_OBJECT* twinOid = OBJ_txt2obj(QOR_OID_TWIN_ID, 1);
    if (twinOid != nullptr) {
        const int at = X509_get_ext_by_OBJ(cert, twinOid, -1);
        // Needed for the lookup only, so it is freed before the result is looked at.
        ASN1_OBJECT_free(twinOid);
        if (at >= 0) {
            char* text = QOR_X509Ext_QORTwinId_GetData(X509_get_ext(cert, at));
            if (text != nullptr) {
                // Stored without the terminating zero, so readers have to go by the size of the
                // array and not by a terminator.
                m_aTwinId.Assign(reinterpret_cast<unsigned char*>(text), std::strlen(text));
                std::free(text);
            }
        }
    }
    ERR_clear_error();
    ParseExtensions();
    ERR_clear_error();
}

// Goes through the extensions in certificate order and hands each known type to its parser. If a
// type occurs twice, the key identifiers keep the later value, while usage bits and lists gather
// the values of both.
void X509Certificate::ParseExtensions() {
    const int count = X509_get_ext_count(m_pX509);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* ext = X509_get_ext(m_pX509, i);
        if (ext == nullptr) continue;
        switch (OBJ_obj2nid(X509_EXTENSION_get_object(ext))) {
            case NID_subject_key_identifier: {
                // Missing data is an error, whereas data that is there but does not decode leaves
                // the key identifier empty.
                if (X509_EXTENSION_get_data(ext) == nullptr) CryptException::Throw(CryptException::DecodingError, L"");
                DecodedExt value(ext);
                if (value) {
                    const ASN1_OCTET_STRING* id = value.As<ASN1_OCTET_STRING>();
                    m_aSubjectKeyId.Assign(ASN1_STRING_get0_data(id), static_cast<size_t>(ASN1_STRING_length(id)));
                }
                break;
            }
            case NID_key_usage: ParseKeyUsage(ext, m_nKeyUsage); break;
            case NID_certificate_policies: ParseCertificatePolicies(ext, m_vCertificatePolicies); break;
            case NID_authority_key_identifier: {
                DecodedExt value(ext);
                // The key identifier is optional in this extension, which may name the issuer and
                // serial number instead; the array then stays empty.
                if (value && value.As<AUTHORITY_KEYID>()->keyid != nullptr) {
                    const ASN1_OCTET_STRING* id = value.As<AUTHORITY_KEYID>()->keyid;
                    m_aAuthorityKeyId.Assign(ASN1_STRING_get0_data(id), static_cast<size_t>(ASN1_STRING_length(id)));
                }
                break;
            }
            case NID_ext_key_usage: ParseExtendedKeyUsage(ext, m_vExtendedKeyUsage); break;
            case NID_info_access: {
                DecodedExt value(ext);
                if (!value) break;
                AUTHORITY_INFO_ACCESS* aia = value.As<AUTHORITY_INFO_ACCESS>();
                for (int k = 0; k < sk_ACCESS_DESCRIPTION_num(aia); ++k) {
                    ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia, k);
                    // Only OCSP entries given as a URI count; others, such as the address of the
                    // issuer's certificate, are passed over.
                    if (ad == nullptr || OBJ_obj2nid(ad->method) != NID_ad_OCSP || ad->location == nullptr ||
                        ad->location->type != GEN_URI)
                        continue;
                    const ASN1_IA5STRING* uri = ad->location->d.uniformResourceIdentifier;
                    // assign replaces, so of two OCSP entries the second one remains.
                    m_sOcspUrl.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                      static_cast<size_t>(ASN1_STRING_length(uri)));
                }
                break;
            }
            case NID_qcStatements: ParseQCStatements(ext, m_vQcStatements); break;
            default: break;
        }
    }
}

int X509Certificate::GetExtensionIDByNID(X509* cert, int nid, int lastPosition) {
    // Gives null the same answer as an absent extension, so the callers test for a negative
    // position only.
    if (cert == nullptr) return -1;
    return X509_get_ext_by_NID(cert, nid, lastPosition);
}

bool X509Certificate::ParseKeyUsage(X509_EXTENSION* ext, unsigned long& usage) {
    if (ext == nullptr) return false;
    DecodedExt value(ext);
    // An extension that does not decode leaves usage as it was.
    if (!value) return false;
    const ASN1_BIT_STRING* bits = value.As<ASN1_BIT_STRING>();
    if (ASN1_STRING_type(bits) != V_ASN1_BIT_STRING) return false;
    // Indexed by the bit number of the KeyUsage extension. Bit 0, digital signature, gives 0x80
    // and bit 5, certificate signing, 0x04, so both together give 0x84; bit 8 lies in the second
    // byte and gives 0x8000.
    static const unsigned long flags[9] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x8000};
    // Bits are added to what usage holds, so the caller has to start from zero. A bit beyond the
    // end of the string reads as not set.
    for (int bit = 0; bit < 9; ++bit)
        if (ASN1_BIT_STRING_get_bit(bits, bit)) usage |= flags[bit];
    return true;
}

bool X509Certificate::ParseKeyUsage(X509* cert, unsigned long& usage) {
    const int at = GetExtensionIDByNID(cert, NID_key_usage, -1);
    // False also stands for a certificate without the extension; usage is then unchanged.
    return at >= 0 && ParseKeyUsage(X509_get_ext(cert, at), usage);
}

bool X509Certificate::ParseExtendedKeyUsage(X509_EXTENSION* ext, qorstd::QORVector<qorstd::QORString>& list) {
    if (ext == nullptr) return false;
    DecodedExt value(ext);
    if (!value) return false;
    EXTENDED_KEY_USAGE* usages = value.As<EXTENDED_KEY_USAGE>();
    // Counts down, so the list comes out in reverse: usages A, B in the certificate are added as
    // B, A. Code that reads the list must not rely on the certificate's order.
    for (int k = sk_ASN1_OBJECT_num(usages); k > 0; --k) {
        qorstd::QORString oid;
        // One usage that has no dotted form fails the whole certificate instead of being left out
        // of the list.
        if (!ObjectToDotted(sk_ASN1_OBJECT_value(usages, k - 1), oid))
            CryptException::Throw(CryptException::DecodingError, L"");
        list.Add(oid);
    }
    return true;
}

bool X509Certificate::ParseExtendedKeyUsage(X509* cert, qorstd::QORVector<qorstd::QORString>& list) {
    const int at = GetExtensionIDByNID(cert, NID_ext_key_usage, -1);
    return at >= 0 && ParseExtendedKeyUsage(X509_get_ext(cert, at), list);
}

bool X509Certificate::ParseQCStatements(X509_EXTENSION* ext, qorstd::QORVector<QcStatement>& list) {
    if (ext == nullptr) return false;
    DecodedExt value(ext);
    // Content that does not decode counts as handled and adds nothing; false is kept for a missing
    // extension. The policy parser below does the same, while the two usage parsers give false
    // here.
    if (!value) return true;
    QC_STATEMENTS* statements = value.As<QC_STATEMENTS>();
    for (int k = 0; k < sk_QC_STATEMENT_num(statements); ++k) {
        try {
            list.Add(QcStatement(sk_QC_STATEMENT_value(statements, k)));
        } catch (const CryptException& e) {
            // Statements added before this one stay in the list when the error leaves.
            throw CryptException(e.GetErrorNumber(), e.GetErrorMessage().c_str());
        }
    }
    return true;
}

bool X509Certificate::ParseQCStatements(X509* cert, qorstd::QORVector<QcStatement>& list) {
    const int at = GetExtensionIDByNID(cert, NID_qcStatements, -1);
    return at >= 0 && ParseQCStatements(X509_get_ext(cert, at), list);
}

bool X509Certificate::ParseCertificatePolicies(X509_EXTENSION* ext, qorstd::QORVector<qorstd::QORString>& list) {
    if (ext == nullptr) return false;
    DecodedExt value(ext);
    if (!value) return true;
    // Of each policy only its identifier is kept; the qualifiers are not read.
    CERTIFICATEPOLICIES* policies = value.As<CERTIFICATEPOLICIES>();
    for (int k = 0; k < sk_POLICYINFO_num(policies); ++k) {
        POLICYINFO* info = sk_POLICYINFO_value(policies, k);
        qorstd::QORString oid;
        if (info == nullptr || !ObjectToDotted(info->policyid, oid))
            CryptException::Throw(CryptException::DecodingError, L"");
        list.Add(oid);
    }
    return true;
}

bool X509Certificate::ParseCertificatePolicies(X509* cert, qorstd::QORVector<qorstd::QORString>& list) {
    const int at = GetExtensionIDByNID(cert, NID_certificate_policies, -1);
    return at >= 0 && ParseCertificatePolicies(X509_get_ext(cert, at), list);
}

qorstd::QORArray<unsigned char> X509Certificate::Export() const {
    qorstd::QORArray<unsigned char> out;
    // No certificate is not an error: the result is empty, and a caller that needs bytes has to
    // test for that.
    if (m_pX509 == nullptr) return out;
    if (!Detail::ToDer<X509>(m_pX509, i2d_X509, out))
        FailLogged(m_pLog, CryptException::EncodingError, L"Export: i2d_X509() failed.");
    return out;
}

qorstd::QORString X509Certificate::ExportPEM() const {
    if (m_pX509 == nullptr) return qorstd::QORString();
    unsigned char* pem = nullptr;
    if (QOR_X509Cer_Int2PEM(m_pX509, &pem) != 0 || pem == nullptr) {
        // The buffer comes from malloc, so it is freed with free, also when the conversion failed
        // half way; free accepts null.
        std::free(pem);
        FailLogged(m_pLog, CryptException::Base64Encoding, L"ExportPEM: QOR_X509Cer_Int2PEM() failed.");
    }
    qorstd::QORString text(reinterpret_cast<char*>(pem));
    std::free(pem);
    return text;
}

qorstd::QORArray<unsigned char> X509Certificate::ExportPrivateKey() const {
    qorstd::QORArray<unsigned char> out;
    // HasPrivateKey also asks whether the key belongs to the certificate, so a key that does not
    // match gives an empty result.
    if (!HasPrivateKey()) return out;
    if (!Detail::ToDer<EVP_PKEY>(m_pPrivateKey->GetKey(), i2d_PrivateKey, out))
        FailLogged(m_pLog, CryptException::EncodingError, L"Export: i2d_PrivateKey() failed.");
    return out;
}

// The caller keeps its key object; a new one is made here from the same EVP_PKEY. Null removes the
// held key. Whether the key fits the certificate is not tested here but in HasPrivateKey.
void X509Certificate::SetPrivateKey(CryptKey* key) {
    delete m_pPrivateKey;
    m_pPrivateKey = nullptr;
    if (key != nullptr) m_pPrivateKey = CryptKey::CreateKey(key->GetKey());
}

bool X509Certificate::HasPrivateKey() const {
    if (m_pX509 == nullptr || m_pPrivateKey == nullptr || m_pPrivateKey->GetKey() == nullptr) return false;
    // A key that does not match puts errors into OpenSSL's queue. A mismatch is an ordinary answer
    // here, so they are cleared afterwards.
    const bool ok = X509_check_private_key(m_pX509, m_pPrivateKey->GetKey()) == 1;
    ERR_clear_error();
    return ok;
}

// Shared by the subject and issuer texts, each caller passing the name with its stored encoding.
// Without a certificate or a name the text is empty; a name that cannot be printed is logged with
// failLog and throws.
qorstd::QORStringW X509Certificate::PrintName(X509_NAME* name, const qorstd::QORArray<unsigned char>& raw, int flags,
                                              const wchar_t* failLog) const {
    if (m_pX509 == nullptr || raw.GetSize() == 0 || name == nullptr) return qorstd::QORStringW();
    char* text = QOR_X509Name_Print(name, "UTF-8", flags);
    if (text == nullptr) FailLogged(m_pLog, CryptException::DecodingError, failLog);
    // Converted into a string of its own before the printed buffer is freed.
    qorstd::QORStringW wide = qorstd::Utils::MultiByte2WideChar(text, "UTF-8");
    std::free(text);
    return wide;
}

qorstd::QORStringW X509Certificate::GetSubjectStringX500(int flags) const {
    return PrintName(m_pX509 ? X509_get_subject_name(m_pX509) : nullptr, m_aSubjectRaw, flags,
                     L"GetSubjectStringX500: QOR_X509Name_Print() failed.");
}

qorstd::QORStringW X509Certificate::GetIssuerStringX500(int flags) const {
    return PrintName(m_pX509 ? X509_get_issuer_name(m_pX509) : nullptr, m_aIssuerRaw, flags,
                     L"GetIssuerStringX500: QOR_X509Name_Print() failed.");
}

qorstd::QORString X509Certificate::GetSerialNumberStringHex() const {
    if (m_pSerial == nullptr) return qorstd::QORString();
    // BN_bn2hex writes whole bytes in capitals: a serial number of 10 gives 0A, where the decimal
    // form gives 10.
    char* text = BN_bn2hex(m_pSerial);
    if (text == nullptr)
        FailLogged(m_pLog, CryptException::DecodingError, L"GetSerialNumberStringHex: BN_bn2hex() failed.");
    qorstd::QORString out(text);
    // The text was allocated by OpenSSL, so it has to go back through OPENSSL_free and not through
    // free.
    OPENSSL_free(text);
    return out;
}

qorstd::QORString X509Certificate::GetSerialNumberStringDec() const {
    if (m_pSerial == nullptr) return qorstd::QORString();
    char* text = BN_bn2dec(m_pSerial);
    if (text == nullptr)
        FailLogged(m_pLog, CryptException::DecodingError, L"GetSerialNumberStringDec: BN_bn2dec() failed.");
    qorstd::QORString out(text);
    OPENSSL_free(text);
    return out;
}

qorstd::QORString X509Certificate::GetSignatureAlgorithmName() const {
    const char* name = OBJ_nid2ln(m_nSignatureAlgorithm);
    return qorstd::QORString(name ? name : "");
}

qorstd::QORString X509Certificate::GetSignatureAlgorithmOID() const {
    qorstd::QORString oid;
    // This is also the value in an empty object, which therefore gives an empty text.
    if (m_nSignatureAlgorithm == NID_undef) return oid;
    if (!ObjectToDotted(OBJ_nid2obj(m_nSignatureAlgorithm), oid)) return qorstd::QORString();
    return oid;
}

qorstd::QORString X509Certificate::GetHashAlgorithmName() const {
    return CutName(OBJ_nid2ln(m_nSignatureAlgorithm), true);
}

qorstd::QORString X509Certificate::GetKeyAlgorithmName() const {
    return CutName(OBJ_nid2ln(m_nSignatureAlgorithm), false);
}

// In seconds, and negative once the certificate has expired: with notAfter at 2000 and the clock
// at 2300 the result is -300.
double X509Certificate::GetTimeToExpiration() const { return difftime(m_tNotAfter, CryptUtils::GetCurrentTimeUTC()); }

qorstd::QORArray<unsigned char> X509Certificate::GetSHA1Hash() const {
    // The hash covers the full DER encoding, signature included, and is computed anew on each
    // call.
    qorstd::QORArray<unsigned char> der = Export();
    return CryptHash::Digest(CryptHash::cptHashSHA1, der.GetData(), static_cast<unsigned long>(der.GetSize()));
}

qorstd::QORString X509Certificate::GetSHA1HashHex() const {
    return qorstd::QORString(Utils::Hex(GetSHA1Hash()).c_str());
}

qorstd::QORString X509Certificate::GetSubjectKeyIdStringHex() const {
    return qorstd::QORString(Utils::Hex(m_aSubjectKeyId).c_str());
}

qorstd::QORString X509Certificate::GetAuthorityKeyIdStringHex() const {
    return qorstd::QORString(Utils::Hex(m_aAuthorityKeyId).c_str());
}

qorstd::QORString X509Certificate::GetQorTwinId() const {
    // Built from pointer and size because the stored bytes have no terminating zero.
    return qorstd::QORString(reinterpret_cast<const char*>(m_aTwinId.GetData()), m_aTwinId.GetSize());
}

bool X509Certificate::Equals(const X509Certificate& other) const {
    // Two empty objects are not equal, since there is nothing to compare.
    if (m_pX509 == nullptr || other.m_pX509 == nullptr) return false;
    return X509_cmp(m_pX509, other.m_pX509) == 0;
}

bool X509Certificate::Compare(cptCompareOption option, const X509Certificate& other) const {
    if (m_pX509 == nullptr || other.m_pX509 == nullptr) return false;
    switch (option) {
        case cptSubject: return X509_subject_name_cmp(m_pX509, other.m_pX509) == 0;
        case cptIssuer: return X509_issuer_name_cmp(m_pX509, other.m_pX509) == 0;
        case cptIssuerAndSerial: return X509_issuer_and_serial_cmp(m_pX509, other.m_pX509) == 0;
        // The first category in this order that the certificate belongs to decides what the other
        // must be: twin and qualified, qualified, twin only, standard, or none of these. The order
        // matters, since a certificate that is both would also pass the tests for one alone.
        case cptCategory: {
            const bool twA = IsQorTwins(), qA = HasQualifiedQcStatement();
            const bool twB = other.IsQorTwins(), qB = other.HasQualifiedQcStatement();
            if (twA && qA) return twB && qB;
            if (qA) return qB;
            if (twA) return twB && !qB;
            if (IsQorStandard()) return other.IsQorStandard();
            // The last case asks only that the other is neither twin nor qualified.
            return !twB && !qB;
        }
        // Both must have a twin id; otherwise two certificates without one would match on their
        // empty ids.
        case cptTwinId: return IsQorTwins() && other.IsQorTwins() && m_aTwinId == other.m_aTwinId;
        default: return false;
    }
}

bool X509Certificate::IsSelfSigned() const {
    if (m_pX509 == nullptr) return false;
    // Asks whether the certificate could be its own issuer, which OpenSSL judges by names, key
    // identifiers and key usage; the signature itself is checked by VerifySignature.
    return X509_check_issued(m_pX509, m_pX509) == X509_V_OK;
}

// X509_check_ca gives different positive values for the different grounds on which it takes a
// certificate for a CA; each of them counts here.
bool X509Certificate::IsCA() const { return m_pX509 != nullptr && X509_check_ca(m_pX509) > 0; }

bool X509Certificate::IsQorTwins() const { return m_pX509 != nullptr && m_aTwinId.GetSize() != 0; }

bool X509Certificate::HasQualifiedQcStatement() const {
    if (m_pX509 == nullptr) {
        m_pLog->Debug(L"HasQualifiedQcStatement - m_pX509 == NULL.");
        return false;
    }
    // The ETSI statement that a certificate is a qualified one; other statements in the list do
    // not make it qualified.
    const QcStatement compliance("0.4.0.1862.1.1");
    for (size_t i = 0; i < m_vQcStatements.GetSize(); ++i)
        if (m_vQcStatements[i] == compliance) return true;
    return false;
}

bool X509Certificate::IsQor() const {
    if (m_pX509 == nullptr) return false;
    // Looks for the letters anywhere in the printed issuer name, and only in capitals.
    return std::wcsstr(GetIssuerStringX500(kQorPrintFlags).c_str(), L"QOR") != nullptr;
}

bool X509Certificate::IsQorStandard() const {
    if (!IsQor()) return false;
    const qorstd::QORStringW issuer = GetIssuerStringX500(kQorPrintFlags);
    // The first letter is left out so that both Standard and standard match.
    return std::wcsstr(issuer.c_str(), L"tandard") != nullptr || std::wcsstr(issuer.c_str(), L"Public") != nullptr;
}

bool X509Certificate::IsPseudonymous() const {
    if (m_pX509 == nullptr) return false;
    // The common name is put in lower case on a copy, so PSEUDONYM or Pseudonym anywhere in it is
    // found. A pseudonym attribute in the subject is enough by itself.
    std::wstring cn(m_Subject.GetCommonName().c_str());
    for (wchar_t& c : cn) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return cn.find(L"pseudonym") != std::wstring::npos || !m_Subject.GetPseudonym().empty();
}

// Returns -1 before the validity, 0 inside it and 1 after it. With a validity from 1000 to 2000, a
// time of 999 gives -1, 1000 gives 0 and 2000 already gives 1, since OpenSSL counts an equal date
// as not later than the time.
int X509Certificate::CheckTimeValidity(X509* cert, const long& time) {
    time_t t = static_cast<time_t>(time);
    // X509_cmp_time gives 0 for a bound it cannot read; such a certificate
    // must not count as valid, so it is reported like an expired one.
    const int before = X509_cmp_time(X509_get0_notBefore(cert), &t);
    if (before == 0) return 1;
    if (before > 0) return -1;
    const int after = X509_cmp_time(X509_get0_notAfter(cert), &t);
    if (after == 0) return 1;
    if (after < 0) return 1;
    return 0;
}

void X509Certificate::CheckTimeValidityThrow(X509* cert, const long& time) const {
    if (cert == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"CheckTimeValidityThrow: cert is NULL.", L"cert=NULL");
    // The sign picks the message; both cases leave with the same code, NotTimeValid, so a caller
    // can tell them apart only in the log.
    const int result = CheckTimeValidity(cert, time);
    if (result < 0) FailLogged(m_pLog, CryptException::NotTimeValid, L"Verify: Certificate is not yet valid.");
    if (result > 0) FailLogged(m_pLog, CryptException::NotTimeValid, L"Verify: Certificate has expired.");
}

// With release set to 1 the key passes to this method, which frees it whether or not the signature
// is good; with another value the caller keeps it.
void X509Certificate::VerifySignature(EVP_PKEY* issuerKey, int release) const {
    if (issuerKey == nullptr) FailLogged(m_pLog, CryptException::DecodingError, L"Verify: X509_get_pubkey() failed.");
    // An object without a certificate counts as a failed signature. X509_verify gives 1 for a good
    // signature, 0 for a bad one and a negative value for an error, so only 1 passes.
    const int result = m_pX509 ? X509_verify(m_pX509, issuerKey) : 0;
    if (release == 1) EVP_PKEY_free(issuerKey);
    if (result != 1) {
        // The log entry has to come before the queue is cleared, or OpenSSL's reasons would be
        // lost.
        if (m_pLog->IsError()) m_pLog->ErrorsOpenSSL(qorstd::QORString("Verify: X509_verify() failed."));
        ERR_clear_error();
        CryptException::Throw(CryptException::BadCertSignature, L"");
    }
}

}  // namespace QORCrypt2Lib
