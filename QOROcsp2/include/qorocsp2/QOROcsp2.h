// Exported start-up, clean-up, logging and version functions of the OCSP
// library.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

extern "C" {
int QOROcsp2_InitializeLogging(const QOR_LogInterface* pInterface);
int QOROcsp2_Initialize(int nFlags);
int QOROcsp2_Uninitialize(void);
}

int QOROcsp2_GetVersionString(qorstd::QORStringW* version);
