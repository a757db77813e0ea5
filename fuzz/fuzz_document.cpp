// A whole document from a buffer, walked the way a signing host walks it:
// pages and their sizes, every object of every revision, the signatures and
// the security store, then a small change saved incrementally and an
// invisible signature prepared and filled.
#include "DocumentWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    pelmora_fuzz::Running() = {data, size};
    QORPDFCoreLib::PDFFile file;
    if (pelmora_fuzz::Open(file, data, size)) pelmora_fuzz::WalkDocument(file, data, size);
    return 0;
}
