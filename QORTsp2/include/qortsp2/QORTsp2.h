// Start-up, clean-up, logging and version of the time-stamp library.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

extern "C" {
// OpenSSL's TLS part; bit 0 of flags also installs the thread locking.
// 1 on success, 0 on failure.
int QORTsp2_Initialize(unsigned long flags);
int QORTsp2_Uninitialize(void);
int QORTsp2_InitializeLogging(const QOR_LogInterface* table);
}

int QORTsp2_GetVersionString(qorstd::QORStringW* out);
