// One X.509 certificate with the fields parsed once at load time: version,
// validity, serial number, signature algorithm, subject and issuer DER, key
// identifiers and extended key usages, plus an optional private key.
//
// Derived is the library's class (CRTP). It may hide these hooks:
//   void ParseSubjectName(X509_NAME*), ParseIssuerName(X509_NAME*)
//       name objects built from the certificate (default: none)
//   void ParseExtensions(X509*)
//       default: key identifiers and extended key usages asked for by type,
//       so an extension present twice counts as absent
//   void ResetExtras()   empties what Derived adds
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "qor_openssl/qor_x509.h"
#include "x509pp/Der.h"
#include "x509pp/Key.h"
#include "x509pp/OpenSSLHelpers.h"
#include "x509pp/Policy.h"
#include "x509pp/TextUtils.h"

namespace x509pp {

// Each import ends in the same way: the object is emptied, an X509 it owns goes into m_pX509, and
// self().ParseX509 fills the plain fields and calls Derived's hooks. Getters then read those
// fields or ask OpenSSL about m_pX509. P supplies the string, array and logger types and the error
// numbers; failures leave as exceptions through LogFail or Fail.
template <class Derived, class P>
class BasicCertificate {
public:
    typedef typename P::String String;
    typedef typename P::StringW StringW;
    typedef typename P::Bytes Bytes;
    typedef typename P::StringList StringList;
    typedef typename P::Logger Logger;
    typedef BasicKey<P> Key;

    BasicCertificate()
        : m_pLogger(new Logger(P::CertificateLogName())),
          m_pX509(nullptr),
          m_pPrivateKey(nullptr),
          m_nVersion(0),
          m_dtNotBefore(0),
          m_dtNotAfter(0),
          m_pSerialNumber(nullptr),
          m_nSignatureAlgorithm(0)
    {}
    ~BasicCertificate()
    {
        delete m_pLogger;
        m_pLogger = nullptr;
        // ResetCore and not Reset: Derived is already destroyed at this point, so its ResetExtras
        // must not be reached.
        ResetCore();
    }
    // The object owns raw pointers, so a memberwise copy would free them twice; a Derived that
    // wants copying can build it on CopyCore.
    BasicCertificate(const BasicCertificate &) = delete;
    BasicCertificate &operator=(const BasicCertificate &) = delete;

    void Reset()
    {
        ResetCore();
        self().ResetExtras();
    }

    void Import(const unsigned char *der, long size)
    {
        if (der == nullptr)
            LogFail("Import: pCert is NULL", P::BadParameter, L"pCert=NULL");
        if (size < 1)
            LogFail("Import: Invalid nSize", P::BadParameter, L"nSize<=0");
        // Emptied only after the argument checks: a null pointer or a size of 0 leaves the old
        // certificate in place, while undecodable bytes leave the object empty.
        Reset();
        const unsigned char *p = der;
        m_pX509 = d2i_X509(nullptr, &p, size);
        if (m_pX509 == nullptr)
            LogFail("Import: d2i_X509() failed.", P::Decoding);
        self().ParseX509(m_pX509);
    }

    void ImportPEM(const char *pem)
    {
        if (pem == nullptr)
            LogFail("ImportPEM: pszCert is NULL", P::BadParameter, P::PemNullDetail());
        if (*pem == '\0')
            LogFail("ImportPEM: Invalid pszCert", P::BadParameter, P::PemEmptyDetail());
        void *der = nullptr;
        size_t len = 0;
        if (QOR_X509Cer_PEM2DER(pem, &der, &len, nullptr) != 0) {
            free(der);
            LogFail("ImportPEM: QOR_X509Cer_PEM2DER() failed.", P::PemRead);
        }
        // Import reports failure by throwing, so the buffer has to be released on that path too.
        // Import decodes into an X509 of its own, and der is not needed afterwards.
        try {
            Import(static_cast<const unsigned char *>(der), static_cast<long>(len));
        } catch (...) {
            free(der);
            throw;
        }
        free(der);
    }

