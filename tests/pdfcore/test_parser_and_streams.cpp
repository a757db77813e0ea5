// The object parser, stream objects and the end of a file as the loader
// reads it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "PDFObjectParser.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::Bytes;
using pdftest::RawPdf;

namespace {

// One direct object parsed from a text without a document.
std::unique_ptr<PDFObj> Parse(const std::string& text) {
    std::istringstream in(text);
    PDFObjectParser parser(&in, nullptr);
    return std::unique_ptr<PDFObj>(parser.ParseDirectObject(0, false));
}

}  // namespace

TEST(PdfParser, DirectObjectsAndTheirPlaces) {
    const std::string text = "  <</A 1 /A 2 /B [1 (x) /N 2 0 R] /C %c\n <</D true>>>>";
    std::unique_ptr<PDFObj> dict = Parse(text);
    PDFDictionary* d = dynamic_cast<PDFDictionary*>(dict.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dict->GetByteOffset(), 2u);
    EXPECT_EQ(dict->GetByteSize(), text.size() - 2);
    EXPECT_EQ(PDFInteger::ResolveInteger(d->GetDictEntry(QORStringW(L"A")), nullptr)->GetValue(), 2);  // the later one
    PDFArray* b = dynamic_cast<PDFArray*>(d->GetDictEntry(QORStringW(L"B")));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Size(), 4u);
    EXPECT_EQ(b->GetByteOffset(), text.find('['));
    EXPECT_NE(dynamic_cast<PDFReferenceObj*>(b->GetAt(3)), nullptr);
    EXPECT_EQ(pdftest::EncodeAt(d), "<</A 2/B [1 (x) /N 2 0 R]/C <</D true>>>>");
    EXPECT_NE(dynamic_cast<PDFInteger*>(Parse("%c\n42").get()), nullptr);
    const struct {
        const char* text;
        const wchar_t* error;
    } failures[] = {
        {"[1 2", L"Failed to parse array element"},
        {"<</A %c\n 1 %d\n /B>>", L"Failed to parse dictionary element"},
        {"<</A>>", L"Failed to parse dictionary element"},
        {"<</X9 9 0R>>", L"Failed to parse dictionary element: the word \"0R\" stands where a key should, at offset 8"},
        {"trailer [1]", L"Trailer token is not followed by dictionary"},
        {"trailer <<>> stream\n", L"Trailer can't be stream"},
        {"startxref x", L"Startxref offset is not integer"},
        // The offset follows the keyword directly, as readers take it.
        {"startxref %c\n565", L"Startxref offset is not integer"},
        {"xref\n0 2\n0000000000 65535 f 0000000001 00000 n \n", L"XRefSection: EOL missing"},
        {"xref\n0 1 \nabc 65535 f \n", L"Offset shall be integer"},
        {"xref\n0 1 \n0 65535 x \n", L"Flag shall be XREF_FLAG"},
        {"xref\n0 \n", L"Next token shall be integer (records count) and it is not"},
        {"xref\n0 1 trailer", L"EOL missing."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(pdftest::InnermostError([&] { Parse(f.text); }), f.error);
    }
    // Tokens that begin no object give a plain object of kind 0.
    std::unique_ptr<PDFObj> word = Parse("  foo");
    EXPECT_EQ(word->GetKind(), PDFObj::PDF_OBJ);
    EXPECT_EQ(word->GetByteOffset(), 2u);
    EXPECT_EQ(Parse("   ").get(), nullptr);
}

