/*
 * Turns the exception's stored error number into message text through the shared PadesResource
 * table, in English unless a language is given.
 */
#include "qorpades2/PadesException.h"

namespace QORPades2Lib {

qorstd::QORStringW PadesException::GetErrorDescription() const { return GetErrorDescription(Language::English); }

qorstd::QORStringW PadesException::GetErrorDescription(Language::LangID lang) const {
    return PadesResource::GetErrorMessages().GetString(m_errorNumber, lang);
}

}  // namespace QORPades2Lib