    void ImportX509(const X509 *cert)
    {
        if (cert == nullptr)
            LogFail("ImportX509: pCert is NULL", P::BadParameter, L"pCert=NULL");
        Reset();
        m_pX509 = X509_dup(cert);
        if (m_pX509 == nullptr)
            LogFail("Import: X509_dup() failed.", P::Decoding);
        self().ParseX509(m_pX509);
    }

    void ImportPKCS12(const unsigned char *data, long size, const wchar_t *password)
    {
        if (data == nullptr)
            LogFail("ImportPKCS12: pData is NULL", P::BadParameter, L"pData=NULL");
        if (size < 1)
            LogFail("ImportPKCS12: Invalid nSize", P::BadParameter, L"nSize<=0");
        // Decoding comes before Reset, so bytes that are no PKCS#12 leave the old certificate in
        // place; a wrong password or a container without a certificate is found later and leaves
        // the object empty.
        const unsigned char *p = data;
        PKCS12 *p12 = d2i_PKCS12(nullptr, &p, size);
        if (p12 == nullptr)
            LogFail("ImportPKCS12: d2i_PKCS12() failed.", P::Pkcs12Decode);
        Reset();
        EVP_PKEY *key = nullptr;
        X509 *cert = nullptr;
        switch (ParsePkcs12(p12, password, &key, &cert)) {
        case KeyStatus::Ok:
            break;
        case KeyStatus::BadPasswordCharacters:
            LogFail("ImportPKCS12: Invalid password characters.", P::PasswordCharacters);
        case KeyStatus::WrongPassword:
            LogFail("ImportPKCS12: Incorrect password.", P::WrongPassword);
        default:
            LogFail("ImportPKCS12: Parsing error.", P::Pkcs12Parse);
        }
        if (cert == nullptr) {
            EVP_PKEY_free(key);
            LogFail("ImportPKCS12: Parsing certificate error.", P::Pkcs12Parse);
        }
        m_pX509 = cert;
        if (key != nullptr) {
            m_pPrivateKey = Key::CreateKey(key);
            // The raw key is released whether or not CreateKey succeeded. A null result is an
            // error, while a container without a key is accepted and leaves m_pPrivateKey null.
            EVP_PKEY_free(key);
            if (m_pPrivateKey == nullptr)
                LogFail("ImportPKCS12: Import private key error.", P::KeyUnreadable);
        }
        self().ParseX509(m_pX509);
    }

    // Fills the parsed fields from cert (the certificate the object holds).
    void ParseX509(X509 *cert)
    {
        if (cert == nullptr)
            LogFail("ParseX509: pCert is NULL.", P::BadParameter, L"pCert=NULL");
        // OpenSSL reads some certificates whose encoding it cannot read back;
        // such a certificate could not be copied, so it is refused.
        X509 *probe = X509_dup(cert);
        const bool copyable = probe != nullptr;
        X509_free(probe);
        if (!copyable) {
            // Only the object's own certificate empties it; for one passed in from outside the
            // fields stay as they were.
            if (cert == m_pX509)
                Reset();  // as for bytes that are no certificate: the object is empty
            LogFail("ParseX509: Certificate cannot be encoded.", P::Decoding);
        }
        // Zero-based, as in the encoding: a v3 certificate gives 2.
        m_nVersion = X509_get_version(cert);
        // From here on a failure throws without emptying the object, which then keeps its
        // certificate and the fields set so far.
        if (!AsnTimeToTime(X509_get0_notBefore(cert), m_dtNotBefore))
            LogFail("ParseX509: Parsing notBefore failed.", P::Decoding);
        if (!AsnTimeToTime(X509_get0_notAfter(cert), m_dtNotAfter))
            LogFail("ParseX509: Parsing notAfter failed.", P::Decoding);
        // ASN1_INTEGER_to_BN allocates a new number and the old pointer is not released first, so
        // the object must hold no serial when it is parsed; the imports see to that with Reset.
        m_pSerialNumber = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
        if (m_pSerialNumber == nullptr)
            LogFail("ParseX509: Parsing serial number failed.", P::Decoding);
        m_nSignatureAlgorithm = X509_get_signature_nid(cert);
        // NID_undef means that OpenSSL does not know the algorithm's OID; such a certificate is
        // refused.
        if (m_nSignatureAlgorithm == NID_undef)
            LogFail("ParseX509: Parsing signature algorithm failed.", P::Algorithm);

        // The name stays part of cert and is not freed here. Even a name without entries encodes
        // to two bytes, 30 00, so an empty m_aSubjectDer means that no subject was parsed.
        X509_NAME *subject = X509_get_subject_name(cert);
        if (subject == nullptr)
            LogFail("ParseX509: Parsing subject DN failed.", P::Decoding);
        self().ParseSubjectName(subject);
        if (!NameDer(subject, m_aSubjectDer))
            LogFail("ParseX509: Parsing subject raw data failed.", P::Decoding);

        X509_NAME *issuer = X509_get_issuer_name(cert);
        if (issuer == nullptr)
            LogFail("ParseX509: Parsing issuer DN failed.", P::Decoding);
        self().ParseIssuerName(issuer);
        if (!NameDer(issuer, m_aIssuerDer))
            LogFail("ParseX509: Parsing issuer raw data failed.", P::Decoding);

        self().ParseExtensions(cert);
    }

