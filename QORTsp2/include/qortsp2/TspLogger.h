// Log channel of a time-stamp library class.
#pragma once

#include "qortsp2/TspContainers.h"
#include "x509pp/Logger.h"

namespace QORTsp2Lib {

class TspLogger : public x509pp::Logger {
public:
    explicit TspLogger(const wchar_t* name) : x509pp::Logger(name) {}
    explicit TspLogger(const StlStringW& name) : x509pp::Logger(name.c_str()) {}

    // Binds the host's table and names every later channel "QORTsp2.<class>".
    static int Initialize(const QOR_LogInterface* table);
};

}  // namespace QORTsp2Lib
