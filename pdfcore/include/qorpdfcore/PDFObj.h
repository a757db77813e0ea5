// Base of every PDF object the PDF core holds in memory.
#pragma once

#include <string>

#include "qorpdfcore/PDFCoreException.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

using qorstd::QORArray;

class PDFDoc;
class PDFToken;
class PDFNonPrimitiveObj;

// Hostile files nest arrays and dictionaries, and chain the loading of one
// object from inside another, without end; both stop here.
enum { PDF_MAX_NESTING_DEPTH = 256 };

class PDFObj {
public:
    enum PDFObjKind {
        PDF_OBJ = 0,
        PDF_ARRAY = 1,
        PDF_BOOLEAN = 2,
        PDF_UNUSED = 3,
        PDF_STRING = 4,
        PDF_INTEGER = 5,
        PDF_REAL = 6,
        PDF_DICTIONARY = 7,
        PDF_NAME = 8,
        PDF_STREAM = 9,
        PDF_NULL = 10,
        PDF_REFERENCE = 11,
        PDF_TRAILER = 12,
        PDF_XREF_SECTION = 13,
        PDF_STARTXREF = 14,
        PDF_EOF_FOOTER = 15
    };

    // A direct object.
    PDFObj(PDFObjKind kind, unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    // An indirect object.
    PDFObj(PDFObjKind kind, unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
           unsigned int generationNumber, bool inObjectStream, PDFToken* token);
    // Copies everything but the revision, so a copy is always editable.
    PDFObj(const PDFObj& other);
    PDFObj& operator=(const PDFObj& other);

    virtual void FillInstanceViaToken(PDFToken* token);
    virtual ~PDFObj();
    virtual QORStringW ToString(int depth, bool noIndent) const;
    virtual PDFObj* MakeCopy();
    virtual void ClearDirty();
    virtual void SetDoc(PDFDoc* doc);
    virtual void SetRevision(int revision);
    virtual bool IsEqual(PDFObj* other);
    virtual unsigned int CheckConsistency(int revision, unsigned int objectNumber, PDFObj* parent);
    virtual void Decrypt();
    virtual void SetParent(PDFNonPrimitiveObj* parent);
    virtual QORArray<unsigned char> Encode(unsigned long& offset);
    virtual QORArray<unsigned char> Encode(unsigned long& offset, bool encrypt);
    virtual QORArray<unsigned char> EncodeIndirect(unsigned long& offset, bool encrypt);

    PDFObjKind GetKind() const { return m_kind; }
    unsigned long GetByteOffset() const { return m_byteOffset; }
    unsigned long GetByteSize() const { return m_byteSize; }
    unsigned int GetObjectNumber() const { return m_objectNumber; }
    unsigned int GetGenerationNumber() const { return m_generationNumber; }
    bool GetIsDirect() const { return m_isDirect; }
    bool GetIsInObjectStream() const { return m_isInObjectStream; }
    int GetRevision() const { return m_revision; }
    PDFDoc* GetDoc() const { return m_doc; }
    PDFNonPrimitiveObj* GetParent() const { return m_parent; }
    bool GetDirty() const { return m_dirty; }
    // Why readers read this object itself two ways as the input spells it
    // (a key given twice with different values, a name their lexers read
    // differently, a token that is no value), or null. The parser marks it;
    // a document that reaches such an object is read two ways
    // (PDFDoc::IsAmbiguous).
    const wchar_t* GetReadTwoWays() const { return m_readTwoWays; }
    void SetReadTwoWays(const wchar_t* why) {
        if (m_readTwoWays == nullptr) m_readTwoWays = why;
    }

    // The edit rule: made in memory, or in the updates revision or later.
    bool isEditable() const;

    void SetIsInObjectStream(bool value);
    void SetDirty();
    void SetIsDirect(bool value);
    void SetGenerationNumber(unsigned int value);
    void SetObjectNumber(unsigned int value);
    void SetByteSize(unsigned long value);
    void SetByteOffset(unsigned long value);

    // Without the edit rule: for the parser and the library's own builders.
    void SetDirtyInternal();
    void SetByteSizeInternal(unsigned long value);
    void SetByteOffsetInternal(unsigned long value);

    // One byte per character: the low 8 bits of its code.
    static QORArray<unsigned char> WstringToByteArray(const QORStringW& text);
    static QORArray<unsigned char> WstringToByteArray(const std::wstring& text);

protected:
    void SetKind(PDFObjKind kind) { m_kind = kind; }
    // The tabs a text form starts with.
    static std::wstring Indent(int depth, bool noIndent);
    // Finishes an Encode: records offset (direct objects) and size and
    // advances the running offset by exactly the bytes produced.
    QORArray<unsigned char> EncodeText(const std::wstring& text, unsigned long& offset);
    void RecordEncoding(unsigned long start, unsigned long size, unsigned long& offset);
    void RequireEditable(const wchar_t* message) const;
    // Clears the flag of this object alone, without the edit rule.
    void ClearDirtyInternal() { m_dirty = false; }

private:
    PDFObjKind m_kind;
    unsigned long m_byteOffset;
    unsigned long m_byteSize;
    unsigned int m_objectNumber;
    unsigned int m_generationNumber;
    bool m_isDirect;
    bool m_isInObjectStream;
    int m_revision;
    PDFDoc* m_doc;
    bool m_dirty;
    PDFNonPrimitiveObj* m_parent;
    const wchar_t* m_readTwoWays = nullptr;
};

// Base of the containers: array, dictionary, trailer.
class PDFNonPrimitiveObj : public PDFObj {
public:
    using PDFObj::Encode;
    using PDFObj::PDFObj;

    void FillInstanceViaToken(PDFToken* token) override = 0;
    QORStringW ToString(int depth, bool noIndent) const override = 0;
    void SetDoc(PDFDoc* doc) override = 0;
    QORArray<unsigned char> Encode(unsigned long& offset) override = 0;
    // Puts newChild in every place of oldChild; true when anything changed.
    virtual bool ReplaceChildObj(PDFObj* oldChild, PDFObj* newChild) = 0;
};

}  // namespace QORPDFCoreLib
