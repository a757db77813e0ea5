#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

#include "PDFToken.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"

namespace QORPDFCoreLib {

// ---- PDFInteger

PDFInteger::PDFInteger(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_INTEGER, byteOffset, byteSize, token), m_value(0) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFInteger::~PDFInteger() {}

void PDFInteger::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) throw PDFIntegerException(L"token is NULL");
    if (!token->IsOfKind(PDFToken::INTEGER)) throw PDFIntegerException(L"Not valid Integer token");
    m_value = token->GetInteger();
}

void PDFInteger::SetValue(int value) {
    if (!isEditable()) throw PDFIntegerException(L"PDFInteger::SetValue() : Object is not editable.");
    SetValueInternal(value);
}

void PDFInteger::SetValueInternal(int value) {
    m_value = value;
    SetDirtyInternal();
}

PDFInteger* PDFInteger::CreateDirect(int value) {
    PDFInteger* obj = new PDFInteger(0, 0, nullptr);
    obj->SetValueInternal(value);
    return obj;
}

PDFInteger* PDFInteger::ResolveInteger(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFInteger>(obj, doc, 0, true);
}

bool PDFInteger::IsEqual(PDFObj* other) {
    if (other == nullptr) return false;
    // An integer never equals a real: 90 and 90.0 are different objects.
    PDFInteger* i = dynamic_cast<PDFInteger*>(other);
    return i != nullptr && i->m_value == m_value;
}

QORArray<unsigned char> PDFInteger::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFIntegerException(L"PDFInteger::Encode() : Object is not editable.");
    return EncodeText(std::to_wstring(m_value), offset);
}

QORStringW PDFInteger::ToString(int depth, bool noIndent) const {
    return QORStringW((Indent(depth, noIndent) + std::to_wstring(m_value)).c_str());
}

PDFObj* PDFInteger::MakeCopy() { return new PDFInteger(*this); }

// ---- PDFReal

PDFReal::PDFReal(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_REAL, byteOffset, byteSize, token), m_value(0.0), m_precision(-1) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFReal::PDFReal(unsigned int byteOffset, unsigned int byteSize, const PDFToken& token)
    : PDFObj(PDF_REAL, byteOffset, byteSize, nullptr), m_value(0.0), m_precision(-1) {
    FillFrom(token);
}

PDFReal::~PDFReal() {}

void PDFReal::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) throw PDFRealException(L"token is NULL");
    FillFrom(*token);
}

void PDFReal::FillFrom(const PDFToken& token) {
    if (!token.IsOfKind(PDFToken::REAL)) throw PDFRealException(L"Not valid Real token");
    m_value = token.GetReal();
    m_precision = token.GetPrecision();
    m_readText.clear();
    m_foreignText.clear();
    const std::wstring& word = token.GetLabel();
    if (word.find_first_of(L"eE") != std::wstring::npos) {
        m_foreignText = word;
        m_precision = -1;
        return;
    }
    m_readText.assign(word.begin(), word.end());
    // Only digits (and a sign) reach here when they do not fit 32 bits.
    if (!word.empty() && word.find(L'.') == std::wstring::npos) m_precision = -1;
}

void PDFReal::SetValue(double value) {
    if (!isEditable()) throw PDFRealException(L"PDFReal::SetValue() : Object is not editable.");
    m_value = value;
    // A value the library sets is written as the library writes numbers.
    m_readText.clear();
    m_foreignText.clear();
    SetDirtyInternal();
}

PDFReal* PDFReal::CreateDirect(double value) {
    PDFReal* obj = new PDFReal(0, 0, nullptr);
    obj->m_value = value;
    obj->SetDirtyInternal();
    return obj;
}

PDFReal* PDFReal::ResolveReal(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFReal>(obj, doc, 0, true);
}

bool PDFReal::IsEqual(PDFObj* other) {
    if (other == nullptr) return false;
    PDFReal* r = dynamic_cast<PDFReal*>(other);
    return r != nullptr && r->m_value == m_value;
}

namespace {
// Formats in the classic locale, whatever locale the host selected.
std::wstring Format(double value, int significantOrDecimals, bool fixed) {
    std::wostringstream out;
    out.imbue(std::locale::classic());
    if (fixed) out << std::fixed;
    out.precision(significantOrDecimals);
    out << value;
    return out.str();
}
}  // namespace

std::wstring PDFReal::FormatValue(double value, int precision) {
    // A PDF file has no form for these; no caller makes one.
    if (!std::isfinite(value)) return L"0";
    // A real read as "90." keeps its point: without it, it would be an
    // integer, a kind some entries take differently (/Rotate).
    if (precision == 0) return Format(value, 0, true) + L".";
    if (precision > 0) return Format(value, precision, true);
    // PDF numbers have no exponent form, so a real made in memory is written
    // positionally, with the fewest digits that read back to the same double.
    // The longest such text (the smallest subnormal) is under 330 characters.
    char text[400];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return L"0";
    std::wstring out(text, written.ptr);
    // Whole numbers past the integer range keep a point, so that a reader
    // takes them for the real they are rather than an integer that overflows.
    if (std::fabs(value) > 2147483647.0 && out.find(L'.') == std::wstring::npos) out += L".0";
    return out;
}

QORArray<unsigned char> PDFReal::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFRealException(L"PDFReal::Encode() : Object is not editable.");
    if (!m_foreignText.empty())
        throw PDFException(QORStringW((L"An object to be written holds " + m_foreignText +
                                       L", which is no PDF number: readers read it differently, so it is not "
                                       L"written again")
                                          .c_str()),
                           ERR_MALFORMED_DOCUMENT, QORString("PDFReal"), QORString("Encode"));
    if (!m_readText.empty()) return EncodeText(std::wstring(m_readText.begin(), m_readText.end()), offset);
    return EncodeText(FormatValue(m_value, m_precision), offset);
}

QORStringW PDFReal::ToString(int depth, bool noIndent) const {
    return QORStringW((Indent(depth, noIndent) + Format(m_value, 6, false)).c_str());
}

PDFObj* PDFReal::MakeCopy() { return new PDFReal(*this); }

}  // namespace QORPDFCoreLib
