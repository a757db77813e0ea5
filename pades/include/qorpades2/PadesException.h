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

    [[noreturn]] static void Throw(int code, const wchar_t* text) { throw PadesException(code, text); }
};

}  // namespace QORPades2Lib
