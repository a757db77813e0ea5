#include "qorpades2/QORPades2.h"

#include <mutex>

#include "PadesRevision.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorpades2/PadesLogger.h"
#include "qorpdfcore/QORPDFCore.h"
#include "qorstd/Utils.h"

using QORPades2Lib::PadesLogger;
using QORPades2Lib::VersionLogger;

namespace {

// Starts not yet matched by a stop. A host and a component of its own may
// each start and stop the engine: only the last stop may free what the
// other still uses (the PDF core's dictionary registry, the extension
// methods), or the other's next document fails as if nothing had started.
std::mutex g_startLock;
unsigned long g_starts = 0;

}  // namespace

int QORPades2_Initialize(unsigned long flags, unsigned long reserved) {
    (void)reserved;
    std::lock_guard<std::mutex> lock(g_startLock);
    if (g_starts != 0) {
        ++g_starts;
        return 1;
    }
    const int core = QORPDFCore_Initialize();
    if (core != 1) return core;
    const int crypt = QORCrypt2_Initialize(flags);
    if (crypt != 1) {
        // Nothing stays half started: the next start begins afresh.
        QORPDFCore_Uninitialize();
        return crypt;
    }
    g_starts = 1;
    return 1;
}

int QORPades2_Uninitialize() {
    std::lock_guard<std::mutex> lock(g_startLock);
    if (g_starts == 0) return 1;
    if (--g_starts != 0) return 1;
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
