/*
 * Installs the given log table and root name, always reporting 1.
 */
#include "qortsp2/TspLogger.h"

namespace QORTsp2Lib {

int TspLogger::Initialize(const QOR_LogInterface* table) {
    QOR_LogHelper::InitInterface(table);
    QOR_LogHelper::InitRootName(L"QORTsp2");
    return 1;
}

}  // namespace QORTsp2Lib
