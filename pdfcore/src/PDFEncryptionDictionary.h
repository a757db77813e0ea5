// The /Encrypt dictionary of a protected document: the entries every
// encryption dictionary shares, and those of the standard security handler.
#pragma once

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFDictionary.h"

namespace QORPDFCoreLib {

class PDFEncryptionDictionary : public PDFDictionary {
public:
    // The crypt filter names used when /StmF or /StrF is absent.
    static const QORStringW m_defaultStmF;
    static const QORStringW m_defaultStrF;

    PDFEncryptionDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFEncryptionDictionary(const PDFEncryptionDictionary& other);
    ~PDFEncryptionDictionary() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFDictionary::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    static PDFEncryptionDictionary* ResolveEncryptionDictionary(PDFObj* obj, PDFDoc* doc);

protected:
    Logger* m_logger;
};

class PDFStandardEncryptionDictionary : public PDFEncryptionDictionary {
public:
    PDFStandardEncryptionDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFStandardEncryptionDictionary(const PDFStandardEncryptionDictionary& other);
    ~PDFStandardEncryptionDictionary() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFEncryptionDictionary::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    // /Filter /Standard, /R 0, empty /O and /U, /P 0.
    void CreateMandatoryDictObj();

    // The entries, references followed with decryption asked for;
    // PDFException ERR_GENERAL "<key> entry not present" when absent.
    int GetR();
    int GetPValue();
    static bool IsUnsignedPermissions(PDFObj* value, PDFDoc* doc);
    qorstd::QORArray<unsigned char> GetOValue();
    qorstd::QORArray<unsigned char> GetUValue();

    static PDFStandardEncryptionDictionary* ResolveStandardEncryptionDictionary(PDFObj* obj, PDFDoc* doc);

private:
    [[noreturn]] void Missing(const wchar_t* text, const char* method) const;
};

}  // namespace QORPDFCoreLib
