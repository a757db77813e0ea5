// Entry points of the PAdES engine: start-up, clean-up, logging and version.
#pragma once

#include "QOR_LogHelper.h"
#include "qorstd/QORString.h"

#define QORPADES2_API __attribute__((visibility("default")))

extern "C" {

// Starts the PDF core and, when it started, the certificate library.
// 1 on success; a PDF core result other than 1 is returned as it is.
QORPADES2_API int QORPades2_Initialize(unsigned long flags, unsigned long reserved);
// Stops the PDF core, then the certificate library.
QORPADES2_API int QORPades2_Uninitialize();
// Binds the host's logging table in the PDF core, the certificate library and
// the engine, then logs the version. 0 as soon as one binding fails.
QORPADES2_API int QORPades2_InitializeLogging(const QOR_LogInterface* host);
// Replaces out by the version text; 1 when it is not empty.
QORPADES2_API int QORPades2_GetVersionString(qorstd::QORStringW& out);
}