// A comment may stand wherever white space may: each text parses to the
// object of the comment-free text, and the parse ends where that object ends.
// A dictionary holds each key once with its last value and lists its keys
// in order, whatever order they come in: sorted, reversed, in runs that
// each sort right after the key before (/G9 /G10 /G100), and repeated next
// to or far from their first place. Its value read two ways marks a key
// repeated with another value.
TEST(PdfParser, DictionaryKeysInEveryOrderReadAsOneMap) {
    auto keys = [](int from, int to, int step) {
        std::vector<std::string> k;
        for (int i = from; step > 0 ? i < to : i > to; i += step) k.push_back("G" + std::to_string(i));
        return k;
    };
    std::vector<std::string> runs = keys(0, 1200, 1);
    std::vector<std::string> mixed = {"B", "A", "C", "A", "Ab", "Aa", "B", "Z", "A"};
    const struct {
        const char* name;
        std::vector<std::string> order;
    } cases[] = {
        {"sorted", {"A", "B", "C", "D"}},       {"reversed", {"D", "C", "B", "A"}}, {"runs", runs},
        {"runs backwards", keys(1199, -1, -1)}, {"repeated around", mixed},         {"repeated last", {"A", "B", "B"}},
        {"empty key", {"", "A", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "<<";
        std::map<std::string, int> expected;
        std::map<std::string, int> seen;
        bool twoWays = false;
        for (size_t i = 0; i < c.order.size(); ++i) {
            text += " /" + c.order[i] + " " + std::to_string(i);
            if (seen.count(c.order[i]) != 0) twoWays = true;
            seen[c.order[i]] = 1;
            expected[c.order[i]] = static_cast<int>(i);
        }
        text += " >>";
        std::unique_ptr<PDFObj> obj = Parse(text);
        PDFDictionary* d = dynamic_cast<PDFDictionary*>(obj.get());
        ASSERT_NE(d, nullptr);
        std::vector<std::pair<std::string, int>> read;
        for (const auto& [key, value] : d->GetDict()) {
            std::string narrow;
            for (const wchar_t* p = key.c_str(); *p != L'\0'; ++p) narrow += static_cast<char>(*p);
            read.emplace_back(narrow, PDFInteger::ResolveInteger(value, nullptr)->GetValue());
        }
        const std::vector<std::pair<std::string, int>> wanted(expected.begin(), expected.end());
        EXPECT_EQ(read, wanted);
        EXPECT_EQ(d->GetReadTwoWays() != nullptr, twoWays);
    }
}

TEST(PdfParser, CommentsStandWhereWhiteSpaceMay) {
    const struct {
        const char* text;
        const char* encoded;
        const char* after;  // the object the next parse finds, encoded
    } cases[] = {
        {"<< /Type /Page % note\n /Parent 2 0 R >>", "<</Parent 2 0 R/Type /Page>>", ""},
        {"<< %c\n /A %c\n 1 %c\n >> 7", "<</A 1>>", "7"},
        {"<</A 1%c\n>>", "<</A 1>>", ""},
        {"[3 0 R % note\n] 4", "[3 0 R]", "4"},
        {"[%c\n1 %%EOF\n 2 %PDF-1.4\n3%c\n] (x)", "[1 2 3]", "(x)"},
        {"<</Fields [15 0 R % text ]\n] /B [] >> 9", "<</B []/Fields [15 0 R]>>", "9"},
        {"[1 0 %c\n R]", "[1 0 R]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        PDFObjectParser parser(&in, nullptr);
        std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(0, false));
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(pdftest::EncodeAt(obj.get()), c.encoded);
        std::unique_ptr<PDFObj> next(parser.ParseDirectObject());
        EXPECT_EQ(next == nullptr ? std::string() : pdftest::EncodeAt(next.get()), c.after);
    }
    // Around the keywords of the file structure and of streams.
    std::unique_ptr<PDFObj> trailer = Parse("trailer %c\n<< /Size 3 %c\n>>");
    ASSERT_NE(dynamic_cast<PDFTrailer*>(trailer.get()), nullptr);
    EXPECT_EQ(trailer->GetByteSize(), 27u);
    // A classic section: after its keyword, at the end of a line and on
    // lines of their own.
    std::unique_ptr<PDFObj> section = Parse(
        "xref %c\n0 2 %c\n%c\n0000000000 65535 f\r\n%c\n0000000015 00000 n %c\r\n%c\n3 1\n0000000040 00000 n\r\n"
        "%c\ntrailer");
    PDFXRefSection* s = dynamic_cast<PDFXRefSection*>(section.get());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetValue().size(), 3u);
    EXPECT_TRUE(s->GetValue()[0].isFree);
    EXPECT_EQ(s->GetValue()[1].offset, 15u);
    EXPECT_EQ(s->GetValue()[3].offset, 40u);
    const std::string text = "5 0 obj %c\n<< /Length 3 %c\n>> %c\nstream\nabc\nendstream %c\nendobj";
    std::istringstream in(text);
    PDFObjectParser parser(&in, nullptr);
    std::unique_ptr<PDFObj> stream(parser.ParseIndirectObject(0, false, false));
    PDFStreamContent* content = dynamic_cast<PDFStreamContent*>(stream.get());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(Bytes(content->GetData()), "abc");
    EXPECT_EQ(stream->GetByteSize(), text.find(" %c\nendobj"));
}

// A classic section reads the same from a document's buffer, where rows of
// the usual form are read without the tokenizer, as from a plain stream,
// which the tokenizer reads whole: the same rows, extent and refusals.
TEST(PdfParser, XRefRowsReadTheSameFromTheBufferAsFromTheTokenizer) {
    const char* const cases[] = {
        "xref\n0 3\n0000000000 65535 f\r\n0000000015 00000 n\r\n0000000040 00001 n\r\ntrailer",
        "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000040 00000 n \ntrailer",
        "xref\n0 3\n0000000000 65535 f \r0000000015 00000 n \r0000000040 00000 n \rtrailer",
        // A line feed after " \r" belongs to the row's line end.
        "xref\n0 3\n0000000000 65535 f \r\n0000000015 00000 n \r\n0000000040 00000 n \r\ntrailer",
        // Rows of other forms between usual ones: a lone line end, a
        // comment, short numbers, a blank line, tabs.
        "xref\n0 4\n0000000000 65535 f\n0000000015 00000 n %c\r\n15 0 n\r\n\n0000000040\t00000 n\r\ntrailer",
        ("xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 n\r\n\n5 2\n0000000099 00000 n\r\n0000000120 00000 f\r\n"
         "%c\ntrailer"),
        // The same number twice: the first row counts.
        "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 n\r\n1 1\n0000000077 00000 n\r\ntrailer",
        // Refused: an offset past 32-bit integers, a flag that is not n or
        // f, a row cut short, a missing line end.
        "xref\n0 2\n0000000000 65535 f\r\n9999999999 00000 n\r\ntrailer",
        "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 x\r\ntrailer",
        "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000",
        "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 n 0000000040 00000 n\r\ntrailer",
        "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 nx\r\ntrailer",
    };
    struct Reading {
        bool refused = false;
        std::string rows;
        unsigned long size = 0;
        bool comments = false;
    };
    auto read = [](std::istream& in) {
        Reading r;
        try {
            PDFObjectParser parser(&in, nullptr);
            std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(0, false));
            PDFXRefSection* s = dynamic_cast<PDFXRefSection*>(obj.get());
            if (s == nullptr) return r;
            for (const auto& row : s->GetValue())
                r.rows += std::to_string(row.first) + ":" + std::to_string(row.second.offset) + "/" +
                          std::to_string(row.second.generation) + (row.second.isFree ? "f " : "n ");
            r.size = s->GetByteSize();
            r.comments = s->GetCommentsPassed();
        } catch (const qorstd::QORException&) {
            r.refused = true;
        }
        return r;
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string bytes(text);
        std::istringstream plain(bytes);
        MemoryInputStream buffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        const Reading a = read(plain), b = read(buffer);
        EXPECT_EQ(a.refused, b.refused);
        EXPECT_EQ(a.rows, b.rows);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.comments, b.comments);
    }
}

