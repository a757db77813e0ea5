// How the time-stamp library instantiates the shared certificate, name, key
// and digest templates: its exception, numbers, texts and containers.
#pragma once

#include "qortsp2/TspContainers.h"
#include "qortsp2/TspLogger.h"

namespace QORTsp2Lib {

struct TspPolicy {
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { TspException::Throw(code, detail); }
    static const wchar_t* NoDetail() { return nullptr; }

    typedef TspArray<unsigned char> Bytes;
    typedef StlString String;
    typedef StlStringW StringW;
    typedef TspVector<StlString> StringList;
    typedef TspLogger Logger;

    enum {
        BadParameter = 102,
        OutOfMemory = 104,
        Algorithm = 112,
        Encoding = 113,
        Decoding = 114,
        KeyUnreadable = 115,
        PemWrite = 128,
        PemRead = 129,
        Pkcs12Decode = 130,
        PasswordCharacters = 131,
        WrongPassword = 132,
        Pkcs12Parse = 133,
        HashError = 134,
        NotTimeValid = 135,
        BadSignature = 136
    };

    static const wchar_t* KeyPrefix() { return L"TspKey - "; }
    static const wchar_t* HashPrefix() { return L"TspHash - "; }
    static const wchar_t* NameExportDetail() { return L"i2d_X509_NAME() failed"; }
    static const wchar_t* PemNullDetail() { return L"pszCert=NULL"; }
    static const wchar_t* PemEmptyDetail() { return L"nCertSize=0"; }
    static const wchar_t* CertificateLogName() { return L"TspCertificate"; }
};

}  // namespace QORTsp2Lib
