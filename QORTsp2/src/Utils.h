// Text helpers of the time-stamp library (the shared implementation).
#pragma once

#include "x509pp/TextUtils.h"

namespace QORTsp2Lib {

class Utils : public x509pp::TextUtils {};

}  // namespace QORTsp2Lib