// What a classic section's reading notes besides its rows, from a
// document's buffer: a looser layout than the tight one is no lenient
// reading (the document reads it as the plain form), and a row limit
// refuses a section before its rows are read.
TEST(PdfParser, XRefSectionNotesItsLayoutAndRepeatedNumbers) {
    const std::string rows = "0000000000 65535 f\r\n0000000015 00000 n\r\n";
    const struct {
        const char* name;
        std::string text;
        bool lenient, loose, repeated;
    } cases[] = {
        {"tight", "xref\n0 2\n" + rows + "trailer", false, false, false},
        {"tight, one space after the count, rows ending \" \\n\" and \" \\r\"",
         "xref\r\n0 2 \n0000000000 65535 f \n0000000015 00000 n \rtrailer", false, false, false},
        {"no subsection", "xref\ntrailer", false, false, false},
        {"xref not ending its line", "xref 0 2\n" + rows + "trailer", false, true, false},
        {"a blank line after xref", "xref\n\n0 2\n" + rows + "trailer", false, true, false},
        // White space before "trailer" every reader passes.
        {"a blank line before trailer", "xref\n0 2\n" + rows + "\ntrailer", false, false, false},
        // Comment lines there too: every reader's lexer passes them.
        {"a comment line before trailer", "xref\n0 2\n" + rows + "% rows end\ntrailer", false, false, false},
        {"comment lines and a blank line before trailer", "xref\n0 2\n" + rows + "%a\r\n\n  %b trailer\rtrailer", false,
         false, false},
        {"an indented subsection line", "xref\n 0 2\n" + rows + "trailer", false, true, false},
        {"two spaces after the count", "xref\n0 2  \n" + rows + "trailer", false, true, false},
        {"eleven digits", "xref\n00000000000 2\n" + rows + "trailer", false, true, false},
        {"a blank line before the first row", "xref\n0 2\n\n" + rows + "trailer", false, true, false},
        {"a row of 21 bytes", "xref\n0 2\n0000000000 65535 f \r\n0000000015 00000 n\r\ntrailer", false, true, false},
        {"a number twice", "xref\n0 2\n" + rows + "1 1\n0000000077 00000 n\r\ntrailer", false, false, true},
        {"a row of another form", "xref\n0 2\n0000000000 65535 f\r\n15 0 n\r\ntrailer", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInputStream buffer(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
        PDFObjectParser parser(&buffer, nullptr);
        std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(0, false));
        PDFXRefSection* s = dynamic_cast<PDFXRefSection*>(obj.get());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetReadLeniently(), c.lenient);
        EXPECT_EQ(s->GetLooselyLaidOut(), c.loose);
        EXPECT_EQ(s->GetNumberRepeated(), c.repeated);
    }
    // The limit counts what subsection lines name, rows present or not: a
    // hostile count fails at once, with no row read.
    const std::string limited[] = {"xref\n0 2\n" + rows + "trailer",
                                   "xref\n0 1\n" + rows.substr(0, 20) + "5 1\n" + rows.substr(20) + "trailer",
                                   "xref\n0 2147483647\n" + rows + "trailer"};
    for (const std::string& text : limited) {
        SCOPED_TRACE(text);
        MemoryInputStream buffer(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        PDFObjectParser parser(&buffer, nullptr);
        parser.LimitRows(1);
        EXPECT_THROW(std::unique_ptr<PDFObj>(parser.ParseDirectObject(0, false)), qorstd::QORException);
    }
    const std::string two = "xref\n0 2\n" + rows + "trailer";
    MemoryInputStream buffer(reinterpret_cast<const unsigned char*>(two.data()), two.size());
    PDFObjectParser parser(&buffer, nullptr);
    parser.LimitRows(2);
    std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(0, false));
    ASSERT_NE(dynamic_cast<PDFXRefSection*>(obj.get()), nullptr);
    EXPECT_EQ(static_cast<PDFXRefSection*>(obj.get())->RowCount(), 2u);
}

