// Private keys of the time-stamp library (client certificate keys).
#pragma once

#include "qortsp2/TspPolicy.h"
#include "x509pp/Key.h"

namespace QORTsp2Lib {

typedef x509pp::BasicKey<TspPolicy> TspKey;
typedef x509pp::BasicKeyRSA<TspPolicy> TspKeyRSA;
typedef x509pp::BasicKeyEC<TspPolicy> TspKeyEC;

}  // namespace QORTsp2Lib