    void ParseSubjectName(X509_NAME *)
    {}
    void ParseIssuerName(X509_NAME *)
    {}
    void ResetExtras()
    {}

    void ParseExtensions(X509 *cert)
    {
        // X509_get_ext_d2i returns a new object for the caller to free, or null when the extension
        // is absent, repeated or undecodable; the field then stays empty.
        ASN1_OCTET_STRING *skid =
            static_cast<ASN1_OCTET_STRING *>(X509_get_ext_d2i(cert, NID_subject_key_identifier, nullptr, nullptr));
        if (skid != nullptr) {
            SetBytes(m_aSubjectKeyId, ASN1_STRING_get0_data(skid), static_cast<size_t>(ASN1_STRING_length(skid)));
            ASN1_OCTET_STRING_free(skid);
        }
        AUTHORITY_KEYID *akid =
            static_cast<AUTHORITY_KEYID *>(X509_get_ext_d2i(cert, NID_authority_key_identifier, nullptr, nullptr));
        if (akid != nullptr) {
            // The keyid part is optional: an authority key identifier may name issuer and serial
            // instead, and m_aAuthorityKeyId then stays empty.
            if (akid->keyid != nullptr)
                SetBytes(m_aAuthorityKeyId, ASN1_STRING_get0_data(akid->keyid),
                         static_cast<size_t>(ASN1_STRING_length(akid->keyid)));
            AUTHORITY_KEYID_free(akid);
        }
        EXTENDED_KEY_USAGE *eku =
            static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
        if (eku != nullptr) {
            for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
                std::string dotted;
                if (!ObjectToDotted(sk_ASN1_OBJECT_value(eku, i), dotted)) {
                    // Fail throws, so the decoded list must be freed before it.
                    sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
                    Fail<P>(P::Decoding);
                }
                m_vExtendedKeyUsages.Add(String(dotted.c_str()));
            }
            sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
        }
    }

    // Null just drops the current key. Whether a key fits the certificate is decided later, by
    // HasPrivateKey.
    void SetPrivateKey(const Key *key)
    {
        delete m_pPrivateKey;
        m_pPrivateKey = nullptr;
        if (key != nullptr)
            m_pPrivateKey = Key::CreateKey(key->m_pKey);
    }

    Bytes Export() const
    {
        Bytes out;
        if (m_pX509 == nullptr)
            return out;
        if (EncodeDer(i2d_X509, static_cast<const X509 *>(m_pX509), out) == DerResult::Empty)
            LogFail("Export: i2d_X509() failed.", P::Encoding);
        return out;
    }

