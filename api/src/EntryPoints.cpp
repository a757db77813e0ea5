// The component libraries' entry points leave the shared object beside the
// Pel* functions (see pelmora.map). Most are called by nothing inside it, so
// this table makes the linker take them out of their archives.
#include "qorcrypt2/QORCrypt2.h"
#include "qorgetonecrl/QORGetOneCrl.h"
#include "qorocsp2/QOROcsp2.h"
#include "qorpades2/QORPades2.h"
#include "qorpdfcore/QORPDFCore.h"
#include "qorpkcs11/PKCS11Callbacks.h"
#include "qortsp2/QORTsp2.h"

namespace {

#define PEL_ENTRY(f) reinterpret_cast<const void*>(&f)

__attribute__((used)) const void* const kEntryPoints[] = {
    PEL_ENTRY(QORPades2_Initialize),          PEL_ENTRY(QORPades2_Uninitialize),
    PEL_ENTRY(QORPades2_InitializeLogging),   PEL_ENTRY(QORPades2_GetVersionString),
    PEL_ENTRY(QORPDFCore_Initialize),         PEL_ENTRY(QORPDFCore_Uninitialize),
    PEL_ENTRY(QORPDFCore_InitializeLogging),  PEL_ENTRY(QORPDFCore_GetVersionString),
    PEL_ENTRY(QORPDFCore_InitOpenSSL),        PEL_ENTRY(QORPDFCore_UnInitOpenSSL),
    PEL_ENTRY(QORCrypt2_Initialize),          PEL_ENTRY(QORCrypt2_Uninitialize),
    PEL_ENTRY(QORCrypt2_InitializeLogging),   PEL_ENTRY(QORCrypt2_UnInitializeLogging),
    PEL_ENTRY(QORCrypt2_InitializePkcs11),    PEL_ENTRY(QORCrypt2_UninitializePkcs11),
    PEL_ENTRY(QORCrypt2_GetVersionString),    PEL_ENTRY(QORTsp2_Initialize),
    PEL_ENTRY(QORTsp2_Uninitialize),          PEL_ENTRY(QORTsp2_InitializeLogging),
    PEL_ENTRY(QORTsp2_GetVersionString),      PEL_ENTRY(QOROcsp2_Initialize),
    PEL_ENTRY(QOROcsp2_Uninitialize),         PEL_ENTRY(QOROcsp2_InitializeLogging),
    PEL_ENTRY(QOROcsp2_GetVersionString),     PEL_ENTRY(QORGetOneCrl_Initialize),
    PEL_ENTRY(QORGetOneCrl_Uninitialize),     PEL_ENTRY(QORGetOneCrl_InitializeLogging),
    PEL_ENTRY(QORGetOneCrl_GetVersionString), PEL_ENTRY(QORPKCS11_SetCallbacks),
};

}  // namespace
