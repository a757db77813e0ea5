#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "PDFContentOperators.h"
#include "PDFTokenizer.h"
#include "PdfCoreTestSupport.h"
#include "qorpdfcore/PDFCoreException.h"

using namespace QORPDFCoreLib;
using pdftest::Bytes;

namespace {

typedef PDFToken::PDFTokenKind Kind;

// Every token of the stream, to the end of the input.
std::vector<PDFToken> TokensOf(std::istream& in, bool skipEol, bool stringValuesKept = true) {
    PDFTokenizer t;
    t.SetInputStream(&in);
    t.SetStringValuesKept(stringValuesKept);
    std::vector<PDFToken> tokens;
    for (;;) {
        tokens.push_back(t.Next(skipEol));
        if (tokens.back().IsOfKind(PDFToken::END_OF_INPUT)) break;
    }
    return tokens;
}

std::vector<PDFToken> Tokenize(const std::string& input, bool skipEol = true) {
    std::istringstream in(input);
    return TokensOf(in, skipEol);
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Every token of the input read from bytes held in memory, where the
// tokenizer takes runs of bytes in one step.
std::vector<PDFToken> TokenizeInMemory(const std::string& input, bool skipEol, bool stringValuesKept = true) {
    MemoryInputStream in(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    return TokensOf(in, skipEol, stringValuesKept);
}

// Every token of the input read from bytes that come `piece` at a time, as
// data decoded while they are read come: the tokenizer sees a window of
// them at once.
std::vector<PDFToken> TokenizeInPieces(const std::string& input, bool skipEol, size_t piece,
                                       bool stringValuesKept = true) {
    size_t at = 0;
    PieceStreamBuf buffer([&](char* into, size_t room) {
        const size_t n = std::min({room, piece, input.size() - at});
        input.copy(into, n, at);
        at += n;
        return n;
    });
    std::istream in(&buffer);
    return TokensOf(in, skipEol, stringValuesKept);
}

// One token read from the start of a text.
struct TokenCase {
    const char* input;
    Kind kind;
    const char* value;  // label, buffer bytes, integer or real text, or reference "n g"
    unsigned int offset;
    unsigned int size;
};

std::string ValueOf(const PDFToken& t) {
    switch (t.GetKind()) {
        case PDFToken::INTEGER: return std::to_string(t.GetInteger());
        case PDFToken::REAL: {
            std::ostringstream s;
            s << t.GetReal() << "/" << t.GetPrecision();
            return s.str();
        }
        case PDFToken::REFERENCE:
            return std::to_string(t.GetReference().GetObjectNum()) + " " +
                   std::to_string(t.GetReference().GetGenerationNum());
        case PDFToken::HEX_STRING:
        case PDFToken::LITERAL_STRING:
        case PDFToken::COMMENT: return Bytes(t.GetBuffer());
        default: return Narrow(t.GetLabel());
    }
}

}  // namespace

// Every byte falls in exactly one class: the six white-space bytes, the ten
// delimiters, or a regular character (bytes above 127 and NUL's neighbours
// included).
TEST(PdfTokenizer, EveryByteHasOneClass) {
    const std::string white("\0\t\n\f\r ", 6);
    const std::string delimiters = "%()/<>[]{}";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool isWhite = white.find(c) != std::string::npos;
        const bool isDelimiter = delimiters.find(c) != std::string::npos;
        EXPECT_EQ(PDFTokenizer::IsPDFWhiteSpaceChar(c), isWhite) << b;
        EXPECT_EQ(PDFTokenizer::IsPDFSeparatorChar(c), isDelimiter) << b;
        EXPECT_EQ(PDFTokenizer::IsRegularChar(c), !isWhite && !isDelimiter) << b;
    }
}

TEST(PdfTokenizer, SingleTokensTheirValuesOffsetsAndSizes) {
    const TokenCase cases[] = {
        {"%PDF-1.7\n", PDFToken::PDF_HEADER, "1.7", 0, 8},
        {"%PDF-1.10\n", PDFToken::PDF_HEADER, "1.1", 0, 9},
        {"%PDF-\n", PDFToken::COMMENT, "PDF-", 0, 5},
        {"%%EOF", PDFToken::EOF_MARKER, "", 0, 5},
        {"%%EOF \n", PDFToken::COMMENT, "%EOF ", 0, 6},
        {"  obj", PDFToken::OBJ_BEGIN, "", 2, 3},
        {"endobj", PDFToken::OBJ_END, "", 0, 6},
        {"stream", PDFToken::STREAM_BEGIN, "", 0, 6},
        {"endstream", PDFToken::STREAM_END, "", 0, 9},
        {"trailer", PDFToken::TRAILER, "", 0, 7},
        {"startxref", PDFToken::STARTXREF, "", 0, 9},
        {"xref", PDFToken::XREF, "", 0, 4},
        {"true", PDFToken::BOOL_TRUE, "", 0, 4},
        {"false", PDFToken::BOOL_FALSE, "", 0, 5},
        {"null", PDFToken::NULL_OBJ, "", 0, 4},
        {"R", PDFToken::REFERENCE, "0 0", 0, 1},
        {"f", PDFToken::XREF_FLAG, "f", 0, 1},
        {"n", PDFToken::XREF_FLAG, "n", 0, 1},
        {"Obj", PDFToken::KEYWORD, "Obj", 0, 3},
        {"12abc", PDFToken::KEYWORD, "12abc", 0, 5},
        {"42", PDFToken::INTEGER, "42", 0, 2},
        {"-17", PDFToken::INTEGER, "-17", 0, 3},
        {"+5", PDFToken::INTEGER, "5", 0, 2},
        {"2147483648", PDFToken::REAL, "2.14748e+09/10", 0, 10},
        {"3.14", PDFToken::REAL, "3.14/2", 0, 4},
        {"5.", PDFToken::REAL, "5/0", 0, 2},
        {".5", PDFToken::REAL, "0.5/1", 0, 2},
        {"-.002", PDFToken::REAL, "-0.002/3", 0, 5},
        {"1e5", PDFToken::REAL, "100000/3", 0, 3},
        {"inf", PDFToken::KEYWORD, "inf", 0, 3},
        {"1.2.3", PDFToken::KEYWORD, "1.2.3", 0, 5},
        {"<<", PDFToken::DICT_BEGIN, "", 0, 2},
        {">>", PDFToken::DICT_END, "", 0, 2},
        {"> ", PDFToken::GREATER_THAN, "", 0, 1},
        {"[", PDFToken::ARRAY_BEGIN, "", 0, 1},
        {"]", PDFToken::ARRAY_END, "", 0, 1},
        {"{", PDFToken::BRACE_BEGIN, "", 0, 1},
        {"}", PDFToken::BRACE_END, "", 0, 1},
        {"/Type", PDFToken::NAME, "Type", 0, 5},
        {"/A#20B", PDFToken::NAME, "A B", 0, 6},
        // "#" takes the two bytes after it only when both are hexadecimal
        // digits, as readers' lexers read it; before anything else it stays
        // a character of the name, and what follows it reads as before.
        {"/F#31", PDFToken::NAME, "F1", 0, 5},
        {"/F1# 5 0 R", PDFToken::NAME, "F1#", 0, 4},
        {"/F1#\n5", PDFToken::NAME, "F1#", 0, 4},
        {"/F1#>>", PDFToken::NAME, "F1#", 0, 4},
        {"/a#zz", PDFToken::NAME, "a#zz", 0, 5},
        {"/##41", PDFToken::NAME, "#A", 0, 5},
        {"/ ", PDFToken::NAME, "", 0, 1},
        {"<>", PDFToken::HEX_STRING, "", 0, 2},
        {"< \n >", PDFToken::HEX_STRING, "", 0, 5},
        {"<48 65 >", PDFToken::HEX_STRING, "He", 0, 8},
        {"<486>", PDFToken::HEX_STRING, "H`", 0, 5},
        {"()", PDFToken::LITERAL_STRING, "", 0, 2},
        {"(a(b)c)", PDFToken::LITERAL_STRING, "a(b)c", 0, 7},
        {"(a\\)b)", PDFToken::LITERAL_STRING, "a)b", 0, 6},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", PDFToken::LITERAL_STRING, "\n\r\t\b\f()\\", 0, 18},
        {"(a\\\r\nb)", PDFToken::LITERAL_STRING, "ab", 0, 7},
        {"(\\0053)", PDFToken::LITERAL_STRING, "\0053", 0, 7},
        {"(\\53)", PDFToken::LITERAL_STRING, "+", 0, 5},
        {"(\\501)", PDFToken::LITERAL_STRING, "A", 0, 6},
        // An end of line in a string reads as one line feed; an escaped
        // CR stays a CR.
        {"(a\r\nb)", PDFToken::LITERAL_STRING, "a\nb", 0, 6},
        {"(a\rb\r\r)", PDFToken::LITERAL_STRING, "a\nb\n\n", 0, 7},
        {"(a\n\rb)", PDFToken::LITERAL_STRING, "a\n\nb", 0, 6},
        {"(a\\r\r\n)", PDFToken::LITERAL_STRING, "a\r\n", 0, 7},
        // A backslash before any other byte is dropped.
        {"(a\\q)", PDFToken::LITERAL_STRING, "aq", 0, 5},
        {"(http:\\/\\/x)", PDFToken::LITERAL_STRING, "http://x", 0, 12},
        {"(en\\-US)", PDFToken::LITERAL_STRING, "en-US", 0, 8},
        {"(\\8\\9\\\xe9)", PDFToken::LITERAL_STRING, "89\xe9", 0, 8},
        // An octal escape is one to three octal digits: 8 and 9 follow it.
        {"(\\18\\0779)", PDFToken::LITERAL_STRING, "\0018?9", 0, 10},
        {"12 0 R", PDFToken::REFERENCE, "12 0", 0, 6},
        {"12\n0\r\nR", PDFToken::REFERENCE, "12 0", 0, 7},
        // A comment stands for white space, also inside a reference.
        {"12 0 %c\nR", PDFToken::REFERENCE, "12 0", 0, 9},
        {"12 %c\n0 %%EOF\nR", PDFToken::REFERENCE, "12 0", 0, 15},
        {"", PDFToken::END_OF_INPUT, "", 0, 0},
        {"   ", PDFToken::END_OF_INPUT, "", 3, 0},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.input);
        const std::vector<PDFToken> tokens = Tokenize(c.input);
        const PDFToken& t = tokens.front();
        EXPECT_EQ(t.GetKind(), c.kind);
        EXPECT_EQ(ValueOf(t), std::string(c.value));
        EXPECT_EQ(t.GetByteOffset(), c.offset);
        EXPECT_EQ(t.GetByteSize(), c.size);
    }
}