    String ExportPEM() const
    {
        if (m_pX509 == nullptr)
            return String();
        unsigned char *pem = nullptr;
        if (QOR_X509Cer_Int2PEM(m_pX509, &pem) != 0) {
            free(pem);
            LogFail("ExportPEM: QOR_X509Cer_Int2PEM() failed.", P::PemWrite);
        }
        String out(reinterpret_cast<const char *>(pem));
        free(pem);
        return out;
    }

    StringW GetSubjectStringX500(int flags = 0) const
    {
        if (m_aSubjectDer.GetSize() == 0 || m_pX509 == nullptr)
            return StringW();
        return PrintName(X509_get_subject_name(m_pX509), flags, "GetSubjectStringX500: QOR_X509Name_Print() failed.");
    }
    StringW GetIssuerStringX500(int flags = 0) const
    {
        if (m_aIssuerDer.GetSize() == 0 || m_pX509 == nullptr)
            return StringW();
        return PrintName(X509_get_issuer_name(m_pX509), flags, "GetIssuerStringX500: QOR_X509Name_Print() failed.");
    }

    String GetSerialNumberStringHex() const
    {
        return SerialText(BN_bn2hex, "GetSerialNumberStringHex: BN_bn2hex() failed.");
    }
    String GetSerialNumberStringDec() const
    {
        return SerialText(BN_bn2dec, "GetSerialNumberStringDec: BN_bn2dec() failed.");
    }

    String GetSignatureAlgorithmName() const
    {
        // Gives long names such as sha256WithRSAEncryption. An empty object holds 0, NID_undef,
        // which OpenSSL names "undefined", so the result is not blank there.
        const char *ln = OBJ_nid2ln(m_nSignatureAlgorithm);
        return String(ln ? ln : "");
    }
    String GetHashAlgorithmName() const
    {
        std::string name = GetSignatureAlgorithmName().c_str();
        if (!name.empty())
            TextUtils::CutRight(name, "With");
        return String(name.c_str());
    }
    String GetKeyAlgorithmName() const
    {
        std::string name = GetSignatureAlgorithmName().c_str();
        TextUtils::CutLeft(name, "With");
        return String(name.c_str());
    }
    String GetSubjectKeyIdStringHex() const
    {
        return HexOf(m_aSubjectKeyId);
    }
    String GetAuthorityKeyIdStringHex() const
    {
        return HexOf(m_aAuthorityKeyId);
    }
    double GetTimeToExpiration() const
    {
        // Seconds left, negative once notAfter has passed; an empty object has notAfter 0 and
        // gives a large negative value.
        return difftime(m_dtNotAfter, time(nullptr));
    }

    bool IsCA() const
    {
        // X509_check_ca returns 0 for no CA and several positive values otherwise: 1 by basic
        // constraints, 3 for a self-signed v1 certificate, 4 by key usage without basic
        // constraints. All of them count here.
        return m_pX509 != nullptr && X509_check_ca(m_pX509) > 0;
    }
    bool IsSelfSigned() const
    {
        // Asks whether the certificate could be its own issuer, going by names, key identifiers
        // and key usage; the signature is not verified.
        return m_pX509 != nullptr && X509_check_issued(m_pX509, m_pX509) == X509_V_OK;
    }
    bool HasPrivateKey() const
    {
        if (m_pX509 == nullptr || m_pPrivateKey == nullptr || m_pPrivateKey->m_pKey == nullptr)
            return false;
        // Compares the public half of the key with the one in the certificate. A mismatch leaves
        // entries in OpenSSL's error queue, which are dropped so that a later failure is not
        // blamed on them.
        const bool ok = X509_check_private_key(m_pX509, m_pPrivateKey->m_pKey) == 1;
        ERR_clear_error();
        return ok;
    }
    bool Equals(const Derived &other) const
    {
        // An empty object equals nothing, not even itself or another empty one, so operator!=
        // gives true there.
        return m_pX509 != nullptr && other.m_pX509 != nullptr && X509_cmp(m_pX509, other.m_pX509) == 0;
    }
    bool operator==(const Derived &other) const
    {
        return Equals(other);
    }
    bool operator!=(const Derived &other) const
    {
        return !Equals(other);
    }

