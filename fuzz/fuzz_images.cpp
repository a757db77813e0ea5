// The image decoders over hostile files: the decoder alone, then loading into
// an image XObject of a document, which also makes its soft mask.
#include "FuzzSupport.h"
#include "ImageDecoders.h"
#include "PDFImageXO.h"
#include "qorpdfcore/PDFDoc.h"

using namespace QORPDFCoreLib;
using pelmora_fuzz::Step;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    const qorstd::QORArray<unsigned char> bytes = pelmora_fuzz::ToArray(data, size);
    Step([&] {
        const DecodedImage image = ImageDecoder::Decode(bytes);
        const size_t samples = static_cast<size_t>(image.m_width) * image.m_height;
        if (image.m_pixels.GetSize() != samples * (image.m_grey ? 1 : 3)) __builtin_trap();
        if (image.m_alpha.GetSize() != 0 && image.m_alpha.GetSize() != samples) __builtin_trap();
    });
    PDFDoc doc;
    PDFImageXO* image = new PDFImageXO(0, 0, nullptr);
    doc.CreateIndirectObj(image);
    if (!Step([&] {
            image->SetFilter(QORStringW(L"FlateDecode"), true);
            image->LoadFromMemory(bytes);
        }))
        return 0;
    // The image and its soft mask written out, and read back through Flate.
    for (unsigned int number : doc.GetXRefTable()->GetObjNums(-1)) {
        Step([&] {
            PDFObj* obj = doc.GetObject(number, -1, false);
            unsigned long offset = 0;
            obj->EncodeIndirect(offset, false);
            if (PDFImageXO* xo = dynamic_cast<PDFImageXO*>(obj)) {
                const size_t samples = static_cast<size_t>(xo->GetWidthValue()) * xo->GetHeightValue();
                const size_t decoded = xo->GetDecodedData(&doc).GetSize();
                if (decoded != samples && decoded != samples * 3) __builtin_trap();
            }
        });
    }
    return 0;
}
