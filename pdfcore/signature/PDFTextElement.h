// A block of words set into a rectangle of a form XObject at the largest
// font size that fits, left-aligned and centred vertically.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFFontType0;
class PDFFormXO;

// Filled by its user, then written once. Sizes and positions are in the
// user space of the form. A text at font size s is as wide in user space as
// its glyph advances at s points are in points, whatever the page's
// /UserUnit: the font size and the widths scale alike.
struct PDFTextElement {
    // Each entry a word ending in one space, or the line break "\n ".
    qorstd::QORVector<qorstd::QORStringW> m_words;
    PDFFontType0* m_font = nullptr;  // loaded, an indirect object of the document; not owned
    double m_left = 0;
    double m_bottom = 0;
    double m_height = 0;
    double m_width = 0;
    double m_maxFontSize = 0;  // 0 or less: no limit
    double m_fontSize = 0;     // found by the size search
    bool m_fontSizeKnown = false;

    // The size search: starting at the box height, halve to whole numbers
    // until the words (wrapped greedily at the box width) fit the height,
    // then climb in steps of 0.25 and keep the last size that fitted; 1 when
    // nothing fits. Every operation first needs a font and a box of finite
    // positive width and height: PDFException ERR_INVALID_ARGUMENT "Bad parameter".
    void AproximateMaxFontSize();
    // The content-stream text that draws the words with the font resource
    // named fontName.
    qorstd::QORStringW BuildElement(const qorstd::QORStringW& fontName);
    // Adds the font to the form's /Font resources under fontName (which must
    // be new there) and appends the text to the form's content.
    void WriteElement(PDFFormXO* form, const qorstd::QORStringW& fontName);

    // The climb stops after this many steps of 0.25: a box taller than any
    // page would otherwise measure the text tens of thousands of times.
    enum { MaxClimbSteps = 4096 };

private:
    void CheckParameters(const char* method) const;
    // The width of an entry at size s in user space; 0 for a line break.
    double WordWidth(const qorstd::QORStringW& word, double size) const;
    // Whether the words wrapped at the box width fit the box height at s.
    bool Fits(double size) const;
};

}  // namespace QORPDFCoreLib
