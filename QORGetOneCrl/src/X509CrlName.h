// Distinguished names of the CRL library: the issuer of a CRL.
#pragma once

#include "CrlPolicy.h"
#include "x509pp/Name.h"

namespace QORGetOneCrlLib {

typedef x509pp::BasicName<CrlPolicy> X509CrlName;

}  // namespace QORGetOneCrlLib
