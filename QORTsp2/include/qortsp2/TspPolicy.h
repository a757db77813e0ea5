// How the time-stamp library instantiates the shared certificate, name, key
// and digest templates: its exception, numbers, texts and containers.
#pragma once

#include "qortsp2/TspContainers.h"
#include "qortsp2/TspLogger.h"

namespace QORTsp2Lib {

// Holds no state: its types, constants and static functions are looked up at compile time by the
// templates that take it as their argument. An error raised through Throw leaves shared code as a
// TspException, so callers of this library need to catch only that type for it.
struct TspPolicy {
    // Must not return: the attribute lets callers end a non-void path with this call, and
    // returning anyway would be undefined behaviour.
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { TspException::Throw(code, detail); }
    static const wchar_t* NoDetail() { return nullptr; }

    typedef TspArray<unsigned char> Bytes;
    typedef StlString String;
    typedef StlStringW StringW;
    typedef TspVector<StlString> StringList;
    typedef TspLogger Logger;

    // The left side is the name shared code uses, the right side this library's published number:
    // HashError gives 134, BadSignature 136. Hosts store codes built from these, so changing a
    // mapping changes what they see.
    enum {
        BadParameter = kBadParameter,
        OutOfMemory = kOutOfMemory,
        Algorithm = kAlgorithmNotSupported,
        Encoding = kAsn1EncodingError,
        Decoding = kAsn1DecodingError,
        KeyUnreadable = kUnableToReadPrivateKey,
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

    static const wchar_t* KeyPrefix() { return L"TspKey - "; }
    static const wchar_t* HashPrefix() { return L"TspHash - "; }
    static const wchar_t* NameExportDetail() { return L"i2d_X509_NAME() failed"; }
    static const wchar_t* PemNullDetail() { return L"pszCert=NULL"; }
    static const wchar_t* PemEmptyDetail() { return L"nCertSize=0"; }
    static const wchar_t* CertificateLogName() { return L"TspCertificate"; }
};

}  // namespace QORTsp2Lib
