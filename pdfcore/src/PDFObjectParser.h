// Turns the tokens of a PDF file into objects of the object model.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "PDFToken.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFParseLimits.h"

namespace QORPDFCoreLib {

// Object number, generation number and offset of an object header.
struct PDFObjectIdentifier {
    PDFObjectIdentifier() : objectNumber(0), generationNumber(0), byteOffset(0), generationOffset(0) {}
    unsigned int objectNumber;
    unsigned int generationNumber;
    unsigned int byteOffset;
    unsigned int generationOffset;  // where the generation's token starts
};

class PDFObjectParser {
public:
    // Arrays and dictionaries nested deeper than this are refused.
    enum { MaxNestingDepth = PDF_MAX_NESTING_DEPTH };

    // limits: the document's shared counters; without them the parser
    // counts on its own.
    PDFObjectParser(std::istream* input, PDFDoc* doc, PDFParseLimits* limits = nullptr);
    PDFObjectParser(const PDFObjectParser&) = delete;
    PDFObjectParser& operator=(const PDFObjectParser&) = delete;

    void CheckIs() const;
    // The next direct object; null at the end of the input. The caller owns it.
    PDFObj* ParseDirectObject();
    PDFObj* ParseDirectObjectFromCurrentPos();
    PDFObj* ParseDirectObject(unsigned int offset, bool restorePosition);
    // The indirect object here; null when no header stands here.
    PDFObj* ParseIndirectObject(bool decrypt);
    PDFObj* ParseIndirectObject(unsigned int offset, bool restorePosition, bool decrypt);
    bool TryParseObjectIdentifier(PDFObjectIdentifier& id);
    bool TryParseObjectIdentifier(unsigned int offset, PDFObjectIdentifier& id);
    bool IsObjNumCorrect(unsigned int offset, unsigned int objectNumber);
    // Streams read from now on keep no data: their extent is checked as
    // when it is read, and passed over.
    void SkipStreamData() { m_skipStreamData = true; }
    // Where "endstream" does not follow the data /Length names, the data
    // end at the first "endstream" after their start, as readers find it
    // (within /Length and a few kilobytes more).
    void FindEndstream(bool find) { m_findEndstream = find; }
    // Whether FindEndstream, looking for a stream's end, met an "endobj"
    // before the first "endstream": the read then fails.
    bool StreamEndPastEndobj() const { return m_streamEndPastEndobj; }
    // Whether a stream's data did not end at "endstream" where its /Length
    // says: none usable (left out, no integer, negative, past the input),
    // or, with FindEndstream, the keyword found elsewhere.
    bool StreamLengthMissed() const { return m_streamLengthMissed; }
    // How many dictionary keys read so far were given a second time, with
    // the same value or another: a dictionary that decides how a file is
    // read gives each key once.
    size_t KeysRepeated() const { return m_keysRepeated; }
    // Whether what was parsed so far was read from its bytes alone, the
    // same way leniently or not: no stream data met, no dictionary's class
    // chosen (which may follow references through the document), no hex
    // string begun.
    bool ReadBytesAlone() const { return !m_lookedFurther && m_tokenizer.HexStringsBegun() == 0; }
    // The tokenizer's lenient reading (a trailer's entries no one uses),
    // and where it was lenient.
    void SetLenient(bool lenient) { m_tokenizer.SetLenient(lenient); }
    const std::vector<unsigned int>& LenientTokens() const { return m_tokenizer.LenientTokens(); }
    size_t HexStringsEndedEarly() const { return m_tokenizer.HexStringsEndedEarly(); }
    size_t TwoWayNames() const { return m_tokenizer.TwoWayNames(); }
    // A classic section whose subsection lines name more rows than this in
    // all fails before their rows are read (a negative count too); without
    // it rows are read as long as the input holds them.
    void LimitRows(unsigned long long most) { m_mostRows = most; }
    // The last parse failed on a dictionary key that is not a name: readers
    // split there (PDFBox reads no document, poppler drops the dictionary,
    // mupdf reads on), where other failures read alike for them.
    bool FailedOnKey() const { return m_keyNotName; }
    // The object numbers named where a dictionary key should stand by a word
    // such as "0R" after a number, or by a number and R after a number this
    // tokenizer reads as a real: some reader reads a reference to each
    // there, another none, so readers split where such a number has an
    // object. A parse fails at the first, unless told to pass them over and
    // read on (the rest of the object then reads as the others read it).
    const std::vector<long long>& ReferencesEndedAsKeys() const { return m_namedByKey; }
    void PassReferencesEndedAsKeys() { m_passReferencesEnded = true; }
    // Where a class's rules fail on what they follow through the document
    // (an object that refers to itself while it loads, one that does not
    // parse), the class is passed over as if it had refused: the entries
    // read as written, as readers read them, who check no such rules.
    // Without it such a failure fails the parse.
    void PassClassesThatFail(bool pass = true) { m_passClassesThatFail = pass; }

    PDFObj* ParseArray(PDFToken& open);
    PDFObj* ParseDictionary(PDFToken& open);
    void NotAKey(const PDFObj* previous);
    PDFObj* ParseXRefSection(PDFToken& open);
    PDFObj* ParseStartxref(PDFToken& open);

private:
    // Seeks the stream and binds the tokenizer there; returns the position
    // to come back to.
    std::streamoff Bind(unsigned int offset);
    void Restore(std::streamoff position);
    // The header at `offset` when it stands in the plain form every lexer
    // reads alike (PDFTokenizer::PlainObjectHeader), read from the bytes of
    // an input held in memory without the tokenizer; `end`: past "obj".
    bool PlainIdentifierAt(unsigned int offset, PDFObjectIdentifier& id, unsigned int& end) const;
    // The object after a header read: its value, placed and numbered as `id` says.
    PDFObj* ParseIndirectBody(const PDFObjectIdentifier& id, bool decrypt);
    // The next token that is not a comment, left in place: a comment may
    // stand wherever white space may.
    // `passed`, when given, is set when a comment was passed over.
    const PDFToken& PeekPastComments(bool* passed = nullptr);
    // The next token on this line, a comment that ends the line passed
    // over: the line end that follows it, or what stands on the line.
    PDFToken NextOnLine(bool* passed);
    // A value inside an array or a dictionary, comments before it skipped.
    PDFObj* ParseValue();
    // Reads the data of a stream whose dictionary has just been read.
    void ReadStreamData(PDFObj* stream, unsigned int openOffset);
    // Up to `count` bytes of the input at `at`, the stream's place kept.
    std::string BytesAt(unsigned long long at, size_t count);

    PDFDoc* m_doc;
    std::istream* m_is;
    PDFTokenizer m_tokenizer;
    PDFParseLimits m_ownLimits;
    PDFParseLimits* m_limits;
    unsigned long long m_inputSize;
    bool m_skipStreamData = false;
    bool m_findEndstream = false;
    bool m_streamEndPastEndobj = false;
    bool m_streamLengthMissed = false;
    size_t m_keysRepeated = 0;
    bool m_lookedFurther = false;
    unsigned long long m_mostRows = 0;
    bool m_keyNotName = false;
    bool m_passReferencesEnded = false;
    bool m_passClassesThatFail = false;
    std::vector<long long> m_namedByKey;
};

}  // namespace QORPDFCoreLib
