// How the CRL library instantiates the shared certificate, name and key
// templates: its exception (on the core exception base), numbers, texts and
// the core containers.
#pragma once

#include "CrlException.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"
#include "x509pp/Logger.h"

namespace QORGetOneCrlLib {

struct CrlPolicy {
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { CrlException::Throw(code, detail); }
    // The library throws an empty detail where it has nothing to say.
    static const wchar_t* NoDetail() { return L""; }

    typedef qorstd::QORArray<unsigned char> Bytes;
    typedef qorstd::QORString String;
    typedef qorstd::QORStringW StringW;
    typedef qorstd::QORVector<qorstd::QORString> StringList;
    typedef x509pp::NullLogger Logger;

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

    static const wchar_t* KeyPrefix() { return L"CrlKey - "; }
    static const wchar_t* HashPrefix() { return L"CrlHash - "; }
    static const wchar_t* NameExportDetail() { return L"i2d_X509_NAME() failed"; }
    static const wchar_t* PemNullDetail() { return L"pszCertPem=NULL"; }
    static const wchar_t* PemEmptyDetail() { return L"nCertPemSize=0"; }
    static const wchar_t* CertificateLogName() { return L"X509CrlCertificate"; }
};

}  // namespace QORGetOneCrlLib
