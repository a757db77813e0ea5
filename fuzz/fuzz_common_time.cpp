// Time texts of lib_qor_common: ASN.1 UTCTime/GeneralizedTime texts (as they
// come out of certificates, CRLs, OCSP and time-stamp tokens) and texts laid
// out by a pattern.
#include <cstring>
#include <ctime>
#include <string>

#include "fuzz_der_support.h"
#include "qor_common/qor_time.h"

namespace {

// A found time must print back to the digits it was read from.
void CheckGMTime(const std::string& text, time_t t) {
    if (t == (time_t)-1) return;
    if (t < 0) fuzzder::Fail("negative time accepted");
    struct tm tm;
    if (gmtime_r(&t, &tm) == nullptr) fuzzder::Fail("time out of gmtime's range");
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    size_t digits = text.find('.');
    if (digits == std::string::npos) digits = text.size() - 1;  // the 'Z'
    std::string got = digits == 12 ? std::string(buf + 2) : std::string(buf);
    if (text.compare(0, digits, got) != 0) fuzzder::Fail("time does not print back to its text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::Input in(data, size);
    uint8_t mode = in.Byte();
    std::string a = in.Text();
    std::string b = in.Text();
    switch (mode % 4) {
        case 0: {
            time_t t = QOR_Time_MakeGMTime(a.c_str());
            CheckGMTime(a, t);
            break;
        }
        case 1: QOR_Time_MakeGMTimeFmt(a.c_str(), b.c_str()); break;
        case 2: QOR_Time_MakeLocalTimeFmt(a.c_str(), b.c_str()); break;
        default: {
            struct timeval x, y, r;
            x.tv_sec = static_cast<int32_t>(in.U32());
            x.tv_usec = static_cast<int32_t>(in.U32());
            y.tv_sec = static_cast<int32_t>(in.U32());
            y.tv_usec = static_cast<int32_t>(in.U32());
            struct timeval ycopy = y;
            QOR_Time_TimevalSubtract(&r, &x, &y);
            QOR_Time_TimevalSubtract(nullptr, &x, &y);
            if (std::memcmp(&ycopy, &y, sizeof(y)) != 0) fuzzder::Fail("subtraction changed y");
            break;
        }
    }
    return 0;
}
