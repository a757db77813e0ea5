// Private keys of the OCSP library.
#pragma once

#include "qorocsp2/OcspPolicy.h"
#include "x509pp/Key.h"

namespace QOROcsp2Lib {

typedef x509pp::BasicKey<OcspPolicy> OcspKey;
typedef x509pp::BasicKeyRSA<OcspPolicy> OcspKeyRSA;
typedef x509pp::BasicKeyEC<OcspPolicy> OcspKeyEC;

}  // namespace QOROcsp2Lib
