/*
 * Turns a double into plain decimal text by rounding once to five digits in scientific form and
 * then placing the decimal point by hand.
 */
#include "ContentNumber.h"

#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace QORPDFCoreLib {

std::wstring FormatContentNumber(double value) {
    if (!std::isfinite(value) || value == 0.0) return L"0";
    // The five significant digits and the decimal exponent, rounded once.
    std::ostringstream scientific;
    scientific.imbue(std::locale::classic());
    scientific.setf(std::ios::scientific, std::ios::floatfield);
    scientific.precision(4);
    scientific << std::fabs(value);
    const std::string text = scientific.str();  // d.dddde±x
    const size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);

    // With 123456 the text is 1.2346e+05, so digits is 12346, before is 6 and one zero is
    // appended: 123460. With 12.5 before is 2, giving 12.500.
    const long before = exponent + 1;  // digits in front of the point
    std::string out;
    if (before <= 0)
        out = "0." + std::string(static_cast<size_t>(-before), '0') + digits;
    else if (before >= static_cast<long>(digits.size()))
        out = digits + std::string(static_cast<size_t>(before) - digits.size(), '0');
    else
        out = digits.substr(0, static_cast<size_t>(before)) + "." + digits.substr(static_cast<size_t>(before));
    // Only zeros behind a point may go; those of 123460 carry its size. 12.000 loses its bare
    // point too.
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') out.pop_back();
    }
    if (value < 0) out = "-" + out;
    return std::wstring(out.begin(), out.end());
}

}  // namespace QORPDFCoreLib
