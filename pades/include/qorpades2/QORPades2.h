// Entry points of the PAdES engine: start-up, clean-up, logging and version.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

#define QORPADES2_API __attribute__((visibility("default")))

extern "C" {

// Starts the PDF core and, when it started, the certificate library; a
// start while started only counts (its flags then change nothing). 1 on
// success; a failing PDF core or certificate library result is returned as
// it is, with nothing left started.
QORPADES2_API int QORPades2_Initialize(unsigned long flags, unsigned long reserved);
// Matches one start; the last stops the PDF core, then the certificate
// library. A stop with no start to match does nothing and returns 1.
QORPADES2_API int QORPades2_Uninitialize();
// Binds the host's logging table in the PDF core, the certificate library and
// the engine, then logs the version. 0 as soon as one binding fails.
QORPADES2_API int QORPades2_InitializeLogging(const QOR_LogInterface* host);
// Replaces out by the version text; 1 when it is not empty.
QORPADES2_API int QORPades2_GetVersionString(qorstd::QORStringW& out);
}
