// Text helpers of the OCSP library (the shared implementation).
#pragma once

#include "x509pp/TextUtils.h"

namespace QOROcsp2Lib {

class Utils : public x509pp::TextUtils {};

}  // namespace QOROcsp2Lib
