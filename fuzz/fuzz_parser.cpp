// The tokenizer and the object parser over raw bytes: every token to the end
// of the input (each name written back must read as the same name), then
// every direct and indirect object, each written back out.
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "MemoryStream.h"
#include "PDFObjectParser.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFName.h"

using namespace QORPDFCoreLib;
using pelmora_fuzz::Step;

namespace {

// A name every reader reads alike is written so that it reads back as the
// same name, and again as one every reader reads alike: else signing, which
// writes the names of the objects it rewrites, would change them.
void WriteNameBack(const PDFToken& token) {
    if (!token.IsOfKind(PDFToken::NAME) || token.IsReadTwoWays()) return;
    const std::wstring label = token.GetLabel();
    std::string written;
    const bool encoded = Step([&] {
        std::unique_ptr<PDFName> name(PDFName::CreateDirect(QORStringW(label.c_str())));
        unsigned long offset = 0;
        const QORArray<unsigned char> bytes = name->Encode(offset);
        written.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    });
    if (!encoded) __builtin_trap();
    std::istringstream in(written + " ");
    PDFTokenizer tokenizer;
    tokenizer.SetInputStream(&in);
    std::wstring back;
    bool twoWays = true;
    Step([&] {
        const PDFToken again = tokenizer.Next(true);
        if (!again.IsOfKind(PDFToken::NAME)) return;
        back = again.GetLabel();
        twoWays = again.IsReadTwoWays();
    });
    if (back != label || twoWays) __builtin_trap();
}

// More tokens than bytes cannot come out of a sound tokenizer; the bound
// turns a tokenizer that stops advancing into a finding instead of a hang.
void Tokenize(const std::string& input, bool skipEol) {
    std::istringstream in(input);
    PDFTokenizer tokenizer;
    tokenizer.SetInputStream(&in);
    Step([&] {
        for (size_t count = 0;; ++count) {
            if (count > input.size() + 1) __builtin_trap();
            PDFToken token = tokenizer.Next(skipEol);
            if (token.IsOfKind(PDFToken::END_OF_INPUT)) break;
            WriteNameBack(token);
            if (token.IsOfKind(PDFToken::STREAM_BEGIN)) {
                tokenizer.ProcessStreamContents(static_cast<unsigned int>(input.size() % 97));
            }
        }
    });
}

// Bytes held in memory are read in runs (names, references in their plain
// form); every token must come out as the same bytes read one by one from
// another stream give it, and fail where that fails.
void TokenizeBothWays(const std::string& input, bool skipEol) {
    std::istringstream plainIn(input);
    MemoryInputStream memoryIn(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    PDFTokenizer plain, memory;
    plain.SetInputStream(&plainIn);
    memory.SetInputStream(&memoryIn);
    for (size_t count = 0; count <= input.size() + 1; ++count) {
        std::unique_ptr<PDFToken> a, b;
        const bool readA = Step([&] { a.reset(new PDFToken(plain.Next(skipEol))); });
        const bool readB = Step([&] { b.reset(new PDFToken(memory.Next(skipEol))); });
        if (readA != readB) __builtin_trap();
        if (!readA) return;
        if (a->GetKind() != b->GetKind() || a->GetByteOffset() != b->GetByteOffset() ||
            a->GetByteSize() != b->GetByteSize() || a->GetInteger() != b->GetInteger() ||
            a->GetReference().GetObjectNum() != b->GetReference().GetObjectNum() ||
            a->GetReference().GetGenerationNum() != b->GetReference().GetGenerationNum() ||
            a->GetLabel() != b->GetLabel() || a->IsReadTwoWays() != b->IsReadTwoWays() ||
            a->GetPrecision() != b->GetPrecision() ||
            !(a->GetReal() == b->GetReal() || (a->GetReal() != a->GetReal() && b->GetReal() != b->GetReal())) ||
            a->Buffer().GetSize() != b->Buffer().GetSize() ||
            (a->Buffer().GetSize() != 0 &&
             std::memcmp(a->Buffer().GetData(), b->Buffer().GetData(), a->Buffer().GetSize()) != 0))
            __builtin_trap();
        if (a->IsOfKind(PDFToken::END_OF_INPUT)) return;
    }
}

void Encode(PDFObj* obj) {
    Step([&] {
        unsigned long offset = 0;
        obj->Encode(offset);
        obj->ToString(0, false);
        std::unique_ptr<PDFObj> copy(obj->MakeCopy());
    });
}

void ParseObjects(const std::string& input, bool indirect) {
    std::istringstream in(input);
    PDFDoc doc;
    PDFObjectParser parser(&in, &doc, doc.ParseLimits());
    for (size_t count = 0; count <= input.size(); ++count) {
        PDFObj* obj = nullptr;
        const bool parsed =
            Step([&] { obj = indirect ? parser.ParseIndirectObject(false) : parser.ParseDirectObject(); });
        if (!parsed || obj == nullptr) return;
        Encode(obj);
        delete obj;
    }
    __builtin_trap();  // more objects than bytes: the parser stopped advancing
}

void ParseAtEveryOffset(const std::string& input) {
    std::istringstream in(input);
    PDFObjectParser parser(&in, nullptr);
    for (size_t offset = 0; offset < input.size() && offset < 64; ++offset) {
        PDFObj* obj = nullptr;
        Step([&] { obj = parser.ParseDirectObject(static_cast<unsigned int>(offset), true); });
        if (obj != nullptr) Encode(obj);
        delete obj;
    }
}

// The header finders that model rebuilding readers' scans: every header lies
// inside the input, in the order of the bytes, its numbers within 31 bits;
// every name found lies inside the input and starts with its slash.
void FindHeaders(const std::string& input) {
    for (auto form : {PDFTokenizer::HeaderForm::kLines, PDFTokenizer::HeaderForm::kTokens}) {
        size_t last = 0;
        for (const PDFTokenizer::Header& h : PDFTokenizer::FindObjectHeaders(input, form)) {
            if (h.offset >= input.size() || h.offset < last) __builtin_trap();
            if (h.number > 0x7FFFFFFFu || h.generation > 0x7FFFFFFFu) __builtin_trap();
            last = h.offset;
        }
    }
    for (size_t at : PDFTokenizer::FindNames(input, "Catalog"))
        if (at >= input.size() || input[at] != '/') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    const std::string input(reinterpret_cast<const char*>(data), size);
    Tokenize(input, true);
    Tokenize(input, false);
    TokenizeBothWays(input, true);
    TokenizeBothWays(input, false);
    ParseObjects(input, false);
    ParseObjects(input, true);
    ParseAtEveryOffset(input);
    FindHeaders(input);
    return 0;
}