    // 0 subject names, 1 issuer names, 2 issuer and serial; anything else false.
    bool Compare(int option, const Derived &other) const
    {
        if (m_pX509 == nullptr || other.m_pX509 == nullptr)
            return false;
        switch (option) {
        case 0:
            return X509_subject_name_cmp(m_pX509, other.m_pX509) == 0;
        case 1:
            return X509_issuer_name_cmp(m_pX509, other.m_pX509) == 0;
        case 2:
            return X509_issuer_and_serial_cmp(m_pX509, other.m_pX509) == 0;
        default:
            return false;
        }
    }

    Logger *m_pLogger;
    X509 *m_pX509;
    Key *m_pPrivateKey;
    int64_t m_nVersion;
    time_t m_dtNotBefore;
    time_t m_dtNotAfter;
    BIGNUM *m_pSerialNumber;
    int m_nSignatureAlgorithm;
    Bytes m_aSubjectDer;
    Bytes m_aIssuerDer;
    Bytes m_aSubjectKeyId;
    Bytes m_aAuthorityKeyId;
    StringList m_vExtendedKeyUsages;

protected:
    // A call through self() finds the method Derived declares, or the default here when it
    // declares none; a plain call would bind to the default.
    Derived &self()
    {
        return static_cast<Derived &>(*this);
    }

    // Fills an empty object with other's content.
    void CopyCore(const BasicCertificate &other)
    {
        // The pointers are overwritten without release, hence the need for an empty target. If a
        // step throws, what was copied so far already belongs to this object and goes with its
        // next ResetCore.
        if (other.m_pX509 != nullptr) {
            m_pX509 = X509_dup(other.m_pX509);
            if (m_pX509 == nullptr)
                Fail<P>(P::OutOfMemory);
        }
        if (other.m_pSerialNumber != nullptr) {
            m_pSerialNumber = BN_dup(other.m_pSerialNumber);
            if (m_pSerialNumber == nullptr)
                Fail<P>(P::OutOfMemory);
        }
        if (other.m_pPrivateKey != nullptr && other.m_pPrivateKey->m_pKey != nullptr)
            m_pPrivateKey = Key::CreateKey(other.m_pPrivateKey->m_pKey);
        m_nVersion = other.m_nVersion;
        m_dtNotBefore = other.m_dtNotBefore;
        m_dtNotAfter = other.m_dtNotAfter;
        m_nSignatureAlgorithm = other.m_nSignatureAlgorithm;
        SetBytes(m_aSubjectDer, other.m_aSubjectDer.GetData(), other.m_aSubjectDer.GetSize());
        SetBytes(m_aIssuerDer, other.m_aIssuerDer.GetData(), other.m_aIssuerDer.GetSize());
        SetBytes(m_aSubjectKeyId, other.m_aSubjectKeyId.GetData(), other.m_aSubjectKeyId.GetSize());
        SetBytes(m_aAuthorityKeyId, other.m_aAuthorityKeyId.GetData(), other.m_aAuthorityKeyId.GetSize());
        m_vExtendedKeyUsages = other.m_vExtendedKeyUsages;
    }

    // Each pointer is set to null after its release, so the method can run again on an empty
    // object. The logger and Derived's own fields are left alone.
    void ResetCore()
    {
        X509_free(m_pX509);
        m_pX509 = nullptr;
        delete m_pPrivateKey;
        m_pPrivateKey = nullptr;
        BN_free(m_pSerialNumber);
        m_pSerialNumber = nullptr;
        m_nVersion = 0;
        m_dtNotBefore = 0;
        m_dtNotAfter = 0;
        m_nSignatureAlgorithm = 0;
        m_aSubjectDer.RemoveAll();
        m_aIssuerDer.RemoveAll();
        m_aSubjectKeyId.RemoveAll();
        m_aAuthorityKeyId.RemoveAll();
        m_vExtendedKeyUsages.RemoveAll();
    }

