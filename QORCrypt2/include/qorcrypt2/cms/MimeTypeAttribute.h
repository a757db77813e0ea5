// The signed attribute that states the media type of the signed content.
#pragma once

#include "qorcrypt2/cms/X509Attribute.h"

namespace QORCrypt2Lib {

// Holds a media type as wide text, decoded from an attribute's DER or its X509_ATTRIBUTE form; the
// static creator builds an attribute from text without needing an object.
class MimeTypeAttribute : public X509Attribute {
public:
    MimeTypeAttribute() {}
    explicit MimeTypeAttribute(const wchar_t* mimeType);
    // Virtual dispatch in a constructor stops at this class, so an override of Decode in a
    // subclass would not run here.
    explicit MimeTypeAttribute(X509_ATTRIBUTE* attribute) { Decode(attribute); }
    MimeTypeAttribute(const MimeTypeAttribute& other);
    MimeTypeAttribute& operator=(const MimeTypeAttribute& other);
    ~MimeTypeAttribute() override { Reset(); }

    void Reset() override;
    void Decode(const qorstd::QORArray<unsigned char>& der) override;
    bool IsSigned() const override { return true; }
    virtual void Decode(const X509_ATTRIBUTE* attribute);

    static X509_ATTRIBUTE* CreateMimeType(const wchar_t* mimeType);

    const qorstd::QORStringW& GetMimeType() const { return m_wszMimeType; }

private:
    qorstd::QORStringW m_wszMimeType;
};

}  // namespace QORCrypt2Lib
