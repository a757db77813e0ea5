// How the OCSP library instantiates the shared certificate, key and digest
// templates: its exception, numbers, texts and containers.
#pragma once

#include "qorocsp2/OcspContainers.h"
#include "x509pp/Logger.h"

namespace QOROcsp2Lib {

// The numbers the certificate, key and digest copies throw, under the names
// the shared templates ask for; the CRL library throws the same numbers with
// its own exception.
struct OcspErrorNumbers {
    enum {
        BadParameter = kBadParameter,
        OutOfMemory = kOutOfMemory,
        Algorithm = kAlgorithmNotSupported,
        Encoding = kAsn1EncodingError,
        Decoding = kAsn1DecodingError,
        KeyUnreadable = kPrivateKeyUnreadable,
        PemWrite = kBase64EncodingError,
        PemRead = kBase64DecodingError,
        Pkcs12Decode = kPkcs12DecodingError,
        PasswordCharacters = kPasswordInvalidCharacters,
        WrongPassword = kIncorrectPassword,
        Pkcs12Parse = kPkcs12ParsingError,
        HashError = kHashGenerationError,
        NotTimeValid = kCertificateNotTimeValid,
        BadSignature = kCertificateSignatureInvalid
    };
};

struct OcspPolicy : OcspErrorNumbers {
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { OcspException::Throw(code, detail); }
    static const wchar_t* NoDetail() { return nullptr; }

    typedef OcspArray<unsigned char> Bytes;
    typedef StlString String;
    typedef StlStringW StringW;
    typedef OcspVector<StlString> StringList;
    // The OCSP certificate writes no log texts.
    typedef x509pp::NullLogger Logger;

    static const wchar_t* KeyPrefix() { return L"OcspKey - "; }
    static const wchar_t* HashPrefix() { return L"OcspHash - "; }
    static const wchar_t* NameExportDetail() { return L"i2d_X509_NAME() failed"; }
    static const wchar_t* PemNullDetail() { return L"pszCertPem=NULL"; }
    static const wchar_t* PemEmptyDetail() { return L"nCertPemSize=0"; }
    static const wchar_t* CertificateLogName() { return L"OcspCertificate"; }
};

}  // namespace QOROcsp2Lib
