// FreeType faces from hostile font files, every value the embedded font tree
// is built from, and the tree itself written into a document.
#include <vector>

#include "FreeTypeFacade.h"
#include "FuzzSupport.h"
#include "PDFFont.h"
#include "PDFFontType0.h"
#include "qorpdfcore/PDFDoc.h"

using namespace QORPDFCoreLib;
using pelmora_fuzz::Step;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    const qorstd::QORArray<unsigned char> bytes = pelmora_fuzz::ToArray(data, size);
    FreeTypeFacade facade;
    if (!facade.LoadFromMemory(bytes)) return 0;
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

    // The font tree as a visible signature embeds it, written out.
    PDFDoc doc;
    PDFFontType0* font = new PDFFontType0(0, 0, nullptr);
    doc.CreateIndirectObj(font);
    if (!font->LoadFromMemory(bytes)) return 0;
    for (unsigned int number : doc.GetXRefTable()->GetObjNums(-1)) {
        Step([&] {
            unsigned long offset = 0;
            doc.GetObject(number, -1, false)->EncodeIndirect(offset, false);
        });
    }
    return 0;
}
