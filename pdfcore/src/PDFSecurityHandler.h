// The security handler interface: decryption and encryption of the strings
// and streams of a protected document.
#pragma once

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFObj;
class PDFDictionary;

class PDFSecurityHandler {
public:
    virtual ~PDFSecurityHandler() {}
    virtual qorstd::QORArray<unsigned char> DecryptObject(PDFObj* obj) = 0;
    virtual qorstd::QORArray<unsigned char> EncryptObject(PDFObj* obj) = 0;
    virtual qorstd::QORArray<unsigned char> DecryptData(PDFObj* obj, const qorstd::QORArray<unsigned char>& data) = 0;
    virtual qorstd::QORArray<unsigned char> EncryptData(PDFObj* obj, const qorstd::QORArray<unsigned char>& data) = 0;
    virtual void ComputeEncryptionKey(qorstd::QORArray<unsigned char> password) = 0;
    virtual qorstd::QORArray<unsigned char> ComputeUserPasswordValue(
        const qorstd::QORArray<unsigned char>& password) = 0;
    virtual bool AuthenticateUserPassword(const qorstd::QORArray<unsigned char>& password) = 0;

    // The handler for an /Encrypt dictionary; the caller owns it. Only the
    // standard security handler of revisions 2 to 4 is known: anything else
    // is PDFException ERR_INVALID_ARGUMENT (class "PDFSecurityHandler", method "Load").
    static PDFSecurityHandler* Load(PDFDictionary* dict);
};

}  // namespace QORPDFCoreLib