TEST(PdfParser, FileStructureObjects) {
    std::unique_ptr<PDFObj> trailer = Parse("trailer\n\n<< /Size 3 >>");
    ASSERT_NE(dynamic_cast<PDFTrailer*>(trailer.get()), nullptr);
    EXPECT_EQ(trailer->GetByteOffset(), 0u);
    EXPECT_EQ(trailer->GetByteSize(), 22u);
    std::unique_ptr<PDFObj> section = Parse("xref\n0 2\n0000000000 65535 f \n0000000015 00000 n \r\n\n1 0\ntrailer");
    PDFXRefSection* s = dynamic_cast<PDFXRefSection*>(section.get());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetValue().size(), 2u);
    EXPECT_TRUE(s->GetValue()[0].isFree);
    EXPECT_EQ(s->GetValue()[1].offset, 15u);
    EXPECT_FALSE(s->GetValue()[1].isFree);
    std::unique_ptr<PDFObj> sx = Parse("startxref\n  1234");
    ASSERT_NE(dynamic_cast<PDFStartxref*>(sx.get()), nullptr);
    EXPECT_EQ(static_cast<PDFStartxref*>(sx.get())->GetValue(), 1234);
    EXPECT_EQ(sx->GetByteSize(), 16u);
    EXPECT_NE(dynamic_cast<PDFEOFFooter*>(Parse("%%EOF\n").get()), nullptr);
}

TEST(PdfParser, ObjectHeaders) {
    const std::string text = "7 0 obj\nendobj\n8 0\nobj\n9 3 obj (x) endobj";
    std::istringstream in(text);
    PDFObjectParser parser(&in, nullptr);
    std::unique_ptr<PDFObj> empty(parser.ParseIndirectObject(0, false, false));
    ASSERT_NE(dynamic_cast<PDFNull*>(empty.get()), nullptr);
    EXPECT_EQ(empty->GetObjectNumber(), 7u);
    EXPECT_FALSE(empty->GetIsDirect());
    // White space between the header's tokens may hold line ends and comments.
    std::unique_ptr<PDFObj> eight(parser.ParseIndirectObject(15, false, false));
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->GetObjectNumber(), 8u);
    const std::string commented = "12 %c\n0 %c\nobj\n(x)\nendobj";
    std::istringstream in2(commented);
    PDFObjectParser parser2(&in2, nullptr);
    EXPECT_TRUE(parser2.IsObjNumCorrect(0, 12));
    std::unique_ptr<PDFObj> twelve(parser2.ParseIndirectObject(0, false, false));
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->GetObjectNumber(), 12u);
    EXPECT_EQ(twelve->GetGenerationNumber(), 0u);
    EXPECT_TRUE(parser.IsObjNumCorrect(23, 9));
    EXPECT_FALSE(parser.IsObjNumCorrect(23, 8));
    std::unique_ptr<PDFObj> nine(parser.ParseIndirectObject(23, false, false));
    EXPECT_EQ(nine->GetGenerationNumber(), 3u);
    EXPECT_EQ(nine->GetByteOffset(), 23u);
    EXPECT_EQ(nine->GetByteSize(), 11u);  // the header to the end of (x)
    PDFObjectParser unbound(nullptr, nullptr);
    EXPECT_EQ(pdftest::InnermostError([&] { unbound.ParseDirectObject(); }), L"Input stream is null!");
}

