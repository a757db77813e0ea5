// The road of a signing request through the PDF core: open a document,
// prepare an invisible signature field (incremental save included), fill
// /Contents and take the output bytes; and opening plus reading every object.
// Documents of 1 to 2,000 pages are made in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PDFDoc.h"
#include "PDFFile.h"
#include "PDFSignatureAppearance.h"
#include "PDFSignatureInfo.h"
#include "PDFSigner.h"
#include "QORPDFCore.h"

using namespace QORPDFCoreLib;

namespace {

// A document of `pages` pages, each with its own content stream, written
// with a classic cross-reference table.
std::string MakeDocument(int pages) {
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets(3 + 2 * pages, 0);
    auto object = [&](int number, const std::string& body) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 595 842] >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        object(page, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>");
        const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        object(page + 1, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f\r\n";
    char entry[32];
    for (size_t i = 1; i < offsets.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets[i]);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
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
