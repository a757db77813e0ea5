// Exported start-up, clean-up, logging and version functions of the CRL
// library.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

extern "C" {
int QORGetOneCrl_InitializeLogging(const QOR_LogInterface* pInterface);
int QORGetOneCrl_Initialize(int nFlags);
int QORGetOneCrl_Uninitialize(void);
}

int QORGetOneCrl_GetVersionString(qorstd::QORStringW* version);

// The table text of one of the library's error numbers ("Unspecified error"
// outside the table), for callers that hold a number without its exception.
qorstd::QORStringW QORGetOneCrl_GetErrorDescription(int code);
