#include "QORPades2.h"

#include "PadesLogger.h"
#include "PadesRevision.h"
#include "QORCrypt2.h"
#include "QORPDFCore.h"
#include "qorstd/Utils.h"

using QORPades2Lib::PadesLogger;
using QORPades2Lib::VersionLogger;

int QORPades2_Initialize(unsigned long flags, unsigned long reserved) {
    (void)reserved;
    const int core = QORPDFCore_Initialize();
    if (core != 1) return core;
    return QORCrypt2_Initialize(flags);
}

int QORPades2_Uninitialize() {
    const int core = QORPDFCore_Uninitialize();
    const int crypt = QORCrypt2_Uninitialize();
    return core == 1 ? crypt : core;
}

int QORPades2_InitializeLogging(const QOR_LogInterface* host) {
    if (QORPDFCore_InitializeLogging(host, nullptr) == 0) return 0;
    if (QORCrypt2_InitializeLogging(host, 1) == 0) return 0;
    const int result = PadesLogger::Initialize(host);
    if (result == 0) return 0;
    VersionLogger().LogVersion();
    return result;
}

int QORPades2_GetVersionString(qorstd::QORStringW& out) {
    static const struct {
        const wchar_t* label;
        const char* value;
    } kParts[] = {{L"Version:", "v1.0.0.0"},
                  {L",Revision:", QORPADES2_REVISION},
                  {L",Build date:", __DATE__},
                  {L",Build time:", __TIME__}};
    qorstd::QORStringW text;
    for (const auto& part : kParts) {
        text += part.label;
        text += qorstd::Utils::MultiByte2WideChar(part.value, "UTF-8");
    }
    out = text;
    return out.empty() ? 0 : 1;
}
