// Entry points of the PDF core: start-up and clean-up, logging, version text
// and OpenSSL start-up for hosts that call the PDF core alone.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

#define QORPDFCORE_API __attribute__((visibility("default")))

extern "C" {

// Creates the empty typed-dictionary registry; documents may be parsed until
// QORPDFCore_Uninitialize. Always 1.
QORPDFCORE_API int QORPDFCore_Initialize();
// Destroys the registry with every detector in it. Always 1.
QORPDFCORE_API int QORPDFCore_Uninitialize();
// Registers the host's logging table (null clears it) and, when rootName is
// neither null nor empty, the root of every channel name. Always 1.
QORPDFCORE_API int QORPDFCore_InitializeLogging(const QOR_LogInterface* table, const wchar_t* rootName);
// Replaces out by the version text; 1 when it is not empty.
QORPDFCORE_API int QORPDFCore_GetVersionString(qorstd::QORStringW& out);
QORPDFCORE_API void QORPDFCore_InitOpenSSL();
QORPDFCORE_API void QORPDFCore_UnInitOpenSSL();
}
