// Documents whose objects come from the input and whose file structure is
// sound: the input is a list of object bodies, each ended by "\nendobj\n",
// numbered from 1; what follows the last one goes into the trailer. The
// cross-reference table around them is always right, so the fuzzer spends
// its time on what the objects mean (page trees, forms, signatures, the
// security store, encryption dictionaries, object streams), not on offsets.
#include <string>
#include <vector>

#include "DocumentWalk.h"

namespace {

std::string Build(const std::string& input) {
    static const std::string kEnd = "\nendobj\n";
    std::vector<std::string> bodies;
    size_t at = 0;
    for (size_t next; (next = input.find(kEnd, at)) != std::string::npos && bodies.size() < 1000;
         at = next + kEnd.size())
        bodies.push_back(input.substr(at, next - at));
    const std::string trailerExtra = input.substr(at);

    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + "/Root 1 0 R " + trailerExtra + ">>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    const std::string pdf = Build(std::string(reinterpret_cast<const char*>(data), size));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pdf.data());
    pelmora_fuzz::Running() = {bytes, pdf.size()};
    QORPDFCoreLib::PDFFile file;
    if (pelmora_fuzz::Open(file, bytes, pdf.size())) pelmora_fuzz::WalkDocument(file, bytes, pdf.size());
    return 0;
}
