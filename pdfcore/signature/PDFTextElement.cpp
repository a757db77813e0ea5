/*
 * Lays out words in a rectangle and writes them as text operators into a form XObject.
 * WriteElement registers the font in the form's resources and appends what BuildElement returns;
 * BuildElement runs the font-size search first if no size is known yet. The search tests sizes
 * with Fits, whose greedy wrapping follows the same width rule as the line building in
 * BuildElement, so a change to one needs the same change in the other.
 */
#include "PDFTextElement.h"

#include <cmath>
#include <string>

#include "ContentNumber.h"
#include "HandOver.h"
#include "PDFFontType0.h"
#include "PDFFormXO.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFString.h"

namespace QORPDFCoreLib {

namespace {

const wchar_t* const kLineBreak = L"\n ";

[[noreturn]] void Fail(const wchar_t* text, const char* method) {
    throw PDFException(QORStringW(text), ERR_INVALID_ARGUMENT, QORString("PDFTextElement"), QORString(method));
}

bool IsLineBreak(const QORStringW& word) { return word == kLineBreak; }

// The line as a literal string of its UTF-16 big-endian code units.
std::wstring Literal(const std::wstring& line) {
    const qorstd::QORArray<unsigned short> units = StringUtils::WstringToUtf16(QORStringW(line.c_str()), false);
    QORArray<unsigned char> bytes;
    for (size_t i = 0; i < units.GetSize(); ++i) {
        // High byte first: the unit 0x0041 becomes the bytes 00 41, and a character outside the
        // basic plane takes two units and so four bytes.
        bytes.Add(static_cast<unsigned char>(units[i] >> 8));
        bytes.Add(static_cast<unsigned char>(units[i] & 0xFF));
    }
    return PDFLiteralString::EncodeToWstring(bytes);
}

// The dictionary under key of dict, replacing what is not a dictionary by a
// new direct one.
PDFDictionary* DictionaryEntry(PDFDictionary* dict, const wchar_t* key) {
    PDFObj* value = dict->GetDictEntry(QORStringW(key));
    if (PDFObjHelper::IsTypeof<PDFDictionary>(value, dict->GetDoc(), 0))
        return PDFDictionary::ResolveDictionary(value, dict->GetDoc(), true);
    return HandOver(new PDFDictionary(0, 0, nullptr),
                    [&](PDFDictionary* made) { dict->SetDictEntry(QORStringW(key), made, true); });
}

}  // namespace

void PDFTextElement::CheckParameters(const char* method) const {
    // Written as !(x > 0) so that NaN is refused too, which x <= 0 would let through.
    if (m_font == nullptr || !(m_height > 0) || !(m_width > 0) || !std::isfinite(m_height) || !std::isfinite(m_width))
        Fail(L"Bad parameter", method);
}

double PDFTextElement::WordWidth(const QORStringW& word, double size) const {
    if (IsLineBreak(word)) return 0.0;
    return m_font->GetTextWidth(word, size) * 72.0;
}

// Wraps greedily and counts lines. In a box 100 wide, words of 40, 40 and 30 give 80 on the first
// line and 30 on the second; at size 10 the box must then be higher than 20. Both comparisons are
// strict, so an exact match does not fit.
bool PDFTextElement::Fits(double size) const {
    double lines = 1, running = 0;
    for (size_t i = 0; i < m_words.GetSize(); ++i) {
        const QORStringW& word = m_words[i];
        if (IsLineBreak(word)) {
            ++lines;
            running = 0;
            continue;
        }
        const double w = WordWidth(word, size);
        if (m_width > running + w) {
            running += w;
        } else if (w > m_width) {
            return false;  // too wide at this size, whatever the wrapping
        } else {
            ++lines;
            running = w;
        }
    }
    return m_height > lines * size;
}

void PDFTextElement::AproximateMaxFontSize() {
    CheckParameters("AproximateMaxFontSize");
    double size = m_height, best = 0;
    bool found = false;
    unsigned climbs = 0;
    for (;;) {
        // Halving 1 truncates to 0, so a failing search ends here. A box lower than 1 gets size 1
        // without any measuring.
        if (size < 1) {
            best = 1;
            break;
        }
        // With height 20 and a limit just under 5.5, sizes 20 and 10 fail, 5 fits, 5.25 fits and
        // 5.5 fails, leaving 5.25.
        if (Fits(size)) {
            best = size;
            found = true;
            if (++climbs > MaxClimbSteps) break;
            size += 0.25;
        } else if (found) {
            break;
        } else {
            size = std::trunc(size * 0.5);
        }
    }
    m_fontSize = best;
    // Nothing here clears this flag, so after a change to the words, font or box the size must be
    // searched again.
    m_fontSizeKnown = true;
}

QORStringW PDFTextElement::BuildElement(const QORStringW& fontName) {
    CheckParameters("BuildElement");
    if (!m_fontSizeKnown) AproximateMaxFontSize();
    double size = m_fontSize;
    // Limits the local copy only; m_fontSize keeps the size that was found.
    if (m_maxFontSize > 0 && size > m_maxFontSize) size = m_maxFontSize;

    std::wstring list, line;
    bool first = true;
    int lines = 0;
    double running = 0;
    // Ends a line. T* goes before every line but the first one drawn, so blank lines ahead of any
    // text add nothing, while later ones move down and are counted.
    auto flush = [&] {
        if (!first) list += L"T*\n";
        if (!line.empty()) {
            list += Literal(line) + L" Tj\n";
            first = false;
            ++lines;
        } else if (!first) {
            ++lines;  // an empty line
        }
    };
    for (size_t i = 0; i < m_words.GetSize(); ++i) {
        const QORStringW& word = m_words[i];
        if (IsLineBreak(word)) {
            running = 0;
            flush();
            line.clear();
            continue;
        }
        const double w = WordWidth(word, size);
        running += w;
        if (m_width > running) {
            line += word.c_str();
            continue;
        }
        // The word that no longer fits opens the next line, so its width is the new running total.
        running = w;
        flush();
        line = word.c_str();
    }
    // The loop emits a line only when the next one starts, which leaves the last one to be written
    // here.
    if (!line.empty()) {
        ++lines;
        if (!first) list += L"T*\n";
        list += Literal(line) + L" Tj\n";
    }

    const double free = m_height - lines * size;
    // First baseline: 0.8 of the size below the top, then down by half the spare height. Bottom 0,
    // height 100, size 10 and two lines leave 80 free, so y = 100 - 8 - 40 = 52.
    const double y = m_bottom + m_height - 0.8 * size - 0.5 * free;
    // Serves as both leading and font size, so each T* moves down by exactly the height counted
    // per line above.
    const std::wstring sizeText = FormatContentNumber(size);
    const std::wstring text = sizeText + L" TL\n/" + fontName.c_str() + L" " + sizeText + L" Tf\nBT\n1 0 0 1 " +
                              FormatContentNumber(m_left) + L" " + FormatContentNumber(y) + L" Tm\n" + list + L"ET";
    return QORStringW(text.c_str());
}

void PDFTextElement::WriteElement(PDFFormXO* form, const QORStringW& fontName) {
    CheckParameters("WriteElement");
    if (form == nullptr) Fail(L"writeToFormXO can't be null", "WriteElement");

    PDFObj* value = form->GetDictEntry(QORStringW(L"Resources"));
    PDFDictionary* resources = nullptr;
    if (PDFObjHelper::IsTypeof<PDFDictionary>(value, form->GetDoc(), 0)) {
        resources = PDFDictionary::ResolveDictionary(value, form->GetDoc(), true);
    } else {
        resources = HandOver(new PDFDictionary(0, 0, nullptr), [&](PDFDictionary* r) { form->SetResources(r, true); });
    }
    PDFDictionary* fonts = DictionaryEntry(resources, L"Font");
    // Tested before the content is touched, so a name already in use does not add text drawn with
    // another font.
    if (fonts->GetDictEntry(fontName) != nullptr) Fail(L"Choosen fontName already exists", "WriteElement");
    HandOver(PDFReferenceObj::CreateDirect(m_font),
             [&](PDFObj* reference) { fonts->SetDictEntry(fontName, reference, true); });

    QORArray<unsigned char> content = form->GetDecodedData(form->GetDoc());
    // The newline keeps the last operator of the old content from running into the first number of
    // the new text.
    if (!content.IsEmpty()) content.Add('\n');
    content.Append(PDFObj::WstringToByteArray(BuildElement(fontName)));
    form->SetDecodedData(content, form->GetDoc());
}

}  // namespace QORPDFCoreLib
