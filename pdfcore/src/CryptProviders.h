// OpenSSL start-up as the PDF core's ciphers, digests and random bytes need
// it: no configuration file, and the default and legacy providers (RC4 of
// old encrypted documents lives in the legacy one). Done once per process;
// every later call returns at once.
#pragma once

namespace QORPDFCoreLib {

void EnsureCryptProviders();

}  // namespace QORPDFCoreLib
