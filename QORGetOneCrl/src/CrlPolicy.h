// How the CRL library instantiates the shared certificate, name and key
// templates: its exception (on the core exception base), numbers, texts and
// the core containers.
#pragma once

#include "CrlException.h"
#include "qorocsp2/OcspPolicy.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"
#include "x509pp/Logger.h"

namespace QORGetOneCrlLib {

struct CrlPolicy : QOROcsp2Lib::OcspErrorNumbers {
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { CrlException::Throw(code, detail); }
    // The library throws an empty detail where it has nothing to say.
    static const wchar_t* NoDetail() { return L""; }

    typedef qorstd::QORArray<unsigned char> Bytes;
    typedef qorstd::QORString String;
    typedef qorstd::QORStringW StringW;
    typedef qorstd::QORVector<qorstd::QORString> StringList;
    typedef x509pp::NullLogger Logger;

    static const wchar_t* KeyPrefix() { return L"CrlKey - "; }
    static const wchar_t* HashPrefix() { return L"CrlHash - "; }
    static const wchar_t* NameExportDetail() { return L"i2d_X509_NAME() failed"; }
    static const wchar_t* PemNullDetail() { return L"pszCertPem=NULL"; }
    static const wchar_t* PemEmptyDetail() { return L"nCertPemSize=0"; }
    static const wchar_t* CertificateLogName() { return L"X509CrlCertificate"; }
};

}  // namespace QORGetOneCrlLib
