// How the certificate library instantiates the shared digest template: its
// exception, numbers, texts and containers.
#pragma once

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptLogger.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

// Compile-time policy without state of its own: as the template argument of the shared digest
// template, it supplies the types, error numbers, texts and throw function used there. CryptHash
// is built on that instantiation, so a failure raised through this policy leaves as a
// CryptException with this library's numbers. Everything is static, a typedef or an enumerator, so
// no policy object is needed.
struct CryptPolicy {
    // Does not return, so template code may treat the call as the end of its path.
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { CryptException::Throw(code, detail); }
    static const wchar_t* NoDetail() { return L""; }

    typedef qorstd::QORArray<unsigned char> Bytes;
    typedef qorstd::QORString String;
    typedef qorstd::QORStringW StringW;
    typedef qorstd::QORVector<qorstd::QORString> StringList;
    typedef CryptLogger Logger;

    // Each enumerator borrows its value from CryptException, so the published numbers stay defined
    // in one place: WrongPassword, for instance, is IncorrectPassword, 132.
    enum {
        BadParameter = CryptException::InvalidParameter,
        OutOfMemory = CryptException::OutOfMemory,
        Algorithm = CryptException::AlgorithmNotSupported,
        Encoding = CryptException::EncodingError,
        Decoding = CryptException::DecodingError,
        KeyUnreadable = CryptException::UnableToReadPrivateKey,
        PemWrite = CryptException::Base64Encoding,
        PemRead = CryptException::Base64Decoding,
        Pkcs12Decode = CryptException::Pkcs12Decoding,
        PasswordCharacters = CryptException::PasswordInvalidChars,
        WrongPassword = CryptException::IncorrectPassword,
        Pkcs12Parse = CryptException::Pkcs12Parsing,
        HashError = CryptException::HashError,
        NotTimeValid = CryptException::NotTimeValid,
        BadSignature = CryptException::BadCertSignature
    };

    // The texts are literals with static lifetime; callers may keep the pointers and must not free
    // them.
    static const wchar_t* KeyPrefix() { return L"CryptKey - "; }
    static const wchar_t* HashPrefix() { return L"CryptHash - "; }
    static const wchar_t* NameExportDetail() { return L"i2d_X509_NAME() failed"; }
    static const wchar_t* PemNullDetail() { return L"pszCert=NULL"; }
    static const wchar_t* PemEmptyDetail() { return L"nCertSize=0"; }
    static const wchar_t* CertificateLogName() { return L"X509Certificate"; }
};

}  // namespace QORCrypt2Lib
