#include "qorpdfcore/QORPDFCore.h"

#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include "PDFDictionaryTypeDetector.h"
#include "StringUtils.h"

using namespace QORPDFCoreLib;

extern "C" {

int QORPDFCore_Initialize() {
    AbstractPDFDictionaryTypeDetector::InitChildsPtr();
    return 1;
}

int QORPDFCore_Uninitialize() {
    AbstractPDFDictionaryTypeDetector::UnInitChildPtr();
    return 1;
}

int QORPDFCore_InitializeLogging(const QOR_LogInterface* table, const wchar_t* rootName) {
    QOR_LogHelper::InitInterface(table);
    if (rootName != nullptr && rootName[0] != L'\0') QOR_LogHelper::InitRootName(rootName);
    return 1;
}

int QORPDFCore_GetVersionString(qorstd::QORStringW& out) {
    static const char kVersion[] = "v1.0.0.0";
    static const char kRevision[] = "5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic)";
    static const char kBuildDate[] = "Dec  1 2026";
    static const char kBuildTime[] = "15:15:15";
    // Each value is widened from the locale's character set on its own, so
    // one that fails leaves the others and every label in place.
    out = L"Version:";
    out += StringUtils::MultiByte2WideChar(kVersion).c_str();
    out += L",Revision:";
    out += StringUtils::MultiByte2WideChar(kRevision).c_str();
    out += L",Build date:";
    out += StringUtils::MultiByte2WideChar(kBuildDate).c_str();
    out += L",Build time:";
    out += StringUtils::MultiByte2WideChar(kBuildTime).c_str();
    return out.empty() ? 0 : 1;
}

void QORPDFCore_InitOpenSSL() {
    // No configuration file is read. Memory functions cannot be replaced once
    // OpenSSL has allocated anything, so that step is left out.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
}

void QORPDFCore_UnInitOpenSSL() {
    // OpenSSL cannot start again after OPENSSL_cleanup, and the host may
    // start this library a second time: only the extension table is freed.
    X509V3_EXT_cleanup();
}
}
