// The standard security handler: RC4 and AES-128 (CBC) encryption of the
// strings and streams of a document protected by a password, revisions 2 to 4.
#pragma once

#include "PDFSecurityHandler.h"
#include "qorstd/QORString.h"

namespace QORPDFCoreLib {

class PDFStandardEncryptionDictionary;

class PDFStandardSecurityHandler : public PDFSecurityHandler {
public:
    enum Mode { Encrypt = 0, Decrypt = 1 };
    enum { MethodRC4 = 0, MethodAES = 1 };
    // Bits of /P (bit n of the format is 1 << (n - 1)).
    enum : unsigned int {
        PermissionModifyAnnotations = 1u << 5,  // bit 6: annotations and form fields
        PermissionFillForms = 1u << 8           // bit 9: filling in existing form fields
    };

    // The password padding: the empty password turns into exactly these bytes.
    static const unsigned char m_paddingString[32];

    // dict belongs to the document's object tree and must outlive the handler.
    PDFStandardSecurityHandler(int revision, PDFStandardEncryptionDictionary* dict);
    ~PDFStandardSecurityHandler() override;
    PDFStandardSecurityHandler(const PDFStandardSecurityHandler&) = delete;
    PDFStandardSecurityHandler& operator=(const PDFStandardSecurityHandler&) = delete;

    qorstd::QORArray<unsigned char> DecryptObject(PDFObj* obj) override;
    qorstd::QORArray<unsigned char> EncryptObject(PDFObj* obj) override;
    qorstd::QORArray<unsigned char> DecryptData(PDFObj* obj, const qorstd::QORArray<unsigned char>& data) override;
    qorstd::QORArray<unsigned char> EncryptData(PDFObj* obj, const qorstd::QORArray<unsigned char>& data) override;
    void ComputeEncryptionKey(qorstd::QORArray<unsigned char> password) override;
    qorstd::QORArray<unsigned char> ComputeUserPasswordValue(const qorstd::QORArray<unsigned char>& password) override;
    bool AuthenticateUserPassword(const qorstd::QORArray<unsigned char>& password) override;

    // The stored bytes of a stream or a string.
    qorstd::QORArray<unsigned char> GetObjectData(PDFObj* obj);
    // The first element of the last trailer's /ID, in whichever string form.
    qorstd::QORArray<unsigned char> GetFileIdentifier();
    qorstd::QORStringW GetCryptFilter(PDFObj* obj);
    int GetEncryptionMethodFromCFM(const qorstd::QORStringW& cfm);
    qorstd::QORArray<unsigned char> ProcessObject(PDFObj* obj, const qorstd::QORArray<unsigned char>& data, Mode mode);
    qorstd::QORArray<unsigned char> ComputeUserPasswordValueRev2(const qorstd::QORArray<unsigned char>& password);
    qorstd::QORArray<unsigned char> ComputeUserPasswordValueRev3(const qorstd::QORArray<unsigned char>& password);

    int GetRevision() const { return m_revision; }
    PDFStandardEncryptionDictionary* GetEncryptionDictionary() const { return m_encryptDict; }
    // /P as its 32 bits.
    unsigned int GetPermissions();

protected:
    // Bytes the handler passes through unchanged: the cross-reference
    // stream, the encryption dictionary's own strings and, with
    // /EncryptMetadata false, the metadata stream.
    bool IsStoredInClear(PDFObj* obj, PDFObj* owner);
    // /Length in bytes when present (1 to 16); false when absent.
    bool KeyLengthFromDictionary(int& bytes);

    int m_revision;
    PDFStandardEncryptionDictionary* m_encryptDict;
    qorstd::QORArray<unsigned char> m_key;
};

// Revision 5 checks the user password against /U, but derives no key; the
// document loader never chooses it.
class PDFStandardSecurityHandlerRev5 : public PDFStandardSecurityHandler {
public:
    explicit PDFStandardSecurityHandlerRev5(PDFStandardEncryptionDictionary* dict);
    ~PDFStandardSecurityHandlerRev5() override;
    void ComputeEncryptionKey(qorstd::QORArray<unsigned char> password) override;
    bool AuthenticateUserPassword(const qorstd::QORArray<unsigned char>& password) override;

    // Bytes 40 to 47 and 32 to 39 of a 48-byte /U or /O value.
    qorstd::QORArray<unsigned char> GetKeySalt(const qorstd::QORArray<unsigned char>& value);
    qorstd::QORArray<unsigned char> GetValidationSalt(const qorstd::QORArray<unsigned char>& value);
};

}  // namespace QORPDFCoreLib
