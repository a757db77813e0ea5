// Entry points of the certificate and CMS library: start-up, clean-up,
// logging, PKCS#11 and the version text.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

#define QORCRYPT2_API __attribute__((visibility("default")))

extern "C" {
QORCRYPT2_API int QORCrypt2_Initialize(unsigned long flags);
QORCRYPT2_API int QORCrypt2_Uninitialize();
QORCRYPT2_API int QORCrypt2_InitializeLogging(const QOR_LogInterface* table, int alsoLowerLibraries);
QORCRYPT2_API int QORCrypt2_UnInitializeLogging();
QORCRYPT2_API int QORCrypt2_InitializePkcs11(const wchar_t* modulePath, const wchar_t* enginePath);
QORCRYPT2_API int QORCrypt2_UninitializePkcs11();
}

QORCRYPT2_API int QORCrypt2_GetVersionString(qorstd::QORStringW& out);