    // The validity period against now; a time OpenSSL cannot compare passes.
    void CheckTimeValid() const
    {
        // Needs a loaded certificate. X509_cmp_current_time gives 1 for a time after now, -1 for
        // one at or before now and 0 on error: a notBefore of tomorrow gives 1 and is refused, a
        // notAfter of yesterday gives -1 and is refused.
        if (X509_cmp_current_time(X509_get0_notBefore(m_pX509)) > 0)
            LogFail("Verify: Certificate is not yet valid.", P::NotTimeValid);
        if (X509_cmp_current_time(X509_get0_notAfter(m_pX509)) < 0)
            LogFail("Verify: Certificate has expired.", P::NotTimeValid);
    }

    // The certificate's signature checked with signer's public key.
    void CheckSignedBy(X509 *signer) const
    {
        EVP_PKEY *key = X509_get_pubkey(signer);
        if (key == nullptr)
            LogFail("Verify: X509_get_pubkey() failed.", P::Decoding);
        const int r = X509_verify(m_pX509, key);
        // X509_get_pubkey handed out a reference, which is given back before the result is looked
        // at because the failing branch throws.
        EVP_PKEY_free(key);
        if (r != 1) {
            m_pLogger->ErrorsOpenSSL("Verify: X509_verify() failed.");
            Fail<P>(P::BadSignature);
        }
        ERR_clear_error();
    }

    // Where Bytes is an ExactByteArray, SetSize refuses to shrink, so target must be empty or no
    // longer than n; RemoveAll in ResetCore provides for that. With n of 0 the copy is skipped, as
    // p may then be null.
    static void SetBytes(Bytes &target, const unsigned char *p, size_t n)
    {
        target.SetSize(n);
        if (n != 0)
            std::memcpy(target.GetData(), p, n);
    }

    // The text goes only to the log, and is converted only when the logger takes errors; the
    // exception carries code and detail. Callers rely on this not returning and use the checked
    // pointer right after it.
    [[noreturn]] void LogFail(const char *text, int code, const wchar_t *detail = nullptr) const
    {
        if (m_pLogger != nullptr && m_pLogger->IsError()) {
            std::wstring w = TextUtils::MultiByte2WideChar(text, "UTF-8");
            m_pLogger->Error(w.c_str());
        }
        Fail<P>(code, detail);
    }

private:
    static bool NameDer(const X509_NAME *name, Bytes &out)
    {
        return EncodeDer(i2d_X509_NAME, name, out) != DerResult::Empty;
    }

    StringW PrintName(X509_NAME *name, int flags, const char *failText) const
    {
        char *text = QOR_X509Name_Print(name, "UTF-8", flags);
        if (text == nullptr)
            LogFail(failText, P::Decoding);
        std::wstring w = TextUtils::MultiByte2WideChar(text, "UTF-8");
        free(text);
        return StringW(w.c_str());
    }

    // The print argument is BN_bn2hex or BN_bn2dec, so a serial of 255 reads FF or 255. Both
    // return OpenSSL memory, which needs OPENSSL_free, unlike the text in PrintName. Without a
    // serial the result is an empty string.
    String SerialText(char *(*print)(const BIGNUM *), const char *failText) const
    {
        if (m_pSerialNumber == nullptr)
            return String();
        char *text = print(m_pSerialNumber);
        if (text == nullptr)
            LogFail(failText, P::Decoding);
        String out(text);
        OPENSSL_free(text);
        return out;
    }

    static String HexOf(const Bytes &bytes)
    {
        if (bytes.GetSize() == 0)
            return String();
        return String(
            TextUtils::Bin2HexStr(bytes.GetData(), static_cast<unsigned long>(bytes.GetSize()), 1, nullptr).c_str());
    }
};

}  // namespace x509pp
