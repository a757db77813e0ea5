// The trailer dictionary after a classic cross-reference section.
#pragma once

#include <map>

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

// Keys are unique and iterate in the string's sort order, not in the order they were added or
// read. The map itself frees nothing; PDFTrailer's destructor deletes the values.
typedef std::map<QORStringW, PDFObj*> PDFTrailerMap;

// Owns the objects in its map and acts as their parent, so one object should not sit in two
// trailers at once.
class PDFTrailer : public PDFNonPrimitiveObj {
public:
    PDFTrailer(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFTrailer(const PDFTrailer& other);
    // Memberwise assignment would share the value pointers between two owners and lose the old
    // ones.
    PDFTrailer& operator=(const PDFTrailer&) = delete;
    using PDFNonPrimitiveObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFTrailer() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    void ClearDirty() override;
    void SetDoc(PDFDoc* doc) override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;
    bool ReplaceChildObj(PDFObj* oldChild, PDFObj* newChild) override;

    // A value replaced or removed is detached, not deleted: it is the caller's.
    void Add(const QORStringW& key, PDFObj* obj);
    void Remove(const QORStringW& key);
    // Same as Remove but without the isEditable() check, so it works on a locked trailer as well.
    void RemoveInternal(const QORStringW& key);
    void SetValue(const PDFTrailerMap& value);
    // Replaces the whole map without the isEditable() check; the trailer owns the new values
    // afterwards, and old ones not in the new map go back to the caller.
    void SetValueInternal(const PDFTrailerMap& value);
    // The map is a copy but the pointers are not: changing the map leaves the trailer alone,
    // changing an object does not. The pointers hold only while the trailer still owns them.
    PDFTrailerMap GetValue() const { return m_value; }

private:
    PDFTrailerMap m_value;
};

// startxref and the offset of the newest cross-reference data.
class PDFStartxref : public PDFObj {
public:
    PDFStartxref(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFStartxref() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    int GetValue() const { return m_value; }
    void SetValue(int value);
    // Sets the number without the isEditable() check that SetValue makes.
    void SetValueInternal(int value) { m_value = value; }

private:
    // Starts at 0 and is written as plain decimal text.
    int m_value;
};

// The end-of-file marker.
class PDFEOFFooter : public PDFObj {
public:
    PDFEOFFooter(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFEOFFooter() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    static PDFEOFFooter* ResolveEOFFooter(PDFObj* obj, PDFDoc* doc);
};

}  // namespace QORPDFCoreLib
