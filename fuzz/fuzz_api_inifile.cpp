// Settings files: any bytes load without failing, and what is saved loads
// back to the same text (saving is a fixed point after one round).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pelmora::IniFile ini;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    ini.Load(in, false);
    std::ostringstream first;
    ini.Save(first);

    Pelmora::IniFile again;
    std::istringstream back(first.str());
    again.Load(back, false);
    std::ostringstream second;
    again.Save(second);
    if (first.str() != second.str()) std::abort();

    // Merging the same text again changes nothing either.
    std::istringstream merge(first.str());
    again.Load(merge, true);
    std::ostringstream third;
    again.Save(third);
    if (third.str() != second.str()) std::abort();
    return 0;
}
