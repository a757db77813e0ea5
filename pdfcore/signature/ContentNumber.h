// Numbers written into the content streams of appearances.
#pragma once

#include <string>

namespace QORPDFCoreLib {

// At most five significant digits without trailing zeros, as readers of
// content streams expect: in the classic locale whatever the host chose,
// and never in exponent form, which content streams do not have (123456
// gives 123460, 0.000012345 gives 0.000012345). A value that is not finite
// gives 0.
std::wstring FormatContentNumber(double value);

}  // namespace QORPDFCoreLib
