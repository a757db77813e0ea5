// Distinguished names of the time-stamp library.
#pragma once

#include "qortsp2/TspPolicy.h"
#include "x509pp/Name.h"

namespace QORTsp2Lib {

typedef x509pp::BasicName<TspPolicy> TspName;

}  // namespace QORTsp2Lib
