// FreeType faces from hostile font files, and every value the embedded font
// tree is built from.
#include <vector>

#include "FreeTypeFacade.h"
#include "FuzzSupport.h"

using namespace QORPDFCoreLib;
using pelmora_fuzz::Step;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    FreeTypeFacade facade;
    if (!facade.LoadFromMemory(pelmora_fuzz::ToArray(data, size))) return 0;
    Step([&] {
        facade.GetPostScriptName();
        FreeTypeFacade::DescriptorMetrics metrics;
        facade.GetDescriptorMetrics(metrics);
        for (long code : {0L, 32L, 65L, 0x10CL, 0xF041L, 0x10FFFFL}) facade.GetGlyphWidth(facade.GetGlyphId(code));
        facade.GetTextWidth(QORStringW(L"Pelmora \u017dlu\u0165ou\u010dk\u00fd"), 11.5);
        qorstd::QORArray<unsigned char> map;
        facade.CreateCIDToGIDMap(map);
        std::vector<FreeTypeFacade::WidthGroup> groups;
        facade.CreateWidthGroups(groups);
    });
    return 0;
}