// Streams, typing and references through a document.
TEST(PdfParser, StreamsPagesAndReferencesInADocument) {
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    p.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    p.Obj(4, "<< /Type /Page /Parent 1 0 R >>");  // a parent that is no node
    p.Obj(5, "<< /Length 5 >>\nstream\r\nab\ncd\r\nendstream");
    p.Obj(6, "<< /Length 4 >>\nstream\r\nab\ncd\r\nendstream");
    p.Obj(7, "<< /Length 8 0 R >>\nstream\nxyz\nendstream");
    p.Obj(8, "3");
    p.Obj(9, "<< /Length 99 0 R >>\nstream\nxyz\nendstream");
    p.Obj(10, "<< /Length 3 /F (x.bin) >>\nstream\nxyz\nendstream");
    p.Obj(11, "<< /Length 3 >>\nstream\nxyz\nendstream");
    p.Obj(12, "<< /A [1 [2.5 /N << /B [(s) <41> 3 0 R] /C << >> >>] [ ] ] /D << /E [[-1]] /F 2.5 >> >>");
    p.Obj(13, "[<< /G [0.5] >> [[/H]]]");
    PDFFile file;
    file.OpenBuffer(Array(p.Finish("/Root 1 0 R")));
    PDFDoc* doc = file.m_doc;
    // Every value of an object read from the document, at any depth, holds
    // the document and the container it stands in.
    std::function<void(PDFObj*, PDFObj*)> held = [&](PDFObj* obj, PDFObj* container) {
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->GetDoc(), doc);
        if (container != nullptr) {
            EXPECT_EQ(static_cast<PDFObj*>(obj->GetParent()), container);
        }
        if (auto* array = dynamic_cast<PDFArray*>(obj))
            for (unsigned long i = 0; i < array->Size(); ++i) held(array->GetAt(i), array);
        if (auto* dict = dynamic_cast<PDFDictionary*>(obj))
            for (const auto& entry : dict->GetDict()) held(entry.second, dict);
    };
    for (const unsigned int number : {12u, 13u}) {
        SCOPED_TRACE(number);
        held(doc->GetObject(number, 0, true), nullptr);
    }
    EXPECT_NE(dynamic_cast<PDFPage*>(doc->GetObject(3, -1, true)), nullptr);
    EXPECT_EQ(dynamic_cast<PDFPage*>(doc->GetObject(4, -1, true)), nullptr);
    EXPECT_NE(dynamic_cast<PDFDictionary*>(doc->GetObject(4, -1, true)), nullptr);
    PDFStreamContent* five = dynamic_cast<PDFStreamContent*>(doc->GetObject(5, -1, true));
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(Bytes(five->GetData()), "ab\ncd");
    EXPECT_EQ(five->GetKind(), PDFObj::PDF_STREAM);
    EXPECT_EQ(five->GetByteOffset(), p.OffsetOf(5));
    EXPECT_EQ(pdftest::InnermostError([&] { doc->GetObject(6, -1, true); }),
              L"Failed to parse stream data, closing element not found where expected");
    PDFStreamContent* seven = dynamic_cast<PDFStreamContent*>(doc->GetObject(7, -1, true));
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(Bytes(seven->GetData()), "xyz");
    EXPECT_EQ(pdftest::InnermostError([&] { doc->GetObject(9, -1, true); }), L"obj has bad data type");
    EXPECT_EQ(pdftest::InnermostError([&] { doc->GetObject(10, -1, true); }),
              L"External file stream content is not supported.");
    EXPECT_EQ(doc->GetPageCount(), 2);
    // The second kid says it is a page but broke the page rules.
    EXPECT_EQ(pdftest::InnermostError([&] { doc->GetPage(2, -1); }), L"obj has bad data type");
    // Revision 0 is read-only; its objects are read through copies at -1.
    PDFStreamContent* eleven = dynamic_cast<PDFStreamContent*>(doc->GetObject(11, 0, true));
    EXPECT_EQ(pdftest::InnermostError([&] { eleven->SetData(Array("new")); }), L"Object is not editable");
    PDFStreamContent* copy = dynamic_cast<PDFStreamContent*>(doc->GetObject(11, -1, true));
    ASSERT_NE(copy, eleven);
    copy->SetData(Array("new"));
    EXPECT_EQ(Bytes(eleven->GetData()), "xyz");
    // A loaded stream whose /Length was a reference gets a direct one written.
    unsigned long offset = 0;
    PDFStreamContent* sevenCopy = dynamic_cast<PDFStreamContent*>(doc->GetObject(7, -1, true));
    EXPECT_EQ(Bytes(sevenCopy->Encode(offset)), "<</Length 3>>\nstream\nxyz\nendstream");
}

