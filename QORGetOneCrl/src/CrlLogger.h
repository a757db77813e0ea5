// Log registration of the CRL library over the process-wide log bridge.
#pragma once

#include "QOR_LogHelper.h"
#include "qorstd/QORString.h"

namespace QORGetOneCrlLib {

class CrlLogger : public QOR_LogHelper {
public:
    explicit CrlLogger(const wchar_t* name) : QOR_LogHelper(name) {}
    explicit CrlLogger(const qorstd::QORStringW& name) : QOR_LogHelper(name.c_str()) {}

    static int Initialize(const QOR_LogInterface* pInterface);
    void ErrorsOpenSSL(const qorstd::QORString& message) const;
};

}  // namespace QORGetOneCrlLib
