// One cross-reference section: entries by object number, written as a
// classic xref table or as the rows of a cross-reference stream.
#pragma once

#include <deque>
#include <map>
#include <utility>

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

class PDFArray;

struct XRefData {
    XRefData(unsigned int offset_ = 0, unsigned int generation_ = 0, bool isFree_ = false, bool isCompressed_ = false)
        : offset(offset_), generation(generation_), isFree(isFree_), isCompressed(isCompressed_) {}
    // in use: byte offset; free: next free object number; compressed: the
    // number of the object stream
    unsigned int offset;
    unsigned int generation;  // compressed: the index in the object stream
    bool isFree;
    // In an object stream: only a cross-reference stream can list it.
    bool isCompressed;
};

typedef std::map<unsigned int, XRefData> XRefDataMap;

class PDFXRefSection : public PDFObj {
public:
    PDFXRefSection(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFXRefSection() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    bool Exists(unsigned int objNum) const { return Value().find(objNum) != Value().end(); }
    void Add(unsigned int objNum, const XRefData& data);
    void AddInternal(unsigned int objNum, const XRefData& data);
    // A row read from a file: of rows that repeat a number the first counts,
    // as readers take it once FinishRows has run.
    void AddRow(unsigned int objNum, const XRefData& data) { m_read.emplace_back(objNum, data); }
    // Orders the rows read by number and keeps the first of each number.
    void FinishRows();
    // Whether the section read only with comments taken for white space
    // (after "xref", on a subsection line, between or after rows), which
    // some readers refuse; a comment before "trailer" they pass over.
    bool GetCommentsPassed() const { return m_commentsPassed; }
    void SetCommentsPassed(bool passed) { m_commentsPassed = passed; }
    // Whether a row or a subsection line was read in another form than the
    // plain one (a row of other than 20 bytes, an offset with a sign, more
    // or other white space between a subsection's numbers): some readers
    // rebuild the table there while others follow it.
    bool GetReadLeniently() const { return m_readLeniently; }
    void SetReadLeniently() { m_readLeniently = true; }
    // Whether the section's lines stood other than tightly one after the
    // other, each in its shortest plain form: "xref" not ending its line,
    // a blank line or white space before a line or before "trailer", a
    // subsection number of more than ten digits, more than one space after
    // its count, a row that takes the "\n" after " \r" (21 bytes). The
    // document reading follows these as the plain form; an update checked
    // byte for byte is held to the tight one.
    bool GetLooselyLaidOut() const { return m_looselyLaidOut; }
    void SetLooselyLaidOut() { m_looselyLaidOut = true; }
    // Whether a subsection from 1 opens with the row of a free list's head
    // (0000000000 65535 f), which some readers move to number 0 together
    // with every row after it.
    bool GetStartsAtOneFixedUp() const { return m_startsAtOneFixedUp; }
    void SetStartsAtOneFixedUp() { m_startsAtOneFixedUp = true; }
    // Whether rows named a number twice: FinishRows kept the first.
    bool GetNumberRepeated() const { return m_numberRepeated; }
    XRefDataMap GetValue() const { return Value(); }
    // The rows read from a file, ascending by number, in blocks: a section
    // of many rows is neither copied nor mapped to be read (a map node per
    // row would cost more than the file's own bytes), and the rows taken
    // give their memory back while the reader's records of them grow.
    typedef std::deque<std::pair<unsigned int, XRefData>> RowList;
    size_t RowCount() const { return m_read.size(); }
    // Takes the first row read that is left; false when none is. The rows
    // taken are gone from the section.
    bool TakeRow(std::pair<unsigned int, XRefData>& row) {
        if (m_read.empty()) return false;
        row = m_read.front();
        m_read.pop_front();
        return true;
    }
    // [first count ...] for every run of consecutive object numbers; the
    // caller owns the new array.
    PDFArray* GetIndexArray() const;
    // Rows of 9 bytes: type, offset, generation (widths 1 4 4); type 2 rows
    // for compressed entries.
    QORArray<unsigned char> EncodeXrefStm() const;

private:
    // The rows, those read from a file included.
    const XRefDataMap& Value() const;

    // Rows added; rows read, moved in here only when asked for as a map.
    mutable XRefDataMap m_value;
    mutable RowList m_read;
    bool m_commentsPassed = false;
    bool m_readLeniently = false;
    bool m_looselyLaidOut = false;
    bool m_numberRepeated = false;
    bool m_startsAtOneFixedUp = false;
};

}  // namespace QORPDFCoreLib
