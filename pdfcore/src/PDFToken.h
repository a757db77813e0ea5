// One lexical token of a PDF file, held by value.
#pragma once

#include <string>

#include "qorpdfcore/PDFReference.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFToken {
public:
    enum PDFTokenKind {
        COMMENT = 0,
        PDF_HEADER = 1,
        EOF_MARKER = 2,
        OBJ_BEGIN = 3,
        TRAILER = 4,
        STARTXREF = 5,
        GREATER_THAN = 9,
        ARRAY_BEGIN = 10,
        ARRAY_END = 11,
        BRACE_BEGIN = 12,
        BRACE_END = 13,
        HEX_STRING = 18,
        EOL = 19,
        LITERAL_STRING = 20,
        NAME = 21,
        OBJ_END = 22,
        BOOL_TRUE = 23,
        BOOL_FALSE = 24,
        NULL_OBJ = 25,
        KEYWORD = 26,
        STREAM_BEGIN = 27,
        STREAM_END = 28,
        XREF = 29,
        INTEGER = 30,
        REAL = 31,
        END_OF_INPUT = 32,
        STREAM_DATA = 33,
        DICT_BEGIN = 34,
        DICT_END = 35,
        REFERENCE = 36,
        XREF_FLAG = 37
    };

    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, const PDFReference& reference);
    // A real keeps the word it was read from as its label: a caller that
    // writes it again needs to know what readers made of it.
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, double real, int precision,
             const std::wstring& spelling = std::wstring());
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, int integer);
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, const std::wstring& label);
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, std::wstring&& label);
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
             const qorstd::QORArray<unsigned char>& buffer);
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
             qorstd::QORArray<unsigned char>&& buffer);
    // A string keeps, beside its bytes, its spelling in the file (one
    // character per byte, delimiters included) as its label: written again
    // unchanged, it reads as before for every reader.
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
             const qorstd::QORArray<unsigned char>& buffer, const std::wstring& spelling);
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
             qorstd::QORArray<unsigned char>&& buffer, std::wstring&& spelling);

    static PDFToken GetInstance(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
                                const PDFReference& reference) {
        return PDFToken(kind, byteOffset, byteSize, reference);
    }
    static PDFToken GetInstance(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, double real,
                                int precision) {
        return PDFToken(kind, byteOffset, byteSize, real, precision);
    }
    static PDFToken GetInstance(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, int integer) {
        return PDFToken(kind, byteOffset, byteSize, integer);
    }
    static PDFToken GetInstance(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
                                const std::wstring& label) {
        return PDFToken(kind, byteOffset, byteSize, label);
    }
    static PDFToken GetInstance(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
                                const qorstd::QORArray<unsigned char>& buffer) {
        return PDFToken(kind, byteOffset, byteSize, buffer);
    }

    PDFTokenKind GetKind() const { return m_kind; }
    bool IsOfKind(PDFTokenKind kind) const { return m_kind == kind; }
    // A header line or an end-of-file marker is a comment too where it
    // stands between the tokens of an object.
    bool IsComment() const { return m_kind == COMMENT || m_kind == PDF_HEADER || m_kind == EOF_MARKER; }
    unsigned int GetByteOffset() const { return m_byteOffset; }
    unsigned int GetByteSize() const { return m_byteSize; }
    int GetInteger() const { return m_integer; }
    double GetReal() const { return m_real; }
    int GetPrecision() const { return m_precision; }
    PDFReference GetReference() const { return m_reference; }
    const std::wstring& GetLabel() const { return m_label; }
    qorstd::QORArray<unsigned char> GetBuffer() const { return m_buffer; }
    // The buffer without a copy, for readers of large stream data.
    const qorstd::QORArray<unsigned char>& Buffer() const { return m_buffer; }
    // The buffer handed over, for a stream's data that would otherwise be
    // copied once more on its way into the stream.
    qorstd::QORArray<unsigned char> TakeBuffer() { return std::move(m_buffer); }

    // Made anew in place: what it held goes, but its label's room stays
    // for the next label written into it.
    void Reset() {
        m_kind = EOL;
        // The room of a name far longer than names are is not kept for
        // the ones after it.
        if (m_label.capacity() > kKeptLabelRoom)
            std::wstring().swap(m_label);
        else
            m_label.clear();
        if (m_buffer.GetCapacity() != 0) TakeBuffer();
        m_byteOffset = 0;
        m_byteSize = 0;
        m_integer = 0;
        m_real = 0.0;
        m_precision = 0;
        m_reference = PDFReference(0, 0);
        m_readTwoWays = false;
    }
    void SetKind(PDFTokenKind kind) { m_kind = kind; }
    std::wstring& Label() { return m_label; }

    void SetByteOffset(unsigned int offset) { m_byteOffset = offset; }
    void SetByteSize(unsigned int size) { m_byteSize = size; }
    void SetReference(const PDFReference& reference) { m_reference = reference; }
    void SetInteger(int integer) { m_integer = integer; }
    void SetReal(double real, int precision) {
        m_real = real;
        m_precision = precision;
    }
    // A name that readers' lexers read as different names (see
    // PDFTokenizer::ReadName): its label is the reading most of them share.
    // An integer written with a sign, and a reference made with one: some
    // readers' parsers pair no reference from it.
    bool IsReadTwoWays() const { return m_readTwoWays; }
    void SetReadTwoWays() { m_readTwoWays = true; }

private:
    static constexpr size_t kKeptLabelRoom = 256;
    PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize);

    PDFTokenKind m_kind;
    std::wstring m_label;
    qorstd::QORArray<unsigned char> m_buffer;
    unsigned int m_byteOffset;
    unsigned int m_byteSize;
    int m_integer;
    double m_real;
    int m_precision;
    PDFReference m_reference;
    bool m_readTwoWays = false;
};

}  // namespace QORPDFCoreLib
