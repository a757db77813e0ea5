// One FreeType library instance and one font face over the bytes of a
// TrueType font file: glyph indices, advance widths, text widths and the
// values an embedded composite font (Type0 over CIDFontType2) is made of.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "qorpdfcore/Logger.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFFontType0;
class PDFFontCIDFontType2;
class PDFFontCIDSystemInfo;
class PDFFontDescriptor;

class FreeTypeFacade {
public:
    // One range of the ToUnicode CMap: codes m_first .. m_first + count - 1
    // map to the values in order.
    struct TBFRange {
        int m_first;
        std::vector<int> m_values;
        TBFRange() : m_first(0) {}
    };

    // One group of a /W array: either m_first followed by the consecutive
    // widths (m_isRange false), or m_first m_last with the one width
    // m_widths[0] for every code in between (m_isRange true).
    struct WidthGroup {
        bool m_isRange;
        int m_first;
        int m_last;
        std::vector<double> m_widths;
    };

    // The face's metrics as a font descriptor states them, in 1/1000 em.
    struct DescriptorMetrics {
        double m_bbox[4];  // xMin, yMin, xMax, yMax
        bool m_hasItalicAngle;
        int m_italicAngle;  // whole degrees, cut toward zero
        double m_ascent;
        double m_descent;
        double m_capHeight;
    };

    // PDFException ERR_GENERAL "An error occured during FreeType initialization"
    // (class "FreeTypeFacade", method "FreeTypeFacade") when FreeType
    // cannot start.
    FreeTypeFacade();
    ~FreeTypeFacade();
    FreeTypeFacade(const FreeTypeFacade&) = delete;
    FreeTypeFacade& operator=(const FreeTypeFacade&) = delete;

    // Loads a face from a copy of the bytes. Only fonts with TrueType (glyf)
    // outlines are taken, as only those can be embedded as /FontFile2;
    // other formats, CFF-outline OpenType included, are refused. Every
    // failure, empty bytes included, leaves no face (the earlier one is
    // released) and returns false after logging the cause at Error level.
    bool LoadFromMemory(const qorstd::QORArray<unsigned char>& fontFile);
    bool IsLoaded() const { return m_face != nullptr; }

    // Glyph index of a character code, 0 when the font has none (or no face
    // is loaded). A symbol character map, when the font has one, is selected
    // and the code looked up as code | 0xF000.
    unsigned int GetGlyphId(long code);
    // Advance width of a glyph in 1/1000 em; 0.0 when it cannot be loaded.
    double GetGlyphWidth(int glyph);
    // Width of the text set at fontSize points, in inches, kerning included.
    // PDFException ERR_INVALID_ARGUMENT "Wrong arguments" for empty text or a size that is not
    // positive or beyond what FreeType can set; ERR_GENERAL "Font not loaded. ..."
    // without a face (class "FreeTypeFacade", method "GetTextWidth").
    double GetTextWidth(const qorstd::QORStringW& text, double fontSize);

    // The /CIDToGIDMap bytes: two bytes, high first, of GetGlyphId(c) for
    // every c from 0 through the highest code with a glyph; empty when no
    // code from 1 to 65535 has one.
    bool CreateCIDToGIDMap(qorstd::QORArray<unsigned char>& map);
    // An identity ToUnicode CMap for the 2-byte codes 0000 to FFFF.
    bool CreateToUnicodeCMap(qorstd::QORArray<unsigned char>& cmap);

    // Writing the font's tree into the font's document: the Type0 font's
    // entries and its descendant, the descendant's entries (/CIDToGIDMap,
    // /W, /CIDSystemInfo, /FontDescriptor), the CIDSystemInfo dictionary and
    // the descriptor with the embedded font file. Each returns false after
    // logging the cause at Error level: a null argument, no face
    // (FillType0Dictionary), a setter's PDFException. Objects already made
    // indirect before a failure stay in the document.
    bool FillType0Dictionary(PDFFontType0* font);
    bool FillFontType0(PDFFontType0* font);
    bool FillFontCIDFontType2(PDFFontCIDFontType2* font);
    bool FillFontCIDSystemInfo(PDFFontCIDSystemInfo* info);
    bool FillFontDescriptor(PDFFontDescriptor* descriptor);
    // Stores the font's /W, built from the face (the map is not read).
    // False for a null font or without a face; a setter's PDFException
    // passes through.
    bool CreateWidth(PDFFontCIDFontType2* font, const qorstd::QORArray<unsigned char>& map);

    // The values the font tree is written from:
    // - the /W groups over every code from the lowest to the highest code
    //   with a glyph (empty when there is none); false without a face;
    bool CreateWidthGroups(std::vector<WidthGroup>& groups);
    // - the face's PostScript name, empty when it has none or no face;
    qorstd::QORStringW GetPostScriptName() const;
    // - the descriptor metrics; false without a face;
    bool GetDescriptorMetrics(DescriptorMetrics& metrics) const;
    // - the font file as loaded, for /FontFile2.
    const qorstd::QORArray<unsigned char>& GetFontData() const { return m_fontData; }

    int GetLastError() const { return m_lastError; }

private:
    void ReleaseFace();
    // Runs one fill step: a null argument or a PDFException is logged and
    // gives false.
    template <class T, class F>
    bool Fill(T* argument, F&& step);

    Logger m_logger;
    qorstd::QORArray<unsigned char> m_fontData;  // the face reads from these bytes
    FT_Library m_library;
    FT_Face m_face;
    int m_lastError;
};

}  // namespace QORPDFCoreLib
