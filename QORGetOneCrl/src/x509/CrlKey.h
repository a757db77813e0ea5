// Private keys of the CRL library.
#pragma once

#include "../CrlPolicy.h"
#include "x509pp/Key.h"

namespace QORGetOneCrlLib {

typedef x509pp::BasicKey<CrlPolicy> CrlKey;
typedef x509pp::BasicKeyRSA<CrlPolicy> CrlKeyRSA;
typedef x509pp::BasicKeyEC<CrlPolicy> CrlKeyEC;

}  // namespace QORGetOneCrlLib