TEST(PdfStreams, FilterChains) {
    PDFStreamContent s(0, 0, nullptr);
    EXPECT_EQ(s.GetDecodeParms(), DecodeParms(0, 1, 1, 8));
    s.SetDecodedData(Array("plain"), nullptr);
    EXPECT_EQ(Bytes(s.GetData()), "plain");
    EXPECT_EQ(Bytes(s.GetDecodedData(nullptr)), "plain");
    s.SetFilter(QORStringW(L"FlateDecode"), true);
    s.SetDecodedData(Array("hello hello hello"), nullptr);
    EXPECT_NE(Bytes(s.GetData()), "hello hello hello");
    EXPECT_EQ(Bytes(s.GetDecodedData(nullptr)), "hello hello hello");
    // The same filter named twice runs twice both ways.
    PDFArray* twice = new PDFArray(0, 0, nullptr);
    twice->Add(PDFName::CreateDirect(QORStringW(L"FlateDecode")));
    twice->Add(PDFName::CreateDirect(QORStringW(L"FlateDecode")));
    s.SetFilter(twice, true);
    s.SetDecodedData(Array("data"), nullptr);
    EXPECT_EQ(Bytes(s.GetDecodedData(nullptr)), "data");
    PDFStreamContent once(0, 0, nullptr);
    once.SetFilter(QORStringW(L"FlateDecode"), true);
    once.SetData(s.GetData());
    EXPECT_NE(Bytes(once.GetDecodedData(nullptr)), "data");  // inflated once, still deflated
    // An empty array leaves the bytes as they are.
    s.SetFilter(new PDFArray(0, 0, nullptr), true);
    s.SetDecodedData(Array("raw"), nullptr);
    EXPECT_EQ(Bytes(s.GetData()), "raw");

    const struct {
        std::function<void(PDFStreamContent&)> setup;
        const wchar_t* outer;
        const wchar_t* inner;
    } failures[] = {
        {[](PDFStreamContent& t) {
             PDFArray* a = new PDFArray(0, 0, nullptr);
             a->Add(PDFName::CreateDirect(QORStringW(L"LZWDecode")));
             t.SetFilter(a, true);
         },
         L"Bad PDFObj type in Filter value", L"Unknown filter"},
        {[](PDFStreamContent& t) {
             PDFDictionary* parms = new PDFDictionary(0, 0, nullptr);
             parms->SetDictEntry<PDFInteger, int>(QORStringW(L"Predictor"), 3, true);
             t.SetDictEntry(QORStringW(L"DecodeParms"), parms, true);
         },
         L"Invalid predictor value", nullptr},
        {[](PDFStreamContent& t) {
             PDFArray* a = new PDFArray(0, 0, nullptr);
             a->Add(new PDFDictionary(0, 0, nullptr));
             t.SetDictEntry(QORStringW(L"DecodeParms"), a, true);
         },
         L"DecodeParms dictionary is not a dictionary", nullptr},
        // An array of filters beside a dictionary of parameters that asks
        // for a predictor: readers give it to the first filter or to none.
        {[](PDFStreamContent& t) {
             PDFArray* a = new PDFArray(0, 0, nullptr);
             a->Add(PDFName::CreateDirect(QORStringW(L"FlateDecode")));
             t.SetFilter(a, true);
             PDFDictionary* parms = new PDFDictionary(0, 0, nullptr);
             parms->SetDictEntry<PDFInteger, int>(QORStringW(L"Predictor"), 12, true);
             t.SetDictEntry(QORStringW(L"DecodeParms"), parms, true);
         },
         L"Bad PDFObj type in Filter value", L"An array of filters takes its parameters from an array"},
    };
    for (const auto& f : failures) {
        PDFStreamContent t(0, 0, nullptr);
        t.SetData(Array("x"));
        f.setup(t);
        try {
            t.GetDecodedData(nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const PDFException& e) {
            EXPECT_EQ(e.GetErrorMessage(), f.outer);
            if (f.inner != nullptr) {
                ASSERT_NE(e.GetInnerException(), nullptr);
                EXPECT_EQ(e.GetInnerException()->GetErrorMessage(), f.inner);
            }
        }
        // Empty data is not decoded at all.
        t.SetData(Array(""));
        EXPECT_EQ(t.GetDecodedData(nullptr).GetSize(), 0u);
    }
    // As readers take them: /Fl for /FlateDecode, alone or in an array, a
    // null filter for none, and a null /DecodeParms, one without /Predictor
    // (/Columns alone) or with /Predictor 1 for no predictor.
    {
        PDFStreamContent deflated(0, 0, nullptr);
        deflated.SetFilter(QORStringW(L"FlateDecode"), true);
        deflated.SetDecodedData(Array("hello"), nullptr);
        const struct {
            const char* name;
            std::function<void(PDFStreamContent&)> setup;
            bool flate;
        } readable[] = {
            {"/Fl", [](PDFStreamContent& t) { t.SetFilter(QORStringW(L"Fl"), true); }, true},
            {"[/Fl]",
             [](PDFStreamContent& t) {
                 PDFArray* a = new PDFArray(0, 0, nullptr);
                 a->Add(PDFName::CreateDirect(QORStringW(L"Fl")));
                 t.SetFilter(a, true);
             },
             true},
            {"/Filter null",
             [](PDFStreamContent& t) { t.SetDictEntry(QORStringW(L"Filter"), new PDFNull(0, 0, nullptr), true); },
             false},
            {"/DecodeParms null",
             [](PDFStreamContent& t) {
                 t.SetFilter(QORStringW(L"FlateDecode"), true);
                 t.SetDictEntry(QORStringW(L"DecodeParms"), new PDFNull(0, 0, nullptr), true);
             },
             true},
            {"/DecodeParms << /Columns 5 >>",
             [](PDFStreamContent& t) {
                 t.SetFilter(QORStringW(L"FlateDecode"), true);
                 PDFDictionary* parms = new PDFDictionary(0, 0, nullptr);
                 parms->SetDictEntry<PDFInteger, int>(QORStringW(L"Columns"), 5, true);
                 t.SetDictEntry(QORStringW(L"DecodeParms"), parms, true);
             },
             true},
            {"/DecodeParms << /Predictor 1 >>",
             [](PDFStreamContent& t) {
                 t.SetFilter(QORStringW(L"FlateDecode"), true);
                 PDFDictionary* parms = new PDFDictionary(0, 0, nullptr);
                 parms->SetDictEntry<PDFInteger, int>(QORStringW(L"Predictor"), 1, true);
                 parms->SetDictEntry<PDFInteger, int>(QORStringW(L"Columns"), 5, true);
                 t.SetDictEntry(QORStringW(L"DecodeParms"), parms, true);
             },
             true},
        };
        for (const auto& r : readable) {
            SCOPED_TRACE(r.name);
            PDFStreamContent t(0, 0, nullptr);
            r.setup(t);
            t.SetData(r.flate ? deflated.GetData() : Array("hello"));
            EXPECT_EQ(Bytes(t.GetDecodedData(nullptr)), "hello");
            EXPECT_EQ(t.GetDecodeParms(), DecodeParms(0, 1, 1, 8));
            // Written back the same way.
            t.SetDecodedData(Array("again"), nullptr);
            EXPECT_EQ(Bytes(t.GetDecodedData(nullptr)), "again");
        }
    }
    // /Predictor 12 with /Columns 5 is read, with the defaults for the rest.
    PDFStreamContent p(0, 0, nullptr);
    PDFDictionary* parms = new PDFDictionary(0, 0, nullptr);
    parms->SetDictEntry<PDFInteger, int>(QORStringW(L"Predictor"), 12, true);
    parms->SetDictEntry<PDFInteger, int>(QORStringW(L"Columns"), 5, true);
    p.SetDictEntry(QORStringW(L"DecodeParms"), parms, true);
    PDFStreamContent deflated(0, 0, nullptr);
    deflated.SetFilter(QORStringW(L"FlateDecode"), true);
    deflated.SetDecodedData(Array(std::string("\x00"
                                              "abcde",
                                              6)),
                            nullptr);
    p.SetFilter(QORStringW(L"FlateDecode"), true);
    p.SetData(deflated.GetData());
    EXPECT_EQ(Bytes(p.GetDecodedData(nullptr)), "abcde");
    EXPECT_EQ(p.GetDecodeParms(), DecodeParms(12, 5, 1, 8));
    // An array of filters takes its parameters from an array, one each.
    PDFArray* filters = new PDFArray(0, 0, nullptr);
    filters->Add(PDFName::CreateDirect(QORStringW(L"FlateDecode")));
    p.SetFilter(filters, true);
    PDFArray* each = new PDFArray(0, 0, nullptr);
    each->Add(parms->MakeCopy());
    p.SetDictEntry(QORStringW(L"DecodeParms"), each, true);
    EXPECT_EQ(Bytes(p.GetDecodedData(nullptr)), "abcde");
    EXPECT_EQ(p.GetDecodeParms(), DecodeParms(12, 5, 1, 8));
}

TEST(PdfStreams, WritingComparingAndRules) {
    PDFStreamContent s(0, 0, nullptr);
    s.SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"XObject"), true);
    s.SetData(Array("12345"));
    unsigned long offset = 100;
    const std::string written = Bytes(s.Encode(offset));
    EXPECT_EQ(written, "<</Length 5/Type /XObject>>\nstream\n12345\nendstream");
    EXPECT_EQ(offset, 100 + written.size());
    EXPECT_EQ(s.GetByteOffset(), 100u);
    EXPECT_EQ(s.GetByteSize(), written.size());
    EXPECT_EQ(s.ToString(2, false).c_str(),
              std::wstring(L"\t\t<STREAM|5-") + s.PDFDictionary::ToString(2, true).c_str());

    // Equal when the dictionaries and the stored bytes agree: nothing is
    // decoded to compare, so the same text stored unfiltered is another
    // stream.
    PDFStreamContent packed(0, 0, nullptr);
    packed.SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"XObject"), true);
    packed.SetFilter(QORStringW(L"FlateDecode"), true);
    packed.SetDecodedData(Array("12345"), nullptr);
    PDFStreamContent plain(0, 0, nullptr);
    plain.SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"XObject"), true);
    plain.SetDictEntry(QORStringW(L"Filter"), PDFName::CreateDirect(QORStringW(L"FlateDecode")), true);
    plain.SetData(packed.GetData());
    plain.Delete(QORStringW(L"Length"));
    s.Delete(QORStringW(L"Length"));
    EXPECT_TRUE(plain.IsEqual(&packed));
    EXPECT_FALSE(s.IsEqual(&plain));
    PDFDictionary dict(0, 0, nullptr);
    EXPECT_FALSE(s.IsEqual(&dict));
    EXPECT_FALSE(dict.IsEqual(&s));

    // /Filter takes a name or an array of names, nothing else.
    PDFStreamContent rules(0, 0, nullptr);
    PDFArray* mixed = new PDFArray(0, 0, nullptr);
    mixed->Add(PDFName::CreateDirect(QORStringW(L"FlateDecode")));
    mixed->Add(PDFInteger::CreateDirect(1));
    EXPECT_FALSE(rules.VerifyDictEntry(QORStringW(L"Filter"), mixed));
    EXPECT_EQ(pdftest::InnermostError([&] { rules.SetFilter(mixed, true); }), L"Not allowed value for this key");
    delete mixed;
    std::unique_ptr<PDFInteger> one(PDFInteger::CreateDirect(1));
    EXPECT_FALSE(rules.VerifyDictEntry(QORStringW(L"Filter"), one.get()));
    EXPECT_TRUE(rules.VerifyDictEntry(QORStringW(L"Other"), one.get()));
    rules.SetDecodedData(QORStringW(L"A\u0141"), nullptr);
    EXPECT_EQ(Bytes(rules.GetData()), "AA");
}

