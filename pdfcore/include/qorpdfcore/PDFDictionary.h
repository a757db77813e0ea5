// The dictionary object: a key-ordered map from a name (without its slash) to
// a child object that the dictionary owns. Base of every typed dictionary.
#pragma once

#include <initializer_list>
#include <map>
#include <vector>

#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFString.h"

namespace QORPDFCoreLib {

using qorstd::QORVector;

typedef std::map<QORStringW, PDFObj*> PDFDictMap;

class PDFDictionary : public PDFNonPrimitiveObj {
public:
    PDFDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFDictionary(const PDFDictionary& other);
    PDFDictionary& operator=(const PDFDictionary&) = delete;
    using PDFNonPrimitiveObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFDictionary() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    void ClearDirty() override;
    void SetDoc(PDFDoc* doc) override;
    void SetRevision(int revision) override;
    bool IsEqual(PDFObj* other) override;
    unsigned int CheckConsistency(int revision, unsigned int objectNumber, PDFObj* parent) override;
    void Decrypt() override;
    void SetParent(PDFNonPrimitiveObj* parent) override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;
    QORArray<unsigned char> Encode(unsigned long& offset, bool encrypt) override;
    bool ReplaceChildObj(PDFObj* oldChild, PDFObj* newChild) override;

    // The rules a typed dictionary refines.
    virtual bool IsEntryEncrypted(const QORStringW& key);
    virtual PDFObj* Remove(const QORStringW& key);
    virtual void Delete(const QORStringW& key);
    virtual bool VerifyDictEntry(const QORStringW& key, PDFObj* value);
    virtual bool VerifyDict(const PDFDictMap& entries);
    virtual bool VerifyDict(PDFDictionary* other);
    virtual bool VerifyIsEntryMandatory(const QORStringW& key);
    // Each of `keys` present and accepted by this class's rule. Every
    // dictionary the parser reads is offered to each typed class: asked
    // first, the keys a class needs turn a dictionary of another kind away
    // at a lookup, not after a pass over all of its entries.
    bool HasAcceptedKeys(const PDFDictMap& entries, std::initializer_list<const wchar_t*> keys);

    // The stored value (a reference is not followed), or null.
    PDFObj* GetDictEntry(const QORStringW& key) const;
    const PDFDictMap& GetDict() const { return m_dict; }
    bool CheckAllowedEntries(const QORVector<QORStringW>& allowed) const;
    bool Compare(PDFDictionary* other, QORVector<QORStringW>& onlyHere, QORVector<QORStringW>& differing,
                 QORVector<QORStringW>& onlyThere);

    void SetDictEntry(const QORStringW& key, PDFObj* obj, bool deleteOld);
    void SetDictEntryInternal(const QORStringW& key, PDFObj* obj, bool deleteOld);
    // Stores a new direct T made from the value.
    template <class T, class V>
    void SetDictEntry(const QORStringW& key, const V& value, bool deleteOld);
    template <class T>
    void SetDictEntryString(const QORStringW& key, const QORStringW& value, PDFString::StringType type, bool deleteOld);
    void SetDict(const PDFDictMap& entries, bool deleteOld);
    // The same, the entries taken over rather than copied.
    void SetDict(PDFDictMap&& entries, bool deleteOld);

    // Typed reads, references followed through the dictionary's document.
    double GetDictEntryNumber(const QORStringW& key, bool useDefault, double defaultValue);
    template <class T, class V>
    V GetDictEntryValue(const QORStringW& key);
    QORStringW GetDictEntryStringValue(const QORStringW& key, PDFString::StringType type);

    static PDFDictionary* ResolveDictionary(PDFObj* obj, PDFDoc* doc, bool decrypt);

protected:
    [[noreturn]] void Fail(const std::wstring& text, e_errCodes number, const char* method,
                           const PDFException* inner = nullptr) const;
    void CheckEditable(const char* method) const;

private:
    PDFDictMap m_dict;
};

// Free helper: a byte array holding the vector's bytes.
QORArray<unsigned char> ConvertByteVector(const std::vector<unsigned char>& bytes);

}  // namespace QORPDFCoreLib
