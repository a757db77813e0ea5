// External objects: a stream whose dictionary has /Type XObject and a
// /Subtype name. Forms and images derive from it.
#pragma once

#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

class PDFXObject : public PDFStreamContent {
public:
    // Sets /Type XObject and an empty /Subtype name.
    PDFXObject(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    // Copies entries and stream bytes; adds no default entry.
    PDFXObject(const PDFXObject& other);
    ~PDFXObject() override;
    using PDFStreamContent::VerifyDict;

    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    static PDFXObject* ResolveXObject(PDFObj* obj, PDFDoc* doc);

protected:
    // A name reached through references whose text is `expected`; a failure
    // while resolving counts as a refusal.
    bool IsNameWithValue(PDFObj* value, const wchar_t* expected);
};

}  // namespace QORPDFCoreLib