// The end of a file as the loader reads it.
// Readers take the entries they use from a trailer whose other entries do
// not read strictly: a name with a '#' and no hex digits after it, a hex
// string with other bytes in it. Where an entry in use reads only so, or a
// stray delimiter stands in the dictionary, the table is not read.
TEST(PdfLoader, TrailersReadAsReadersReadThem) {
    RawPdf base;
    base.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    base.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const struct {
        const char* entries;
        bool reads;
    } cases[] = {
        {"/Root 1 0 R", true},
        {"/Producer#zz (x) /Root 1 0 R", true},
        {"/Root 1 0 R /Producer#4 (x)", true},
        {"/Producer <50zz6d> /Root 1 0 R", true},
        {"/Info << >> /Root 1 0 R", true},
        {"/Info << /Title (Direct) >> /Root 1 0 R", true},
        {"/ID [<01zz> <02>] /Root 1 0 R", false},
        {"/Info << /Title <54zz> >> /Root 1 0 R", false},
        {"/ID [<01> <02>] /Producer#zz (x) /Root 1 0 R", true},
        {"/Producer ) /Root 1 0 R", false},
        {"/Producer } /Root 1 0 R", false},
        {"/Producer { /Root 1 0 R", false},
        {"/Producer foo /Root 1 0 R", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        RawPdf raw = base;
        PDFFile file;
        const std::wstring error = pdftest::InnermostError([&] { file.OpenBuffer(Array(raw.Finish(c.entries))); });
        EXPECT_EQ(error == L"<no exception>", c.reads) << std::string(error.begin(), error.end());
        if (c.reads) {
            EXPECT_EQ(file.m_doc->GetRoot(-1) != nullptr, true);
        }
    }
}

TEST(PdfLoader, EndOfFileVariants) {
    RawPdf base;
    base.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    base.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const std::string good = base.Finish("/Root 1 0 R");  // ends "%%EOF\n"
    const std::string body = good.substr(0, good.size() - 6);
    const struct {
        std::string tail;
        const wchar_t* error;  // null: it loads
    } cases[] = {
        {"%%EOF", nullptr},
        {"%%EOF\r\n", nullptr},
        {"%%EOF\n\n\r\n\n", nullptr},
        {"%%EOF\n% comment\n%another\n", nullptr},
        {"%%EOF trailing text\n", nullptr},
        {"\n%%EOF\n", nullptr},  // a blank line before the marker
        // Readers look for startxref in the file's last kilobyte, whatever
        // follows the marker, and without one.
        {"%%EOF\ngarbage\n", nullptr},
        {"%%EOF\n   ", nullptr},
        {"%%EOF\n" + std::string(16, '\0'), nullptr},
        {"%%EOF\n<html><body><p>Downloaded</p></body></html>\n", nullptr},
        {"%%EOF\f", nullptr},
        {"", nullptr},
        {"%%EOF\n" + std::string(1100, 'x'),
         L"PDF document contains invalid data after %%EOF token (or doesn't contain %%EOF token at all)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        PDFFile file;
        const std::wstring error = pdftest::InnermostError([&] { file.OpenBuffer(Array(body + c.tail)); });
        if (c.error == nullptr) {
            EXPECT_EQ(error, L"<no exception>");
            EXPECT_EQ(file.m_doc->GetPageCount(), 0);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    const struct {
        std::string input;
        const wchar_t* error;
    } whole[] = {
        {"%%EOF\n", L"PDF document is too short"},
        {"no line end at all", L"PDF document is too short"},
        {"%PDF-1.4\nstartxref\n0\n%%EOF\n", nullptr},
        {"%PDF-1.4\nstartxref 0\n%%EOF\n", nullptr},
        {"%PDF-1.4\nstartxref\n0\n% a comment\n%%EOF\n", nullptr},
        {"%PDF-1.4\n1 0 obj\n(x)\nendobj\n%%EOF\n",
         L"PDF document contains invalid data after %%EOF token (or doesn't contain %%EOF token at all)"},
        // The keyword glued to the byte before it, as readers find it.
        {"%PDF-1.4\n<< >>Jstartxref\n0\n%%EOF\n", nullptr},
        {"%PDF-1.4\n0startxref\n0\n%%EOF\n", nullptr},
    };
    for (const auto& c : whole) {
        PDFFile file;
        const std::wstring error = pdftest::InnermostError([&] { file.OpenBuffer(Array(c.input)); });
        EXPECT_EQ(error, c.error != nullptr ? c.error : L"<no exception>") << c.input;
        if (c.error == nullptr) {
            EXPECT_EQ(file.m_doc->GetTotalRevisionCount(), 0u);
        }
    }
    // An empty input: the document refuses it itself.
    PDFFile empty;
    empty.m_is = new std::istringstream(std::string());
    EXPECT_EQ(pdftest::InnermostError([&] { PDFDoc doc(&empty); }), L"PDF document doesn't contain %%EOF token");
}
