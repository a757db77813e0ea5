// The road of a signing request through the PDF core: open a document,
// prepare an invisible signature field (incremental save included), fill
// /Contents and take the output bytes; and opening plus reading every object.
// Documents of 1 to 2,000 pages are made in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchDocuments.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/QORPDFCore.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;

namespace {

// A document of `pages` pages, each with its own content stream, written
// with a classic cross-reference table.
std::string MakeDocument(int pages) {
    return benchsupport::PagesDocument(
        pages, [](int i) { return "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET"; }, false);
}

qorstd::QORArray<unsigned char> Bytes(const std::string& s) {
    return qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

struct Library {
    Library() { QORPDFCore_Initialize(); }
};

void BM_PrepareSignature(benchmark::State& state) {
    static Library library;
    const qorstd::QORArray<unsigned char> input = Bytes(MakeDocument(static_cast<int>(state.range(0))));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(8000);
    const qorstd::QORArray<unsigned char> cms(std::vector<unsigned char>(6000, 0x30).data(), 6000);
    for (auto _ : state) try {
            PDFFile file;
            file.OpenBuffer(input);
            PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
            qorstd::QORArray<unsigned char> signedBytes = info.GetSignedBytes();
            benchmark::DoNotOptimize(signedBytes.GetData());
            qorstd::QORArray<unsigned char> contents(cms);  // the call pads its argument to the reserve
            info.SetSignatureContents(contents);
            qorstd::QORArray<unsigned char> out = file.WriteBuffer();
            benchmark::DoNotOptimize(out.GetData());
        } catch (const qorstd::QORException& e) {
            std::fprintf(stderr, "%ls\n", e.ToString().c_str());
            state.SkipWithError("signing failed");
            break;
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.GetSize()));
}
BENCHMARK(BM_PrepareSignature)->Arg(1)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_OpenAndReadEveryObject(benchmark::State& state) {
    static Library library;
    const int pages = static_cast<int>(state.range(0));
    const qorstd::QORArray<unsigned char> input = Bytes(MakeDocument(pages));
    for (auto _ : state) {
        PDFFile file;
        file.OpenBuffer(input);
        benchmark::DoNotOptimize(file.m_doc->GetPageCount());
        for (unsigned int number = 1; number < static_cast<unsigned int>(3 + 2 * pages); ++number)
            benchmark::DoNotOptimize(file.m_doc->GetObject(number, -1, true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.GetSize()));
}
BENCHMARK(BM_OpenAndReadEveryObject)->Arg(1)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
