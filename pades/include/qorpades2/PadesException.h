// The PAdES engine's exception and its message table in three languages.
#pragma once

#include <cstdint>
#include <map>

#include "qorstd/QORException.h"
#include "qorstd/QORString.h"

namespace QORPades2Lib {

struct Language {
    // Index of a text within a table row. Values above English read as English.
    enum LangID { Czech = 0, Slovak = 1, English = 2 };
};

// The engine's error numbers. Hosts keep status codes built from them, so a
// number never changes once published; each is written here only.
enum PadesError : int32_t {
    kNoError = 0,
    kInvalidParameter = 100,
    kSignError = 101,
    kNotEnoughSpaceForSignature = 102,
    kNoSignatureFound = 103,
    kSignatureTypeNotSupported = 104,
    kNotImplemented = 105,
    kSignatureAlreadyTimeStamped = 106,
    kInvalidSignature = 107,
    kFailedToLoadFile = 122,
    kBase64EncodingError = 123,
    kBase64DecodingError = 124,
    kSignatureNotVerified = 126,
    kWholeRevisionNotCovered = 128,
    kWholeDocumentNotCovered = 129,
    kInitializationFailed = 130,
    kDeinitializationFailed = 131,
    kNoMessagePresent = 132,
    kNoSignatureDictionary = 133,
    kIncorrectSubFilter = 134,
    kNoSignedCades = 135,
    kNoSignatureInfo = 136,
    kUnableToCreateValidationProcess = 137,
    kUnsupportedValidationProcess = 138,
    kPoeNotFound = 139,
    kOperationNotSupported = 140,
    kNotPossibleInCurrentState = 141,
};

// One row of a message table: the code and its Czech, Slovak and English texts.
struct ResourceString {
    int32_t code;
    const wchar_t* texts[3];
};

// The engine's message table by code; the texts are program constants and
// are not copied.
class PadesResource {
public:
    PadesResource(const ResourceString* rows, unsigned count, const wchar_t* const (&fallback)[3]);

    // The text of code in lang; a code without a row gives the fallback's text.
    qorstd::QORStringW GetString(int code, Language::LangID lang) const;

    static const PadesResource& GetErrorMessages();

private:
    std::map<int, const wchar_t* const*> m_rows;
    const wchar_t* const* m_fallback;
};

class PadesException : public qorstd::QORException {
public:
    PadesException(int code, const wchar_t* text) : QORException(code, text) {}

    // English text of the code.
    qorstd::QORStringW GetErrorDescription() const override;
    qorstd::QORStringW GetErrorDescription(Language::LangID lang) const;
    qorstd::QORException* Clone() const override { return new PadesException(*this); }
    [[noreturn]] void ReThrow() const override { throw PadesException(*this); }
    qorstd::ExceptionFamily GetFamily() const override { return qorstd::ExceptionFamily::Pades; }

    [[noreturn]] static void Throw(int code, const wchar_t* text) { throw PadesException(code, text); }
};

}  // namespace QORPades2Lib
