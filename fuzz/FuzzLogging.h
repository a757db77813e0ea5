// Every fuzz target logs the way a host does: a log table with every level
// on is installed through the libraries' logging entry points before the
// first input, so the code that turns hostile values into log text runs.
#pragma once

#include "QOR_LogInterface.h"

namespace pelmora_fuzz {

// The table: each level answers on, each message and channel name is read
// to its terminator (an unterminated or freed text is a finding) and then
// dropped.
const QOR_LogInterface* FuzzLogTable();

// Installs the table in every library: the PAdES engine's entry point
// reaches the PDF core, the certificate library and below it the CRL, OCSP
// and time-stamp libraries. Idempotent; FuzzLogging.cpp calls it from
// LLVMFuzzerInitialize.
void InstallLogging();

}  // namespace pelmora_fuzz