// A "#" with one hexadecimal digit after it and no second one: some
// readers take the digit and the byte after it, whatever it is, as the
// escape (poppler reads "/F1#4x" as "F1@" and "/F1#4 5" as "F1@5"), the
// others keep the "#" (qpdf, mupdf and PDFBox read "F1#4x"). "#00" ends the
// name for some and not for others. Such a name is read as most readers
// read it, and marked as read two ways; every other name is not.
TEST(PdfTokenizer, NamesReadersLexDifferentlyAreMarked) {
    const struct {
        const char* input;
        std::string label;
        unsigned int size;
        bool twoWays;
    } cases[] = {
        {"/F1#4x 5", "F1#4x", 6, true},
        {"/F1#4 5 0 R", "F1#4", 5, true},
        {"/F1#4>>", "F1#4", 5, true},
        {"/F1#4#41 1", "F1#4A", 8, true},
        {"/F1#00x 1", std::string("F1\0x", 4), 7, true},
        {"/F1#41 5", "F1A", 6, false},
        {"/F1# 5", "F1#", 4, false},
        {"/F1#g1 5", "F1#g1", 6, false},
        {"/F1## 5", "F1##", 5, false},
        {"/Type 5", "Type", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::vector<PDFToken> tokens = Tokenize(c.input);
        ASSERT_EQ(tokens.front().GetKind(), PDFToken::NAME);
        EXPECT_EQ(Narrow(tokens.front().GetLabel()), c.label);
        EXPECT_EQ(tokens.front().GetByteSize(), c.size);
        EXPECT_EQ(tokens.front().IsReadTwoWays(), c.twoWays);
    }
}

TEST(PdfTokenizer, SequencesFoldReferencesButNotObjectHeaders) {
    struct {
        const char* input;
        std::vector<Kind> kinds;
    } cases[] = {
        {"12 0 obj", {PDFToken::INTEGER, PDFToken::INTEGER, PDFToken::OBJ_BEGIN}},
        {"[0 10 0 R]", {PDFToken::ARRAY_BEGIN, PDFToken::INTEGER, PDFToken::REFERENCE, PDFToken::ARRAY_END}},
        {"1 2 3", {PDFToken::INTEGER, PDFToken::INTEGER, PDFToken::INTEGER}},
        {"1 R", {PDFToken::INTEGER, PDFToken::REFERENCE}},
        {"/Kids[3 0 R 4 0 R]",
         {PDFToken::NAME, PDFToken::ARRAY_BEGIN, PDFToken::REFERENCE, PDFToken::REFERENCE, PDFToken::ARRAY_END}},
        {"[3 0 R % note\n]", {PDFToken::ARRAY_BEGIN, PDFToken::REFERENCE, PDFToken::COMMENT, PDFToken::ARRAY_END}},
        {"1 %c\n2 3", {PDFToken::INTEGER, PDFToken::COMMENT, PDFToken::INTEGER, PDFToken::INTEGER}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<PDFToken> tokens = Tokenize(c.input);
        tokens.pop_back();  // end of input
        std::vector<Kind> kinds;
        for (const PDFToken& t : tokens) kinds.push_back(t.GetKind());
        EXPECT_EQ(kinds, c.kinds);
    }
    const std::vector<PDFToken> t = Tokenize("[0 10 0 R]");
    EXPECT_EQ(t[2].GetReference().GetObjectNum(), 10u);
    EXPECT_EQ(t[2].GetByteOffset(), 3u);
    EXPECT_EQ(t[2].GetByteSize(), 6u);
}

// Input held in memory is read in runs (names, references in their plain
// form): every token comes out as reading the bytes one by one gives it.
TEST(PdfTokenizer, InputInMemoryReadsAsAnyStreamReadsIt) {
    const std::vector<std::string> inputs = {
        "1 0 R",
        "1 0 R2 0 R",
        "1 2 0 R",
        "7 1 2 R",
        "5 1 0 R 6",
        "+1 0 R",
        "-1 0 R",
        "1 +0 R",
        "1 -0 R",
        "1 0 Rx",
        "1 0 R/Name",
        "1 0 R]",
        "[1 0 R 2 0 R]",
        "<</A 1 0 R/B 2 0 R>>",
        "1  0\r\nR",
        "1\r\n0\nR\n",
        "1 0 %c\nR",
        "1 %c\n0 R",
        "01 002 R",
        "0 0 R",
        "2147483647 65535 R",
        "2147483648 0 R",
        "1 2147483648 R",
        "1 00000000001 R",
        "1 0",
        "1 0 ",
        "1 0 obj 2 0 R endobj",
        "1 0 R R",
        "1 0 0 R",
        "1 0 5 0 R /F",
        "4 1 0 5 0 R",
        std::string("1\0"
                    "0\0R",
                    5),
        "1.0 0 R",
        "1 0.0 R",
        "/Type/Catalog/Pages 2 0 R",
        "/A#42C /#41 /ab#2 /x#00y /",
        "/Name(string)<6869>",
        // Runs of white space, passed in one step where they are shown.
        std::string("  \0\0\0\0\n\r\n\t 1 0 R\0\0 \f\0", 21),
        "BT /F1 12 Tf (endstream) Tj ET\n\n\n\n",
        // Hex strings, whose pairs of digits are taken in runs where they
        // are shown: white space, an odd digit and a case mix among them.
        "<48656c6C6f>",
        "<4865 6c\n6c6f>",
        "<486 56c>",
        "<4 8 6 5>",
        "<48656>",
        "<ABCDEFabcdef0123456789>/Next",
        "[<01><0203><>< 04 >]",
        // Reals and names in turn: each keeps its own spelling, whatever
        // the label before it in its slot held.
        "/LongNameBeforeAReal 612.5 /X -0.25 /AnotherLongName 1e3 .5",
        "[0.0 0.0 612.0 792.0] /MediaBox 14.346 /Width",
    };
    for (const std::string& input : inputs) {
        for (const bool skipEol : {true, false}) {
            SCOPED_TRACE(input + (skipEol ? " (line ends skipped)" : ""));
            const std::vector<PDFToken> plain = Tokenize(input, skipEol);
            std::vector<std::vector<PDFToken>> others = {TokenizeInMemory(input, skipEol)};
            for (const size_t piece : {1, 2, 3, 7}) others.push_back(TokenizeInPieces(input, skipEol, piece));
            for (const std::vector<PDFToken>& other : others) {
                ASSERT_EQ(other.size(), plain.size());
                for (size_t i = 0; i < plain.size(); ++i) {
                    EXPECT_EQ(other[i].GetKind(), plain[i].GetKind()) << i;
                    EXPECT_EQ(other[i].GetByteOffset(), plain[i].GetByteOffset()) << i;
                    EXPECT_EQ(other[i].GetByteSize(), plain[i].GetByteSize()) << i;
                    EXPECT_EQ(ValueOf(other[i]), ValueOf(plain[i])) << i;
                    // A string's spelling and a real's word too.
                    EXPECT_EQ(Narrow(other[i].GetLabel()), Narrow(plain[i].GetLabel())) << i;
                    EXPECT_EQ(other[i].IsReadTwoWays(), plain[i].IsReadTwoWays()) << i;
                }
            }
        }
    }
}

// Strings far longer than names are, beside short ones: each keeps its own
// bytes and its spelling as written, whether it is read from memory or
// from any stream, and the one after a long one starts afresh.
TEST(PdfTokenizer, LongStringsKeepTheirBytesAndSpelling) {
    const std::string longHex = "<" + std::string(20000, '4') + "1 0>";
    const std::string longHexBytes = std::string(10000, '\x44') + '\x10';
    const std::string longLiteral = "(" + std::string(9000, 'a') + "\\(b)";
    const std::string longLiteralBytes = std::string(9000, 'a') + "(b";
    struct Expected {
        Kind kind;
        std::string spelling;
        std::string bytes;
    };
    const std::vector<Expected> tokens = {
        {PDFToken::HEX_STRING, longHex, longHexBytes},
        {PDFToken::HEX_STRING, "<42>", "B"},
        {PDFToken::LITERAL_STRING, longLiteral, longLiteralBytes},
        {PDFToken::LITERAL_STRING, "(c)", "c"},
        {PDFToken::HEX_STRING, longHex, longHexBytes},
        {PDFToken::LITERAL_STRING, longLiteral, longLiteralBytes},
        {PDFToken::NAME, "/N", "N"},
    };
    std::string input;
    for (const Expected& e : tokens) input += e.spelling + " ";
    std::vector<std::vector<PDFToken>> reads = {Tokenize(input), TokenizeInMemory(input, true)};
    for (const size_t piece : {1, 4096}) reads.push_back(TokenizeInPieces(input, true, piece));
    for (const std::vector<PDFToken>& read : reads) {
        ASSERT_EQ(read.size(), tokens.size() + 1);
        EXPECT_TRUE(read.back().IsOfKind(PDFToken::END_OF_INPUT));
        for (size_t i = 0; i < tokens.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read[i].GetKind(), tokens[i].kind);
            if (tokens[i].kind == PDFToken::NAME) {
                EXPECT_EQ(Narrow(read[i].GetLabel()), tokens[i].bytes);
                continue;
            }
            EXPECT_EQ(Bytes(read[i].GetBuffer()), tokens[i].bytes);
            EXPECT_EQ(Narrow(read[i].GetLabel()), tokens[i].spelling);
        }
    }
}

// A scan that keeps no string's value ends every string where reading it
// ends it, from any stream: the same tokens at the same places, and the
// same failure where a string never closes.
TEST(PdfTokenizer, StringsPassedOverEndWhereReadStringsEnd) {
    const std::vector<std::string> inputs = {
        "(a) 1 0 R",
        "(a(b)c) 1 0 R",
        "(a\\)b) 1 0 R",
        "(a\\(b) 1 0 R",
        "(a\\\\)b) 1 0 R",
        "(\\101\\5) 2 0 R",
        "(\\\r\n) 2 0 R",
        "(\\\r)) 2 0 R",
        "(a\r\nb\rc) 3",
        "(()(()))<41>(x)",
        std::string("(\0\xff\x80)) 7", 8),
        "(((a) 1 0 R",
        "(a\\",
        "(",
    };
    auto read = [](const std::function<std::vector<PDFToken>()>& tokens, std::wstring& failure) {
        try {
            return tokens();
        } catch (const PDFTokenizerException& e) {
            failure = e.GetErrorMessage().c_str();
            return std::vector<PDFToken>();
        }
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        std::wstring plainFailure;
        const std::vector<PDFToken> plain = read([&] { return Tokenize(input); }, plainFailure);
        const std::vector<std::function<std::vector<PDFToken>()>> passing = {
            [&] {
                std::istringstream in(input);
                return TokensOf(in, true, false);
            },
            [&] { return TokenizeInMemory(input, true, false); },
            [&] { return TokenizeInPieces(input, true, 1, false); },
            [&] { return TokenizeInPieces(input, true, 3, false); },
        };
        for (const auto& tokens : passing) {
            std::wstring failure;
            const std::vector<PDFToken> passed = read(tokens, failure);
            EXPECT_EQ(failure, plainFailure);
            ASSERT_EQ(passed.size(), plain.size());
            for (size_t i = 0; i < plain.size(); ++i) {
                EXPECT_EQ(passed[i].GetKind(), plain[i].GetKind()) << i;
                EXPECT_EQ(passed[i].GetByteOffset(), plain[i].GetByteOffset()) << i;
                EXPECT_EQ(passed[i].GetByteSize(), plain[i].GetByteSize()) << i;
                if (!plain[i].IsOfKind(PDFToken::LITERAL_STRING)) {
                    EXPECT_EQ(ValueOf(passed[i]), ValueOf(plain[i])) << i;
                }
            }
        }
    }
}

TEST(PdfTokenizer, LineEndsAreTokensOnlyWhenAsked) {
    const std::vector<PDFToken> with = Tokenize("1\r\n2\n\r3 %c\n4", false);
    std::vector<Kind> kinds;
    for (const PDFToken& t : with) kinds.push_back(t.GetKind());
    const std::vector<Kind> expected = {PDFToken::INTEGER, PDFToken::EOL,         PDFToken::INTEGER, PDFToken::EOL,
                                        PDFToken::EOL,     PDFToken::INTEGER,     PDFToken::COMMENT, PDFToken::EOL,
                                        PDFToken::INTEGER, PDFToken::END_OF_INPUT};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(with[1].GetByteOffset(), 3u);  // just after CR LF
    EXPECT_EQ(with[1].GetByteSize(), 0u);
    for (const PDFToken& t : Tokenize("1\r\n2\n\r3 %c\n4", true)) EXPECT_NE(t.GetKind(), PDFToken::EOL);
}

TEST(PdfTokenizer, MalformedInputFailsWithItsMessage) {
    const struct {
        const char* input;
        const wchar_t* message;
    } cases[] = {
        {"(abc", L"ReadByte error"},
        {"<41", L"ReadByte error"},
        {"(a\\", L"Unexpected character in escape sequence"},
        {"<4G>", L"Unable to parse hex string"},
        {"<4142G>", L"Unable to parse hex string"},
        {"<4142 4G>", L"Unable to parse hex string"},
        {"<4142", L"ReadByte error"},
        {"<41424", L"ReadByte error"},
    };
    for (const auto& c : cases) {
        // Alike from any stream and from bytes held in memory, which are
        // read in runs.
        const std::string input(c.input);
        std::istringstream plain(input);
        MemoryInputStream memory(reinterpret_cast<const unsigned char*>(input.data()), input.size());
        for (std::istream* in : {static_cast<std::istream*>(&plain), static_cast<std::istream*>(&memory)}) {
            SCOPED_TRACE(input + (in == &plain ? "" : " (in memory)"));
            PDFTokenizer t;
            t.SetInputStream(in);
            try {
                t.Next(true);
                ADD_FAILURE() << "no exception";
            } catch (const PDFTokenizerException& e) {
                EXPECT_EQ(e.GetErrorMessage(), c.message);
                EXPECT_EQ(e.GetErrorNumber(), ERR_GENERAL);
            }
        }
    }
    // A stray closing parenthesis is a token of its own, read past, so that
    // the parser judges it where it stands.
    {
        std::istringstream in(") 7");
        PDFTokenizer t;
        t.SetInputStream(&in);
        const PDFToken stray = t.Next(true);
        EXPECT_TRUE(stray.IsOfKind(PDFToken::KEYWORD));
        EXPECT_EQ(stray.GetLabel(), L")");
        EXPECT_EQ(t.Next(true).GetInteger(), 7);
    }
    PDFTokenizer unbound;
    EXPECT_THROW(unbound.Next(true), PDFTokenizerException);
    // After the end of the input has been handed out, nothing more comes.
    std::istringstream empty("");
    PDFTokenizer t;
    t.SetInputStream(&empty);
    EXPECT_TRUE(t.Next(true).IsOfKind(PDFToken::END_OF_INPUT));
    EXPECT_THROW(t.Next(true), NoTokensException);
}

TEST(PdfTokenizer, StreamDataHasTheExactLength) {
    const std::string bytes = std::string("<</Length 5>>stream\r\nab") + '\0' + "de\r\nendstream";
    std::istringstream input(bytes);
    PDFTokenizer t;
    t.SetInputStream(&input);
    while (!t.Peek(true).IsOfKind(PDFToken::STREAM_BEGIN)) t.Next(true);
    t.Pop();
    EXPECT_TRUE(t.Next(false).IsOfKind(PDFToken::EOL));
    const PDFToken data = t.ProcessStreamContents(5);
    EXPECT_EQ(data.GetByteOffset(), 21u);
    EXPECT_EQ(data.GetByteSize(), 5u);
    EXPECT_EQ(Bytes(data.GetBuffer()), bytes.substr(21, 5));
    EXPECT_TRUE(t.Next(true).IsOfKind(PDFToken::STREAM_END));
    EXPECT_EQ(t.ProcessStreamContents(0).GetByteSize(), 0u);
    EXPECT_THROW(t.ProcessStreamContents(1000), PDFTokenizerException);
}

// Every token of a file written by qpdf names exactly the bytes it was read
// from, and the bytes between tokens are white space only.
TEST(PdfTokenizer, TokensOfAQpdfFileSliceBackToItsBytes) {
    const std::string dir = pdftest::ScratchDir("tokenizer");
    const std::string path = dir + "/out.pdf";
    std::string log;
    ASSERT_EQ(pdftest::Run("qpdf --static-id --object-streams=disable '" + pdftest::Fixture("pdfs/three-pages.pdf") +
                               "' '" + path + "'",
                           &log),
              0)
        << log;
    const std::string file = pdftest::ReadFile(path);
    ASSERT_FALSE(file.empty());
    std::istringstream in(file);
    PDFTokenizer t;
    t.SetInputStream(&in);

    static const std::map<Kind, std::string> kFixed = {
        {PDFToken::OBJ_BEGIN, "obj"},       {PDFToken::OBJ_END, "endobj"},
        {PDFToken::STREAM_BEGIN, "stream"}, {PDFToken::STREAM_END, "endstream"},
        {PDFToken::TRAILER, "trailer"},     {PDFToken::STARTXREF, "startxref"},
        {PDFToken::XREF, "xref"},           {PDFToken::DICT_BEGIN, "<<"},
        {PDFToken::DICT_END, ">>"},         {PDFToken::ARRAY_BEGIN, "["},
        {PDFToken::ARRAY_END, "]"},         {PDFToken::EOF_MARKER, "%%EOF"}};
    const std::regex reference("([0-9]+)[ \t\r\n]+([0-9]+)[ \t\r\n]+R");
    size_t end = 0;
    int lengthPending = -1, length = -1, references = 0, streams = 0;
    bool lastWasLength = false;
    for (;;) {
        PDFToken tok = t.Next(true);
        if (tok.IsOfKind(PDFToken::END_OF_INPUT)) break;
        ASSERT_LE(tok.GetByteOffset() + static_cast<size_t>(tok.GetByteSize()), file.size());
        const std::string slice = file.substr(tok.GetByteOffset(), tok.GetByteSize());
        for (size_t i = end; i < tok.GetByteOffset(); ++i)
            ASSERT_TRUE(PDFTokenizer::IsPDFWhiteSpaceChar(file[i])) << "gap byte at " << i;
        ASSERT_GE(tok.GetByteOffset(), end);
        end = tok.GetByteOffset() + tok.GetByteSize();
        SCOPED_TRACE(slice);
        auto fixed = kFixed.find(tok.GetKind());
        if (fixed != kFixed.end()) {
            EXPECT_EQ(slice, fixed->second);
        }
        switch (tok.GetKind()) {
            case PDFToken::INTEGER:
                EXPECT_EQ(std::stol(slice), tok.GetInteger());
                if (lastWasLength) lengthPending = tok.GetInteger();
                break;
            case PDFToken::REFERENCE: {
                std::smatch m;
                ASSERT_TRUE(std::regex_match(slice, m, reference));
                EXPECT_EQ(std::stoul(m[1]), tok.GetReference().GetObjectNum());
                EXPECT_EQ(std::stoul(m[2]), tok.GetReference().GetGenerationNum());
                ++references;
                break;
            }
            case PDFToken::NAME: EXPECT_EQ(slice, "/" + Narrow(tok.GetLabel())); break;
            case PDFToken::COMMENT:
            case PDFToken::PDF_HEADER: EXPECT_EQ(slice[0], '%'); break;
            case PDFToken::HEX_STRING:
                EXPECT_EQ(slice.front(), '<');
                EXPECT_EQ(slice.back(), '>');
                break;
            case PDFToken::LITERAL_STRING:
                EXPECT_EQ(slice.front(), '(');
                EXPECT_EQ(slice.back(), ')');
                break;
            case PDFToken::XREF_FLAG: EXPECT_EQ(slice, Narrow(tok.GetLabel())); break;
            case PDFToken::DICT_END: length = lengthPending; break;
            case PDFToken::STREAM_BEGIN: {
                ASSERT_GE(length, 0) << "stream without a direct /Length";
                EXPECT_TRUE(t.Next(false).IsOfKind(PDFToken::EOL));
                const PDFToken data = t.ProcessStreamContents(static_cast<unsigned int>(length));
                EXPECT_EQ(Bytes(data.GetBuffer()), file.substr(data.GetByteOffset(), data.GetByteSize()));
                for (size_t i = end; i < data.GetByteOffset(); ++i)
                    ASSERT_TRUE(PDFTokenizer::IsPDFWhiteSpaceChar(file[i]));
                end = data.GetByteOffset() + data.GetByteSize();
                ++streams;
                length = lengthPending = -1;
                break;
            }
            default: break;
        }
        EXPECT_NE(tok.GetKind(), PDFToken::KEYWORD) << "unknown word";
        lastWasLength = tok.IsOfKind(PDFToken::NAME) && tok.GetLabel() == L"Length";
    }
    for (size_t i = end; i < file.size(); ++i) EXPECT_TRUE(PDFTokenizer::IsPDFWhiteSpaceChar(file[i]));
    EXPECT_GE(references, 6);
    EXPECT_EQ(streams, 3);
}

// Object headers found as rebuilding readers find them: a line scan (the
// number first on its line or on a 255-byte piece of a long one, across
// line ends) and a lexer's scan (anywhere, across comments, signed
// integers, a number glued to what precedes it). Both take leading zeros and
// any digit count (32 bits kept, as readers' conversions keep them; a
// number read as negative is none) and a keyword that only starts with
// "obj" (marked "+"). The lexer's scan is wider than any one reader: it
// does not know where strings are, so it reads a '%' both ways. Each header
// found as "offset:number:generation".
TEST(PdfTokenizer, ObjectHeadersAreFoundAsReadersFindThem) {
    using Form = PDFTokenizer::HeaderForm;
    const std::string longLine = std::string(255, 'x') + "4 0 obj";
    const struct {
        std::string bytes;
        const char* lines;
        const char* tokens;
    } cases[] = {
        {"4 0 obj", "0:4:0", "0:4:0"},
        {"  4 0 obj\n", "2:4:0", "2:4:0"},
        {"00000000004 0 obj", "0:4:0", "0:4:0"},
        {"4 0000000 obj", "0:4:0", "0:4:0"},
        {"123456789012 0 obj", "", ""},
        {"4294967300 0 obj", "0:4:0", "0:4:0"},
        {"4 70000 obj", "0:4:70000", "0:4:70000"},
        {"4 0 objx", "0:4:0+", "0:4:0+"},
        {"4 0 obj<<>>", "0:4:0", "0:4:0"},
        {"4\n0\nobj", "0:4:0", "0:4:0"},
        {"4 0 %c\nobj", "", "0:4:0"},
        {"4 %c\n0 obj", "", "0:4:0"},
        {"4 %c\n%d\n0 %e\nobj", "", "0:4:0"},
        {"+4 +0 obj", "", "0:4:0"},
        {"4 -0 obj", "", "0:4:0"},
        {"-4 0 obj", "", "1:4:0"},
        {"4 -1 obj", "", ""},
        {"x 4 0 obj", "", "2:4:0"},
        {"endobj4 0 obj", "", "6:4:0"},
        {"4\v0 obj", "0:4:0", ""},
        {"4 0obj", "", ""},
        {"4 0 ob", "", ""},
        {"(50%) 4 0 obj", "", "6:4:0"},
        {"(50%) 4 %c\n0 obj", "", "1:50:0 6:4:0"},
        {"4 0 obj 5 0 obj", "0:4:0", "0:4:0 8:5:0"},
        {"4 0 obj5 0 obj", "0:4:0+", "0:4:0+ 7:5:0"},
        {"1 0 obj\r\n2 0 obj\r3 0 obj", "0:1:0 9:2:0 17:3:0", "0:1:0 9:2:0 17:3:0"},
        {longLine, "255:4:0", "255:4:0"},
    };
    auto render = [](const std::vector<PDFTokenizer::Header>& headers) {
        std::string text;
        for (const PDFTokenizer::Header& h : headers)
            text += (text.empty() ? "" : " ") + std::to_string(h.offset) + ":" + std::to_string(h.number) + ":" +
                    std::to_string(h.generation) + (h.keywordAlone ? "" : "+");
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(render(PDFTokenizer::FindObjectHeaders(c.bytes, Form::kLines)), c.lines);
        EXPECT_EQ(render(PDFTokenizer::FindObjectHeaders(c.bytes, Form::kTokens)), c.tokens);
        // Looked for from any place on: the same headers, those whose
        // keyword stands there or after it, read back past that place.
        for (Form form : {Form::kLines, Form::kTokens}) {
            const std::vector<PDFTokenizer::Header> all = PDFTokenizer::FindObjectHeaders(c.bytes, form);
            for (size_t from = 0; from <= c.bytes.size(); ++from) {
                SCOPED_TRACE(from);
                std::vector<PDFTokenizer::Header> after;
                for (const PDFTokenizer::Header& h : all)
                    if (h.keyword >= from) after.push_back(h);
                EXPECT_EQ(render(PDFTokenizer::FindObjectHeaders(c.bytes, form, from)), render(after));
            }
        }
    }
}

// Names as readers decode them: "#xx" is the byte xx.
TEST(PdfTokenizer, NamesAreFoundByTheirDecodedSpelling) {
    const std::string bytes = "/Type /Cat#61log /Catalog /Catalogs /Cat#6 /Catalog# (/Catalog)/Catalog";
    std::string found;
    for (size_t at : PDFTokenizer::FindNames(bytes, "Catalog")) found += std::to_string(at) + " ";
    EXPECT_EQ(found, "6 17 54 63 ");
}

// Several names sought in one pass are each found where a pass of its own
// finds it: a name sought that another one starts, or that a prefix sought
// starts, a "#xx" at the very end, a slash with no name after it.
TEST(PdfTokenizer, NamesSoughtTogetherAreFoundAsEachAlone) {
    struct Case {
        std::string bytes;
        std::vector<PDFTokenizer::NameSought> sought;
        std::vector<std::string> found;  // offsets of each name sought
    };
    const Case cases[] = {
        {"/Type /Cat#61log /Catalog /Catalogs /Cat#6 /Catalog# (/Catalog)/Catalog",
         {{"Catalog"}, {"Cat", true}, {"Type"}},
         {"6 17 54 63 ", "6 17 26 36 43 54 63 ", "0 "}},
        {"/ObjStm/ObjStmX /Obj#53tm /Ob /Obj%/ObjStm",
         {{"ObjStm", true}, {"Obj"}, {"ObjStm"}},
         {"0 7 16 35 ", "30 ", "0 16 35 "}},
        {"//Root/Roo/Roots /R#6fot#", {{"Root"}, {"Roo", true}}, {"1 ", "1 6 10 17 "}},
        {"/Typ#65 /Typ#6", {{"Type"}, {"Typ#6"}, {"Typ", true}}, {"0 ", "8 ", "0 8 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<std::vector<size_t>> together = PDFTokenizer::FindNames(c.bytes, c.sought);
        ASSERT_EQ(together.size(), c.sought.size());
        for (size_t i = 0; i < c.sought.size(); ++i) {
            std::string found;
            for (size_t at : together[i]) found += std::to_string(at) + " ";
            EXPECT_EQ(found, c.found[i]) << c.sought[i].name;
            EXPECT_EQ(together[i], PDFTokenizer::FindNames(c.bytes, c.sought[i].name, c.sought[i].prefix));
        }
    }
}

// Keywords are searched in the raw bytes as readers that search for them find
// them: only standing alone, but inside comments and strings too.
TEST(PdfTokenizer, KeywordsAreFoundWhereTheyStandAlone) {
    struct Case {
        std::string bytes;
        std::string keyword;
        std::string all;  // offsets FindKeywords gives
        size_t first;     // FirstKeyword from 0
        size_t last;      // LastKeyword
    };
    const size_t none = std::string::npos;
    const Case cases[] = {
        {"xref\n%xref\n(xref)endobjxref xrefs 7xref xref", "xref", "0 6 12 40 ", 0, 40},
        {"startxref9 startxref\n9", "startxref", "11 ", 11, 11},
        {"/XRef /XRefStm a/XRef /XRef#20", "/XRef", "0 16 ", 0, 16},
        {"objobj", "obj", "", none, none},
        {"", "obj", "", none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string all;
        for (size_t at : PDFTokenizer::FindKeywords(c.bytes, c.keyword)) all += std::to_string(at) + " ";
        EXPECT_EQ(all, c.all);
        EXPECT_EQ(PDFTokenizer::FirstKeyword(c.bytes, c.keyword), c.first);
        EXPECT_EQ(PDFTokenizer::LastKeyword(c.bytes, c.keyword), c.last);
    }
}

// Reads `streams` in order as one content, each whole (`piece` 0) or
// handed over `piece` bytes at a time, up to where the keyword is found.
static void ScanContent(ContentEndstreamScan& scan, const std::vector<std::string>& streams, size_t piece) {
    for (const std::string& stream : streams) {
        size_t at = 0;
        PieceStreamBuf whole(stream.data(), stream.size());
        PieceStreamBuf pieces([&](char* into, size_t room) {
            const size_t n = std::min({room, piece, stream.size() - at});
            stream.copy(into, n, at);
            at += n;
            return n;
        });
        if (scan.Read(piece == 0 ? whole : pieces)) return;
    }
}

// Reads `streams` as one content whole and in pieces of one and three
// bytes, by the byte scan and by the tokens, and asks `check` of each scan.
template <typename Check>
static void ScanEveryWay(const std::vector<std::string>& streams, Check check) {
    for (const size_t piece : {size_t(0), size_t(1), size_t(3)}) {
        SCOPED_TRACE(piece);
        for (const auto lexing : {ContentEndstreamScan::Lexing::kBytes, ContentEndstreamScan::Lexing::kTokens}) {
            SCOPED_TRACE(lexing == ContentEndstreamScan::Lexing::kBytes ? "bytes" : "tokens");
            ContentEndstreamScan scan(lexing);
            ScanContent(scan, streams, piece);
            check(scan);
        }
    }
}

// The keyword endstream among a content's operators, as content lexers read
// them: a word in a string, a comment or an inline image's data is none;
// where readers may lex the bytes apart, any such bytes after that place
// count. The page's streams are read in order as one content; each is read
// whole from memory and in pieces of a few bytes, alike, and the scan of the
// bytes leaves what the tokens one by one leave.
TEST(PdfTokenizer, ContentOperatorsAreReadAsContentLexersReadThem) {
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        bool found;
    };
    const std::string image = "BI /W 9 /H 1 /CS /G /BPC 8 ID endstream\nEI Q";
    const Case cases[] = {
        {"the bare operator", {"BT (a) Tj ET\nendstream\nBT (b) Tj ET"}, true},
        {"glued to a delimiter", {"(a)endstream[(b)]TJ"}, true},
        {"in an array", {"[(a) endstream (b)] TJ"}, true},
        {"in a literal string", {"BT (the keyword endstream) Tj ET"}, false},
        {"in a nested string with escapes", {"((\\) endstream \\( ))Tj"}, false},
        {"in a string over lines", {"(a\\\nendstream\n) Tj"}, false},
        {"in a comment", {"% endstream\nBT (a) Tj ET"}, false},
        {"in a hex string's text", {"<656E6473747265616D> Tj"}, false},
        {"a word that only starts so", {"endstreamx endstrea"}, false},
        {"in a name", {"/endstream gs"}, false},
        {"in an inline image's data", {image}, false},
        {"after an inline image", {image + " endstream"}, true},
        {"in a mask's data, its end on a new line", {"BI /IM true /W 72 /H 1 ID endstream\nEI\nQ"}, false},
        {"in an image whose data hold EI", {"BI /W 12 /H 1 /CS /G /BPC 8 ID EI endstream\nEI Q"}, true},
        {"in an image whose size runs past EI", {"BI /W 20 /H 1 /CS /G /BPC 8 ID endstream\nEI Q"}, true},
        {"in a filtered image", {"BI /W 9 /H 1 /CS /G /BPC 8 /F /AHx ID endstream\nEI Q"}, true},
        {"in an image followed by a word read as data", {"BI /W 9 /H 1 /CS /G /BPC 8 ID endstream\nEI BT ET"}, true},
        {"in an image followed by a long number", {"BI /W 9 /H 1 /CS /G /BPC 8 ID endstream\nEI 1234567 Tc"}, true},
        {"in an image after CR LF", {"BI /W 9 /H 1 /CS /G /BPC 8 ID\r\nendstream\nEI Q"}, true},
        {"in an image in an unknown space", {"BI /W 9 /H 1 /CS /X /BPC 8 ID endstream\nEI Q"}, true},
        {"an image in an unknown space, no keyword after", {"BI /W 1 /H 1 /CS /X /BPC 8 ID x\nEI Q"}, false},
        {"a hex string some lexers end early", {"<41 x> Tj endstream"}, true},
        {"a hex string some lexers end early holding it", {"<41 xendstream> Tj"}, true},
        {"a hex string some lexers end early, after a number", {"1 <41 x> Tj (endstream) Tj"}, true},
        {"a name read two ways, after a number", {"1 /a#4 gs (endstream) Tj"}, true},
        {"a string one lexer ends early", {"(a (b)\n/endstream) Tj"}, true},
        {"split over two streams", {"BT (a) Tj ET end", "stream BT (b) Tj ET"}, true},
        {"two streams ended apart", {"BT (a) Tj ET end\n", "stream"}, false},
        {"a string open at a stream's end", {"BT (a", ") Tj endstream"}, true},
        {"a string open at a stream's end, none after", {"BT (a", "b) Tj ET"}, false},
        {"a string open at a stream's end, after a number", {"1 (a", "% ) endstream"}, true},
        {"a comment open at a stream's end", {"BT %a", "endstream\nET"}, true},
        {"a comment ended at a stream's end", {"BT %a\n", "ET (endstream) Tj"}, false},
        {"an image open at a stream's end", {"BI /W 9 /H 1 /CS /G /BPC 8 ID endst", "ream\nEI Q"}, true},
        {"the operator in the second stream", {"q", "endstream Q"}, true},
        {"a nested string holding a closing parenthesis", {"((a) (b (c)) endstream) Tj"}, false},
        {"after an escaped backslash", {"(a\\\\) endstream"}, true},
        {"after an escaped parenthesis", {"(a\\) endstream) Tj"}, false},
        {"after an octal escape", {"(\\101endstream) Tj (\\0)endstream"}, true},
        {"a percent sign in a string", {"(50% endstream) Tj"}, false},
        {"after a percent sign in a string", {"(50%)endstream"}, true},
        {"after a dictionary", {"<</MCID 0>>endstream"}, true},
        {"in a dictionary's string", {"/P <</A (endstream)>> BDC"}, false},
        {"after a lone angle bracket and braces", {"> {endstream}"}, true},
        {"after a stray parenthesis", {"a)endstream"}, true},
        {"after a hex string over lines", {"<41 42\n\t43>endstream"}, true},
        {"after a name with a hex escape", {"/end#73tream endstream"}, true},
        {"in a name with a hex escape", {"/end#73tream gs"}, false},
        {"a word glued to it", {"[(a)]TJendstream"}, false},
        {"after a NUL", {std::string("Q\0endstream", 11)}, true},
        {"a word of other bytes before it",
         {"\xe9"
          "endstream"},
         false},
        {"in an image's data, after a number", {"1 " + image}, false},
        {"split after a number", {"BT 12 en", "dstream"}, true},
        {"split, a comment between", {"q end", "%\nstream"}, false},
        {"split, its end a word of the next", {"q endst", "reams"}, false},
        {"nothing", {}, false},
        {"empty streams", {"", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t piece : {size_t(0), size_t(1), size_t(2), size_t(5)}) {
            SCOPED_TRACE(piece);
            ContentEndstreamScan scans[] = {ContentEndstreamScan(ContentEndstreamScan::Lexing::kBytes),
                                            ContentEndstreamScan(ContentEndstreamScan::Lexing::kTokens)};
            for (ContentEndstreamScan& scan : scans) {
                SCOPED_TRACE(&scan == scans ? "bytes" : "tokens");
                ScanContent(scan, c.streams, piece);
                EXPECT_EQ(scan.Found(), c.found);
            }
            EXPECT_EQ(scans[0].Neutral(), scans[1].Neutral());
        }
    }
}

// Text shown with no text object open, which PDFBox passes over and the
// others draw: a show met while no BT is open, streams joined as one
// content keeping one open; read alike by the byte scan and the tokenizer,
// whole and in pieces.
TEST(PdfTokenizer, ContentScanNotesTextShownOutsideATextObject) {
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        bool shown;
    };
    const Case cases[] = {
        {"inside", {"BT /F1 9 Tf (a) Tj ET"}, false},
        {"after ET", {"BT ET (a) Tj"}, true},
        {"no BT, by '", {"(a) '"}, true},
        {"no BT, by \"", {"1 2 (a) \""}, true},
        {"no BT, by TJ", {"[(a) 9 (b)] TJ"}, true},
        {"glued to delimiters", {"BT(a)Tj ET[(b)]TJ"}, true},
        {"open across streams", {"BT /F1 9 Tf", "(a) Tj ET"}, false},
        {"closed in the first stream", {"BT ET", "(a) Tj"}, true},
        {"BT in a string", {"(BT) Tj"}, true},
        {"BT in a comment", {"% BT\n(a) Tj"}, true},
        {"a word that only starts so", {"(a) Tjx BTx (b) TJx"}, false},
        {"after an inline image", {"BI /W 1 /H 1 /CS /G /BPC 8 ID x\nEI Q (a) Tj"}, true},
        {"an inline image inside", {"BT BI /W 1 /H 1 /CS /G /BPC 8 ID x\nEI Q (a) Tj ET"}, false},
        // Past an image readers end apart (its filter leaves its end to a
        // search for EI), the rest read as bytes: open there only by a BT
        // every reading past the last EI meets, or held open throughout.
        {"after an image ended apart", {"BI /W 1 /H 1 /F /AHx ID 00> EI Q (a) Tj"}, true},
        {"after an image ended apart, by '", {"BI /W 1 /H 1 /F /AHx ID 00> EI Q (a) '"}, true},
        {"after an image ended apart, in a BT after it", {"BI /W 1 /H 1 /F /AHx ID 00> EI Q BT (a) Tj ET"}, false},
        {"after an image ended apart, in a BT in the next stream",
         {"BI /W 1 /H 1 /F /AHx ID 00> EI Q\n", "BT (a) Tj ET"},
         false},
        // Joined with nothing between, "QBT" is one word.
        {"after an image ended apart, a BT glued to the stream before",
         {"BI /W 1 /H 1 /F /AHx ID 00> EI Q", "BT (a) Tj ET"},
         true},
        {"after an image ended apart, BT in a string", {"BI /W 1 /H 1 /F /AHx ID 00> EI Q (BT) Tj"}, true},
        {"after an image ended apart, BT before another EI", {"BI /W 1 /H 1 /F /AHx ID 00> EI BT EI (a) Tj"}, true},
        {"an image ended apart inside", {"BT BI /W 1 /H 1 /F /AHx ID 00> EI Q (a) Tj ET"}, false},
        // Before the first EI of data no size ends, every reader reads data.
        {"the data of an image ended apart holding shows",
         {std::string("BI /W 1 /H 1 /CS /G /BPC 8 /F /Fl ID x\0'\0\"\0Tj TJ\nEI Q BT (a) Tj ET", 66)},
         false},
        {"a show after the first EI of an image ended apart",
         {"BI /W 1 /H 1 /CS /G /BPC 8 /F /Fl ID x\nEI ' EI Q BT (a) Tj ET"},
         true},
        {"an image ended apart inside, ET after it", {"BT BI /W 1 /H 1 /F /AHx ID 00> EI ET (a) Tj"}, true},
        {"after an image ended apart, a word that only starts so", {"BI /W 1 /H 1 /F /AHx ID 00> EI Tjx"}, false},
        // PDFBox opens a text matrix for a Tm with numbers; not followed.
        {"after Tm alone", {"1 0 0 1 9 9 Tm (a) Tj"}, true},
        {"nothing shown", {"q 1 0 0 1 9 9 cm Q"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanEveryWay(c.streams, [&](const ContentEndstreamScan& scan) {
            EXPECT_FALSE(scan.Found());
            EXPECT_EQ(scan.ShownOutside(), c.shown);
        });
    }
}

// Text shown by operands of another shape than the show's own, which
// poppler takes from the last, mupdf as its last string or array and
// PDFBox from the first: only arrays and dictionaries hide what they hold;
// operands go on across streams joined as one content; read alike by the
// byte scan and the tokenizer, whole and in pieces.
TEST(PdfTokenizer, ContentScanNotesShowsReadersTakeApart) {
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        bool apart;
    };
    const Case cases[] = {
        {"each show's own", {"BT (a) Tj <61> Tj [(a) -9 <62> [] << /K /N >>] TJ (a) ' 1 -2.5 (a) \" ET"}, false},
        {"a name before", {"BT /X (a) Tj ET"}, true},
        {"a number after", {"BT (a) 0 Tj ET"}, true},
        {"two strings by '", {"BT (a) (b) ' ET"}, true},
        {"a hex string after a string", {"BT (a) <62> Tj ET"}, true},
        {"two arrays", {"BT [(a)] [(b)] TJ ET"}, true},
        {"a string by TJ", {"BT (a) TJ ET"}, true},
        {"a dictionary by TJ", {"BT << /A [(a)] >> TJ ET"}, true},
        {"an array by Tj", {"BT [(a)] Tj ET"}, true},
        {"three numbers by \"", {"BT 0 0 0 (a) \" ET"}, true},
        {"one number by \"", {"BT 0 (a) \" ET"}, true},
        {"none", {"BT Tj ET"}, true},
        {"true before", {"BT true (a) Tj ET"}, true},
        {"a stray parenthesis before", {"BT ) (a) Tj ET"}, true},
        {"a reference before", {"BT 1 0 R (a) Tj ET"}, false},
        {"glued to delimiters", {"BT/X(a)Tj ET"}, true},
        {"operands across streams", {"BT (a)", "Tj ET"}, false},
        {"operands apart across streams", {"BT /X", "(a) Tj ET"}, true},
        {"operands ended by another operator", {"BT /X 9 Tf (a) Tj ET"}, false},
        {"after an inline image", {"BT BI /W 1 /H 1 /CS /G /BPC 8 ID x\nEI (a) Tj ET"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanEveryWay(c.streams, [&](const ContentEndstreamScan& scan) {
            EXPECT_FALSE(scan.Found());
            EXPECT_EQ(scan.ShownApart(), c.apart);
        });
    }
}

// Text shown before any Tf selects a font, which PDFBox draws in a default
// font and the others do not draw: q ... Q restores the font as it stood,
// streams joined as one content keep it; read alike by the byte scan and
// the tokenizer, whole and in pieces. The same state where a Do draws a
// form, which takes the font of what draws it.
TEST(PdfTokenizer, ContentScanNotesTextShownWithNoFontSelected) {
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        bool unset;
        // The XObjects drawn while no font stands selected.
        std::vector<std::string> drawnUnset = {};
    };
    const Case cases[] = {
        {"selected first", {"BT /F1 9 Tf (a) Tj ET"}, false},
        {"none selected", {"BT 1 0 0 1 9 9 Tm (a) Tj ET"}, true},
        {"by TJ", {"BT [(a)] TJ ET"}, true},
        {"by '", {"BT (a) ' ET"}, true},
        {"by \"", {"BT 1 2 (a) \" ET"}, true},
        {"selected after the show", {"BT (a) Tj /F1 9 Tf ET"}, true},
        {"selected outside the text object", {"/F1 9 Tf BT (a) Tj ET"}, false},
        {"selected in the stream before", {"BT /F1 9 Tf ET", "BT (a) Tj ET"}, false},
        {"restored unset", {"q BT /F1 9 Tf ET Q BT (a) Tj ET"}, true},
        {"restored unset across streams", {"q /F1 9 Tf", "Q BT (a) Tj ET"}, true},
        {"selected before the save", {"/F1 9 Tf q /F2 9 Tf Q BT (a) Tj ET"}, false},
        {"selected inside the save", {"q /F1 9 Tf BT (a) Tj ET Q"}, false},
        {"a restore with no save", {"/F1 9 Tf Q Q BT (a) Tj ET"}, false},
        {"Tf in a string", {"BT (/F1 9 Tf) Tj ET"}, true},
        {"Tf in a comment", {"% /F1 9 Tf\nBT (a) Tj ET"}, true},
        // Readers take such a Tf apart: taken for selecting none.
        {"a Tf without operands", {"Tf BT (a) Tj ET"}, true},
        {"a Tf with a name alone", {"/F1 Tf BT (a) Tj ET"}, true},
        {"nothing shown", {"q 1 0 0 1 9 9 cm Q"}, false},
        {"a form drawn with none selected", {"q /Fm1 Do Q /Fm1 Do"}, false, {"Fm1"}},
        {"a form drawn after a Tf", {"/F1 9 Tf /Fm1 Do"}, false},
        {"a form drawn after a Tf in the stream before", {"/F1 9 Tf", "/Fm1 Do"}, false},
        {"a form drawn after a restore unset", {"/Fm1 Do q /F1 9 Tf /Fm2 Do Q /Fm3 Do"}, false, {"Fm1", "Fm3"}},
        {"a Tf after the Do", {"/Fm1 Do /F1 9 Tf /Fm2 Do"}, false, {"Fm1"}},
        {"a Do in a string", {"(/Fm1 Do) pop"}, false},
        // Past an image readers end apart, the rest read as bytes: the font
        // as it stood at the image, unless a Q there may restore it away.
        {"after an image ended apart, none selected", {"BT BI /W 1 /H 1 /F /AHx ID 00> EI (a) Tj ET"}, true},
        {"after an image ended apart, one selected before",
         {"/F1 9 Tf BT BI /W 1 /H 1 /F /AHx ID 00> EI (a) '"},
         false},
        {"after an image ended apart, past a restore of the font",
         {"q /F1 9 Tf BT BI /W 1 /H 1 /F /AHx ID 00> EI ET Q BT (a) Tj ET"},
         true},
        {"after an image ended apart, past a restore of a later save",
         {"q /F1 9 Tf q BI /W 1 /H 1 /F /AHx ID 00> EI Q BT (a) Tj ET"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanEveryWay(c.streams, [&](const ContentEndstreamScan& scan) {
            EXPECT_FALSE(scan.Found());
            EXPECT_EQ(scan.ShownUnset(), c.unset);
            std::vector<std::string> drawnUnset;
            for (const std::string& name : scan.Names())
                if (name[0] == ContentEndstreamScan::kUnsetDrawn) drawnUnset.push_back(name.substr(1));
            EXPECT_EQ(drawnUnset, c.drawnUnset);
        });
    }
}

// A stream's saves and font taken up where a content goes on with it read
// before from its start: as if read there.
TEST(PdfTokenizer, ContentScanGoesOnFromAStreamReadBefore) {
    struct Case {
        const char* name;
        std::string before, stream, after;
    };
    const Case cases[] = {
        {"a font selected before stands", "/F1 9 Tf", "q Q", "BT (a) Tj ET"},
        {"the stream selects one", "", "/F1 9 Tf", "BT (a) Tj ET"},
        {"it selects one inside a save", "q", "/F1 9 Tf", "Q BT (a) Tj ET"},
        {"it leaves a save open", "", "q /F1 9 Tf", "Q BT (a) Tj ET"},
        {"one selected before a save it leaves open", "/F1 9 Tf", "q", "Q BT (a) Tj ET"},
        {"none selected", "q", "BT ET", "Q BT (a) Tj ET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentEndstreamScan whole;
        ScanContent(whole, {c.before, c.stream, c.after}, 0);
        ContentEndstreamScan alone;
        ScanContent(alone, {c.stream}, 0);
        ASSERT_FALSE(alone.RestoredPast());
        ContentEndstreamScan taken;
        ScanContent(taken, {c.before}, 0);
        taken.Continue(alone.Depth(), alone.FontDepth());
        ScanContent(taken, {c.after}, 0);
        EXPECT_EQ(taken.ShownUnset(), whole.ShownUnset());
        EXPECT_EQ(taken.Depth(), whole.Depth());
        EXPECT_EQ(taken.FontSelected(), whole.FontSelected());
    }
}

// The fonts a content selects: the name before the number before each Tf,
// read alike by the byte scan and the tokenizer, in pieces of any size; an
// empty name for a Tf whose operands are not a name and a number.
TEST(PdfTokenizer, ContentScanNamesTheFontsOfTf) {
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        std::vector<std::string> fonts;
        // The other resources named, as Names gives them.
        std::vector<std::string> drawn = {};
    };
    const std::string image = "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI Q\n/F2 8 Tf";
    std::string many;
    for (int i = 0; i < 100; ++i) many += i % 2 == 0 ? "/Im1 Do " : "/GS1 gs ";
    const Case cases[] = {
        {"one font", {"BT /F1 12 Tf (a) Tj ET"}, {"F1"}},
        {"each font once, as first met", {"/F2 9.5 Tf /F1 3 Tf /F2 -1 Tf"}, {"F2", "F1"}},
        {"a name with a hex escape", {"/F#39 12 Tf"}, {"F9"}},
        {"a comment between its operands", {"/F1 % size\n12 Tf"}, {"F1"}},
        {"its operands split between streams", {"BT /F1", " 12 Tf"}, {"F1"}},
        {"after an inline image", {image}, {"F2"}, {"DG"}},
        {"in a string", {"BT (/F1 12 Tf) Tj ET"}, {}},
        {"in a comment", {"% /F1 12 Tf\nq Q"}, {}},
        {"another operator between", {"/F1 12 w Tf"}, {""}},
        {"a name alone", {"/F1 Tf"}, {""}},
        {"a number too many", {"/F1 12 12 Tf"}, {""}},
        {"the number first", {"12 /F1 Tf"}, {""}},
        {"the name in an array", {"[/F1] 12 Tf"}, {""}},
        {"the name a string", {"(F1) 12 Tf"}, {""}},
        {"the name of another operator", {"/GS1 gs 12 Tf"}, {""}, {"GGS1"}},
        // PDFBox takes the first name, poppler and mupdf the last.
        {"a name too many", {"/F0 /F1 12 Tf"}, {""}},
        {"an XObject and a graphics state, each once", {"/GS1 gs q /Im1 Do Q /Im1 Do"}, {}, {"GGS1", "XIm1"}},
        // Joined by some lexers, ended at the stream's end by others.
        {"a name split between streams", {"q /Im", "1 Do Q"}, {}, {"X"}},
        {"its operand and operator in two streams", {"q /Im1", " Do Q"}, {}, {"XIm1"}},
        {"a Do in a string", {"(/Im1 Do) Tj"}, {}, {}},
        {"a Do after an inline image", {"BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI Q\n/Im2 Do"}, {}, {"DG", "XIm2"}},
        {"a Do without its name", {"q Do Q"}, {}, {"X"}},
        {"a gs after a number", {"1 /GS1 gs"}, {}, {"G"}},
        {"a Do with two names", {"/Im0 /Im1 Do"}, {}, {"X"}},
        {"a hundred Do and gs", {many}, {}, {"XIm1", "GGS1", ContentEndstreamScan::kManyNamed}},
        // Optional content and other marked content by a name of the
        // resources' /Properties: the second of its two names.
        // A DP's of a kind of its own: no reader hides anything by it.
        {"marked content by a name", {"/OC /MC0 BDC q Q EMC /Span /MC1 DP"}, {}, {"MMC0", "dMC1"}},
        // Under another tag than /OC (even one that starts so), what a
        // BDC names hides content for some readers only: of a kind of its
        // own.
        {"marked content under other tags",
         {"/Span /MC0 BDC EMC /OCX /MC1 BDC EMC /OC /MC1 BDC"},
         {},
         {"mMC0", "mMC1", "MMC1"}},
        // PDFBox looks the tag up where no second name stands; mupdf
        // weighs a dictionary under /OC itself.
        {"marked content by a dictionary",
         {"/P << /MCID 0 >> BDC EMC /OC << /OCGs /MC0 >> BDC"},
         {},
         {"bP", "bOC", "M"}},
        {"marked content by a tag alone", {"/P BMC EMC /OC BDC /P 5 BMC"}, {}, {"bP", "bOC"}},
        {"marked content by a tag among names", {"/A /B BMC 5 /C BMC"}, {}, {"b"}},
        {"marked content under /OC by a number", {"/OC 5 BDC"}, {}, {"bOC"}},
        // poppler takes the last two names (the first of them the tag),
        // mupdf and PDFBox the last.
        {"marked content by three names", {"/OC /MC0 /MC1 BDC"}, {}, {"M"}},
        // A name among other operands: poppler skips the operator where
        // the last two are not two names, mupdf and PDFBox look it up.
        {"marked content by a name a number follows", {"/OC /MC0 5 BDC"}, {}, {"M"}},
        {"marked content by a name a number goes before", {"/OC 5 /MC0 DP"}, {}, {"d"}},
        {"marked content by a name after a dictionary", {"/OC << /A << /B 1 >> >> /MC0 BDC"}, {}, {"M"}},
        {"marked content by a name after an array", {"/OC [/A] /MC0 BDC"}, {}, {"M"}},
        {"marked content by a name after a string", {"/OC (a) /MC0 BDC"}, {}, {"M"}},
        {"marked content by a name after a lone bracket", {"/OC > /MC0 BDC"}, {}, {"M"}},
        // Names inside a dictionary are no operands of their own.
        {"marked content by a dictionary holding names",
         {"/Artifact << /Type /Pagination /A [/B << /C /D >>] >> BDC EMC"},
         {},
         {"bArtifact"}},
        {"a shading painted", {"/Sh1 sh"}, {}, {"SSh1"}},
        {"a shading after a number", {"1 /Sh1 sh"}, {}, {"S"}},
        // A device space or a pattern's by its own name: of a kind of its
        // own, which some readers look up and others do not.
        {"colour spaces selected",
         {"/CS0 cs /DeviceRGB CS /Pattern cs /CS1 CS /DeviceGray cs /DeviceCMYK CS"},
         {},
         {"CCS0", "DDeviceRGB", "DPattern", "CCS1", "DDeviceGray", "DDeviceCMYK"}},
        // A device's colour set by its operator: PDFBox looks its space's
        // name up.
        {"device colours set",
         {"0 g 1 G 0 0 0 rg 0 0 0 RG 0 0 0 1 k 0 0 0 1 K 0 g 1 0 0 rg"},
         {},
         {"DDeviceGray", "DDeviceRGB", "DDeviceCMYK"}},
        {"device colour words that set none", {"(0 g) Tj /rg /k [/K] pop % 0 g\ngs0 kk"}, {}, {}},
        // An inline image's space by a device's name, long or short.
        {"inline images by a device's name",
         {"BI /W 1 /H 1 /BPC 8 /CS /RGB ID \x01\x02\x03 EI Q BI /W 1 /H 1 /BPC 8 /ColorSpace /DeviceGray ID \x01 EI "
          "Q"},
         {},
         {"DRGB", "DDeviceGray"}},
        {"a colour space by two names", {"/CS0 /CS1 cs"}, {}, {"C"}},
        // A pattern by the name that ends the operands, after the
        // components of an uncoloured one; components alone name none.
        {"patterns selected", {"/P0 scn 0.5 1 /P1 SCN 1 0 0 scn 0.2 SCN"}, {}, {"PP0", "PP1"}},
        {"a pattern by two names", {"/P0 /P1 scn"}, {}, {"P"}},
        {"a pattern before a number", {"/P0 0.5 SCN"}, {}, {"P"}},
        // A stray closing parenthesis is an operand, whichever way it is
        // lexed: the name before it is not the only one.
        {"a stray parenthesis before the operator", {"/P0) scn /OC /MC0 ) BDC"}, {}, {"P", "M"}},
        // A reference's R is a word no reader knows as an operator: the
        // names after it are the only ones, those before it none.
        {"a reference before the name", {"1 0 R /F1 9 Tf 2 0 R /Im1 Do"}, {"F1"}, {"XIm1"}},
        {"a reference between the name and the operator", {"/Im1 2 0 R Do"}, {}, {"X"}},
        {"a hundred Do and gs over two streams",
         {many.substr(0, 400), many.substr(400)},
         {},
         {"XIm1", "GGS1", ContentEndstreamScan::kManyNamed}},
        // Past an image readers end apart, read as bytes: no name known.
        {"a Do after an image ended apart", {"BI /W 1 /H 1 /F /AHx ID 00> EI Q /Im2 Do"}, {}, {"X"}},
        // Before the first EI of data no size ends, every reader reads data.
        {"the words of the data of an image ended apart",
         {std::string("BI /W 1 /H 1 /CS /G /BPC 8 /F /Fl ID x\0Do gs\0shTf\0CS\nEI Q", 57)},
         {},
         {"DG"}},
        {"a gs after an image ended apart", {"BI /W 1 /H 1 /F /AHx ID 00> EI Q /GS2 gs"}, {}, {"G"}},
        {"a Do split over streams after an image ended apart",
         {"BI /W 1 /H 1 /F /AHx ID 00> EI Q /Im2 D", "o"},
         {},
         {"X"}},
        {"a shading, a colour space, a pattern and marked content after an image ended apart",
         {"BI /W 1 /H 1 /F /AHx ID 00> EI Q /Sh1 sh /CS0 cs /P0 scn /OC /MC0 BDC"},
         {},
         {"S", "C", "P", "M"}},
        // Past it, a device's colour set, and an inline image whose space
        // is not known: any device's name.
        {"device colours after an image ended apart",
         {"BI /W 1 /H 1 /F /AHx ID 00> EI Q 0 g 1 0 0 rg"},
         {},
         {"DDeviceGray", "DDeviceRGB"}},
        {"an inline image after an image ended apart",
         {"BI /W 1 /H 1 /F /AHx ID 00> EI Q BI /W 1 /H 1 /BPC 8 /ColorSpace /RGB ID \x01\x02\x03 EI"},
         {},
         {"D"}},
        {"marked content by a tag after an image ended apart", {"BI /W 1 /H 1 /F /AHx ID 00> EI Q /Tx BMC"}, {}, {"b"}},
        {"a Do before an image ended apart", {"/Im2 Do BI /W 1 /H 1 /F /AHx ID 00> EI Q"}, {}, {"XIm2"}},
        {"a word that only starts so after an image ended apart",
         {"BI /W 1 /H 1 /F /AHx ID 00> EI Q /Im2 Dox gsx"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanEveryWay(c.streams, [&](const ContentEndstreamScan& scan) {
            EXPECT_EQ(scan.Fonts(), c.fonts);
            std::vector<std::string> drawn;
            for (const std::string& name : scan.Names())
                if (name[0] != 'F' && name[0] != ContentEndstreamScan::kUnsetDrawn) drawn.push_back(name);
            EXPECT_EQ(drawn, c.drawn);
        });
    }
}

// The last place of some bytes, found as rfind finds it.
TEST(PdfTokenizer, LastBytesIsRfind) {
    const std::pair<std::string, std::string> cases[] = {
        {"%%EOF\n%%EOF", "%%EOF"}, {"aaaa", "aa"},  {"abc", "abcd"}, {"abc", ""}, {"", ""},
        {"xabc", "abc"},           {"abcx", "abc"}, {"ab", "b"},     {"ba", "b"}, {"aXbXc", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        EXPECT_EQ(PDFTokenizer::LastBytes(c.first, c.second), std::string_view(c.first).rfind(c.second));
    }
}
