/*
 * Measures text and builds the PDF objects of an embedded composite font from one TrueType face.
 * LoadFromMemory copies the font bytes and opens the face over that copy; the measuring and
 * filling methods read the face, and the descriptor embeds the same bytes. FillType0Dictionary
 * starts a chain from the Type0 font to its descendant, then to the widths, the system info and
 * the descriptor. The character code serves as the CID throughout, so the glyph map and the width
 * groups both go through GetGlyphId. Calls share the face's current size, charmap and glyph slot,
 * so one instance must not be used from two threads at once.
 */
#include "FreeTypeFacade.h"

#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "HandOver.h"
#include "PDFFontType0.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFReal.h"

namespace QORPDFCoreLib {

namespace {

// Given a null buffer and a length of 0, FreeType reports the table's size and copies nothing. A
// table that is present but empty counts as absent.
bool HasTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length != 0;
}

// Only TrueType outlines can be embedded as /FontFile2; an OpenType font
// with CFF outlines would need /FontFile3 and a CIDFontType0 font.
bool HasTrueTypeOutlines(FT_Face face) {
    const char* format = FT_Get_Font_Format(face);
    // A face with zero units_per_EM is refused as well, because all values in 1/1000 em come from
    // dividing by it.
    return FT_IS_SFNT(face) && format != nullptr && std::strcmp(format, "TrueType") == 0 && HasTable(face, TTAG_glyf) &&
           HasTable(face, TTAG_loca) && !HasTable(face, TTAG_CFF) && !HasTable(face, TTAG_CFF2) &&
           face->units_per_EM != 0;
}

// The terminating zero is left out, so successive calls build one continuous text.
void AppendText(qorstd::QORArray<unsigned char>& out, const char* text) {
    out.Append(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

}  // namespace

FreeTypeFacade::FreeTypeFacade()
    : m_logger(L"QORPDFCore.FreeTypeFacade"), m_library(nullptr), m_face(nullptr), m_lastError(0) {
    // If this fails, the constructor throws and the destructor does not run, so there must be
    // nothing to release at this point.
    m_lastError = FT_Init_FreeType(&m_library);
    if (m_lastError != 0)
        throw PDFException(QORStringW(L"An error occured during FreeType initialization"), ERR_GENERAL,
                           QORString("FreeTypeFacade"), QORString("FreeTypeFacade"));
}

FreeTypeFacade::~FreeTypeFacade() {
    // The face goes before the library: FT_Done_FreeType destroys the library's remaining faces,
    // and m_face would then be released a second time.
    ReleaseFace();
    FT_Done_FreeType(m_library);
}

void FreeTypeFacade::ReleaseFace() {
    if (m_face != nullptr) FT_Done_Face(m_face);
    // Clearing the pointer makes a repeated call harmless and is what IsLoaded and the null checks
    // in the other methods rely on.
    m_face = nullptr;
}

bool FreeTypeFacade::LoadFromMemory(const qorstd::QORArray<unsigned char>& fontFile) {
    // A failed load never leaves an earlier face behind: the caller would
    // otherwise measure and embed a font it did not ask for.
    if (fontFile.IsEmpty()) {
        ReleaseFace();
        m_logger.Error(L"Loading font from empty data");
        return false;
    }
    // The old face has to go before m_fontData is overwritten, since it still reads from that
    // buffer.
    ReleaseFace();
    // A caller may pass the result of GetFontData() to reload the same font; the array is then not
    // assigned to itself.
    if (&fontFile != &m_fontData) m_fontData = fontFile;

    // FreeType does not copy the bytes, so m_fontData must stay unchanged for as long as this face
    // is open. Index 0 takes the first face of a collection.
    m_lastError =
        FT_New_Memory_Face(m_library, m_fontData.GetData(), static_cast<FT_Long>(m_fontData.GetSize()), 0, &m_face);
    if (m_lastError != 0) {
        m_face = nullptr;
        m_fontData.RemoveAll();
        m_logger.Error(m_lastError == FT_Err_Unknown_File_Format
                           ? L"Unknown font format"
                           : L"An error occured during creating Face from font data");
        return false;
    }
    // FreeType opens many formats that cannot be embedded here, so a successful open is not
    // enough. On this refusal m_lastError remains 0, and the log entry alone tells the cause.
    if (!HasTrueTypeOutlines(m_face)) {
        ReleaseFace();
        m_fontData.RemoveAll();
        m_logger.Error(
            L"Unknown font format: only fonts with TrueType (glyf) outlines can be embedded; CFF outlines are not "
            L"supported");
        return false;
    }
    m_logger.Info(L"Font has been loaded");
    return true;
}

unsigned int FreeTypeFacade::GetGlyphId(long code) {
    if (m_face == nullptr) return 0;
    // The first symbol charmap ends the search; for example, code 0x41 is then looked up as
    // 0xF041. Without one, the lookup uses the charmap currently selected on the face. The
    // selection made here stays in force after the call.
    for (int i = 0; i < m_face->num_charmaps; ++i) {
        if (m_face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) {
            FT_Set_Charmap(m_face, m_face->charmaps[i]);
            code |= 0xF000;
            break;
        }
    }
    return FT_Get_Char_Index(m_face, static_cast<FT_ULong>(code));
}

double FreeTypeFacade::GetGlyphWidth(int glyph) {
    if (m_face == nullptr || glyph < 0 || m_face->units_per_EM == 0) return 0.0;
    // FT_LOAD_NO_SCALE yields font units, so the result does not depend on a size set earlier by
    // GetTextWidth. An advance of 1024 in a face of 2048 units per em gives 500.
    if (FT_Load_Glyph(m_face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return 0.0;
    return static_cast<double>(m_face->glyph->metrics.horiAdvance) * 1000.0 / m_face->units_per_EM;
}

double FreeTypeFacade::GetTextWidth(const qorstd::QORStringW& text, double fontSize) {
    // A size whose 26.6 value does not fit FreeType's long, or that FreeType
    // refuses to set, is as wrong as a size of zero: it would be measured
    // at the face's previous size or not at all.
    if (text.empty() || !(fontSize > 0) || !std::isfinite(fontSize) || fontSize * 64 >= 9.2e18)
        throw PDFException(QORStringW(L"Wrong arguments"), ERR_INVALID_ARGUMENT, QORString("FreeTypeFacade"),
                           QORString("GetTextWidth"));
    // The arguments are checked before the face, so empty text is reported as a wrong argument
    // even when no font is loaded.
    if (m_face == nullptr)
        throw PDFException(QORStringW(L"Font not loaded. Font has to be loaded into class instance in order to be "
                                      L"able to get text width"),
                           ERR_GENERAL, QORString("FreeTypeFacade"), QORString("GetTextWidth"));
    // FreeType keeps pixels per em in 16 bits, which at 1000 dpi ends at
    // 4718 points; a larger size (a tall box on a large page) is measured at
    // a whole fraction of itself and multiplied back.
    const double largest = 4718;
    // Rounding up keeps each part within the limit: 10000 points gives ceil(2.12) = 3 parts, so
    // the text is measured at about 3333 points and the sum is tripled at the end.
    const double parts = fontSize > largest ? std::ceil(fontSize / largest) : 1;
    // The size is passed in 1/64 point, so 12 points becomes 768. A height of 0 means the same as
    // the width.
    m_lastError = FT_Set_Char_Size(m_face, static_cast<FT_F26Dot6>(fontSize / parts * 64), 0, 1000, 1000);
    if (m_lastError != 0)
        throw PDFException(QORStringW(L"Wrong arguments"), ERR_INVALID_ARGUMENT, QORString("FreeTypeFacade"),
                           QORString("GetTextWidth"));

    int64_t sum = 0;  // whole pixels at 1000 dpi; 64 bits so a long text cannot overflow
    FT_UInt previous = 0;
    const bool kerning = FT_HAS_KERNING(m_face);
    const size_t n = text.length();
    const wchar_t* chars = text.c_str();
    for (size_t i = 0; i < n; ++i) {
        // Going through uint32_t keeps a negative wchar_t from being sign-extended into a huge
        // 64-bit code where wchar_t is signed.
        const FT_UInt index = FT_Get_Char_Index(m_face, static_cast<FT_ULong>(static_cast<uint32_t>(chars[i])));
        // Glyph 0 stands for a missing character and is never kerned, neither with the glyph
        // before it nor with the one after it, though its own advance is still added.
        if (previous != 0 && kerning && index != 0) {
            FT_Vector delta;
            // Kerning and advances come in 1/64 pixel; the shift brings them to whole pixels
            // before they are added.
            if (FT_Get_Kerning(m_face, previous, index, FT_KERNING_DEFAULT, &delta) == 0) sum += delta.x >> 6;
        }
        // A glyph that fails to load adds no advance and does not stop the measuring; the next
        // kerning pair then starts from the last glyph that did load. m_lastError keeps the result
        // of the last load.
        m_lastError = FT_Load_Glyph(m_face, index, FT_LOAD_DEFAULT);
        if (m_lastError == 0) {
            previous = index;
            sum += m_face->glyph->advance.x >> 6;
        }
    }
    // At 1000 pixels per inch, dividing by 1000 gives inches: a sum of 1500 measured in 2 parts is
    // 3 inches.
    return static_cast<double>(sum) * parts / 1000.0;
}

bool FreeTypeFacade::CreateCIDToGIDMap(qorstd::QORArray<unsigned char>& map) {
    map.RemoveAll();
    // The glyphs are collected first because the size of the map depends on the highest code that
    // has one.
    std::vector<unsigned int> glyphs(65536);
    long highest = 0;
    for (long c = 0; c < 65536; ++c) {
        glyphs[c] = GetGlyphId(c);
        if (glyphs[c] != 0) highest = c;
    }
    // Code 0 alone does not count, as highest is 0 in that case too. An empty map is a valid
    // result, not a failure.
    if (highest == 0) return true;
    // Entry c sits at bytes 2c and 2c + 1. With highest 65 the map has 132 bytes, and glyph 36 for
    // code 65 is stored as 0x00 at byte 130 and 0x24 at byte 131.
    map.SetSize(2 * static_cast<size_t>(highest + 1));
    for (long c = 0; c <= highest; ++c) {
        map[2 * c] = static_cast<unsigned char>((glyphs[c] >> 8) & 0xFF);
        map[2 * c + 1] = static_cast<unsigned char>(glyphs[c] & 0xFF);
    }
    return true;
}

bool FreeTypeFacade::CreateWidthGroups(std::vector<WidthGroup>& groups) {
    groups.clear();
    if (m_face == nullptr) return false;
    std::vector<double> width(65536, 0.0);
    long lo = -1, hi = -1;
    for (long c = 0; c < 65536; ++c) {
        const unsigned int glyph = GetGlyphId(c);
        // Codes without a glyph that lie between lo and hi keep width 0.0 and take part in the
        // runs below, so the groups cover the span without gaps.
        if (glyph == 0) continue;
        width[c] = GetGlyphWidth(static_cast<int>(glyph));
        if (lo < 0) lo = c;
        hi = c;
    }
    if (lo < 0) return true;

    // Runs of codes whose widths differ from the run's first by less than
    // one unit; a run of one code joins the array of the group before it.
    auto emit = [&groups](long start, long length, double w) {
        // Runs arrive in code order without gaps, so a joined code is always one past m_last, as a
        // list of consecutive widths requires. From code 65, widths 500, 500, 600, 700, 400, 400
        // give the range 65 to 66, a list at 67 with 600 and 700, and the range 69 to 70.
        if (length == 1) {
            if (!groups.empty() && !groups.back().m_isRange) {
                groups.back().m_widths.push_back(w);
                groups.back().m_last = static_cast<int>(start);
            } else {
                groups.push_back(WidthGroup{false, static_cast<int>(start), static_cast<int>(start), {w}});
            }
        } else {
            groups.push_back(WidthGroup{true, static_cast<int>(start), static_cast<int>(start + length - 1), {w}});
        }
    };
    long start = lo, length = 1;
    double runWidth = width[lo];
    for (long c = lo + 1; c <= hi; ++c) {
        // The cast cuts toward zero, and the comparison is with the run's first width, not the
        // neighbour's, so small steps cannot drift: after 500.0 and 500.6, a width of 501.2 starts
        // a new run.
        if (static_cast<long>(width[c] - runWidth) == 0) {
            ++length;
        } else {
            emit(start, length, runWidth);
            start = c;
            length = 1;
            runWidth = width[c];
        }
    }
    // No group yet means that the width never changed, so the whole span becomes one range, even
    // if it is a single code. Otherwise the last run is still pending, because the loop emits a
    // run only when the next one begins.
    if (groups.empty())
        groups.push_back(WidthGroup{true, static_cast<int>(lo), static_cast<int>(hi), {runWidth}});
    else
        emit(start, length, runWidth);
    return true;
}

qorstd::QORStringW FreeTypeFacade::GetPostScriptName() const {
    if (m_face == nullptr) return qorstd::QORStringW();
    // The returned string belongs to the face, so it is converted at once instead of being kept.
    const char* name = FT_Get_Postscript_Name(m_face);
    if (name == nullptr) return qorstd::QORStringW();
    return qorstd::QORStringW(StringUtils::MultiByte2WideChar(name).c_str());
}

bool FreeTypeFacade::GetDescriptorMetrics(DescriptorMetrics& metrics) const {
    if (m_face == nullptr || m_face->units_per_EM == 0) return false;
    const double scale = 1000.0 / m_face->units_per_EM;
    metrics.m_bbox[0] = m_face->bbox.xMin * scale;
    metrics.m_bbox[1] = m_face->bbox.yMin * scale;
    metrics.m_bbox[2] = m_face->bbox.xMax * scale;
    metrics.m_bbox[3] = m_face->bbox.yMax * scale;
    // The table also belongs to the face and must not be freed. Without it the angle is marked as
    // absent, and FillFontDescriptor leaves the entry out.
    const TT_Postscript* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_POST));
    metrics.m_hasItalicAngle = post != nullptr;
    // The angle is 16.16 fixed point: -12.5 degrees is stored as -819200, and the integer division
    // gives -12.
    metrics.m_italicAngle = post != nullptr ? static_cast<int>(post->italicAngle / 65536) : 0;
    metrics.m_ascent = m_face->ascender * scale;
    metrics.m_descent = m_face->descender * scale;
    // The ascent stands in for the cap height; no capital letter is measured.
    metrics.m_capHeight = metrics.m_ascent;
    return true;
}

bool FreeTypeFacade::CreateToUnicodeCMap(qorstd::QORArray<unsigned char>& cmap) {
    cmap.RemoveAll();
    AppendText(cmap,
               "/CIDInit /ProcSet findresource begin\n"
               "10000 dict begin\n"
               "begincmap\n"
               "/CIDSystemInfo\n"
               "<< /Registry (Adobe)\n"
               "/Ordering (UCS)\n"
               "/Supplement 0\n"
               ">> def\n"
               "/CMapName /Adobe-Identity-UCS def\n"
               "/CMapType 2 def\n"
               "1 begincodespacerange\n"
               "<0000> <FFFF>\n"
               "endcodespacerange\n");

    std::vector<TBFRange> ranges;
    for (int code = 0; code < 65536; ++code) {
        // Ranges of 256 start at multiples of 256, so the codes of one range differ only in their
        // low byte, as a bfrange requires. The 65536 codes make 256 ranges.
        if (ranges.empty() || ranges.back().m_values.size() == 256) {
            ranges.push_back(TBFRange());
            ranges.back().m_first = code;
        }
        ranges.back().m_values.push_back(code);
    }

    char buffer[32];
    // A CMap allows at most 100 entries in one beginbfrange block. Steps of 99 stay below that and
    // give blocks of 99, 99 and 58 ranges.
    for (size_t block = 0; block < ranges.size(); block += 99) {
        const size_t end = std::min(ranges.size(), block + 99);
        std::snprintf(buffer, sizeof(buffer), "%u beginbfrange\n", static_cast<unsigned>(end - block));
        AppendText(cmap, buffer);
        for (size_t r = block; r < end; ++r) {
            const TBFRange& range = ranges[r];
            std::snprintf(buffer, sizeof(buffer), "<%04X> <%04X> [ ", range.m_first,
                          range.m_first + static_cast<int>(range.m_values.size()) - 1);
            AppendText(cmap, buffer);
            for (int value : range.m_values) {
                std::snprintf(buffer, sizeof(buffer), "<%04X> ", value);
                AppendText(cmap, buffer);
            }
            AppendText(cmap, "]\n");
        }
        AppendText(cmap, "endbfrange\n");
    }
    AppendText(cmap,
               "endcmap\n"
               "CMapName currentdict /CMap defineresource pop\n"
               "end\n"
               "end\n");
    return true;
}

// ---- writing the font tree

template <class T, class F>
bool FreeTypeFacade::Fill(T* argument, F&& step) {
    if (argument == nullptr) {
        m_logger.Error(L"Invalid null argument");
        return false;
    }
    try {
        // Nested fills return false after logging their own failure, and the outer one passes that
        // on without a second entry. Exceptions other than PDFException go through to the caller.
        return step(argument);
    } catch (const PDFException& e) {
        m_logger.Error(e.ToString());
        return false;
    }
}

namespace {

// Makes obj an indirect object of doc and stores a reference to it through
// `store`; when storing fails the object is withdrawn and destroyed again.
template <class T, class Store>
T* AddIndirect(PDFDoc* doc, T* obj, Store&& store) {
    // The document check is made inside the callback so that HandOver deletes obj if it throws.
    HandOver(obj, [doc](T* o) {
        if (doc == nullptr)
            throw PDFException(QORStringW(L"Parent doc not set"), ERR_GENERAL, QORString("FreeTypeFacade"),
                               QORString("AddIndirect"));
        doc->CreateIndirectObj(o);
    });
    try {
        HandOver(PDFReferenceObj::CreateDirect(obj), std::forward<Store>(store));
    } catch (...) {
        // The document already lists obj here, so it must be withdrawn before the delete or the
        // document would keep a dangling pointer. HandOver has already deleted the reference if
        // storing it failed.
        doc->RemoveIndirectObj(obj);
        delete obj;
        throw;
    }
    return obj;
}

// Appends a new direct object to an array; the array owns it from then on.
void Append(PDFArray* array, PDFObj* obj) {
    HandOver(obj, [array](PDFObj* o) { array->Add(o); });
}

}  // namespace

bool FreeTypeFacade::FillType0Dictionary(PDFFontType0* font) {
    // Checking for the face first leaves the font dictionary untouched when nothing is loaded.
    if (m_face == nullptr) {
        m_logger.Error(
            L"No font loaded. Font has to be loaded into class instance in order to be able to get text width");
        return false;
    }
    return FillFontType0(font);
}

bool FreeTypeFacade::FillFontType0(PDFFontType0* font) {
    return Fill(font, [this](PDFFontType0* f) {
        // Earlier values are replaced and destroyed: a second load writes a
        // new tree, and nothing else refers to the first one's entries.
        f->SetBaseFont(GetPostScriptName(), true);
        // Identity-H takes each 2-byte code as the CID itself, which is why the glyph map and the
        // widths can be indexed by character code.
        f->SetEncoding(QORStringW(L"Identity-H"), true);
        PDFArray* descendants =
            HandOver(new PDFArray(0, 0, nullptr), [f](PDFArray* d) { f->SetDescendantFonts(d, true); });
        // The reference is stored in the array before the descendant is filled, so the descendant
        // already has its document when its own fill asks for it through GetDoc().
        PDFFontCIDFontType2* descendant = AddIndirect(f->GetDoc(), new PDFFontCIDFontType2(0, 0, nullptr),
                                                      [descendants](PDFReferenceObj* r) { descendants->Add(r); });
        return FillFontCIDFontType2(descendant);
    });
}

bool FreeTypeFacade::FillFontCIDFontType2(PDFFontCIDFontType2* font) {
    return Fill(font, [this](PDFFontCIDFontType2* f) {
        f->SetSubtype(QORStringW(L"CIDFontType2"), true);
        f->SetBaseFont(GetPostScriptName(), true);
        qorstd::QORArray<unsigned char> map;
        CreateCIDToGIDMap(map);
        f->SetCIDToGIDMap(map, false);
        // The widths cover the same codes as the map, since both come from GetGlyphId. A failure
        // here ends the fill before the system info and descriptor objects are created.
        if (!CreateWidth(f, map)) return false;
        PDFFontCIDSystemInfo* info = AddIndirect(f->GetDoc(), new PDFFontCIDSystemInfo(0, 0, nullptr),
                                                 [f](PDFReferenceObj* r) { f->SetCIDSystemInfo(r, true); });
        if (!FillFontCIDSystemInfo(info)) return false;
        PDFFontDescriptor* descriptor = AddIndirect(f->GetDoc(), new PDFFontDescriptor(0, 0, nullptr),
                                                    [f](PDFReferenceObj* r) { f->SetFontDescriptor(r, true); });
        return FillFontDescriptor(descriptor);
    });
}

bool FreeTypeFacade::FillFontCIDSystemInfo(PDFFontCIDSystemInfo* info) {
    return Fill(info, [](PDFFontCIDSystemInfo* i) {
        // Adobe, Identity and supplement 0 name the identity character collection, which goes with
        // the Identity-H encoding of the parent font.
        i->SetRegistry(QORString("Adobe"), true);
        i->SetOrdering(QORString("Identity"), true);
        i->SetSupplement(0, true);
        return true;
    });
}

bool FreeTypeFacade::FillFontDescriptor(PDFFontDescriptor* descriptor) {
    return Fill(descriptor, [this](PDFFontDescriptor* d) {
        DescriptorMetrics metrics;
        // Metrics are read before any entry is set, so a missing face leaves the descriptor as it
        // was.
        if (!GetDescriptorMetrics(metrics)) {
            m_logger.Error(L"No font loaded");
            return false;
        }
        d->SetFontName(GetPostScriptName(), true);
        d->SetFlags(32, true);  // nonsymbolic
        d->SetFontBBox(metrics.m_bbox[0], metrics.m_bbox[1], metrics.m_bbox[2], metrics.m_bbox[3], true);
        if (metrics.m_hasItalicAngle) d->SetItalicAngle(metrics.m_italicAngle, true);
        d->SetAscent(metrics.m_ascent, true);
        d->SetDescent(metrics.m_descent, true);
        d->SetCapHeight(metrics.m_capHeight, true);
        d->SetStemV(1, true);
        // These are the bytes the face was opened from, so the glyph indices in the map refer to
        // exactly this font program.
        d->SetFontFile2(m_fontData, false);
        return true;
    });
}

bool FreeTypeFacade::CreateWidth(PDFFontCIDFontType2* font, const qorstd::QORArray<unsigned char>&) {
    if (font == nullptr) {
        m_logger.Error(L"Invalid null argument");
        return false;
    }
    std::vector<WidthGroup> groups;
    // The groups are built before /W is replaced, so the earlier widths survive if there is no
    // face.
    if (!CreateWidthGroups(groups)) return false;
    // The array is attached to the font first and filled afterwards. If a later Append throws, the
    // font already owns the array and nothing leaks.
    PDFArray* widths = HandOver(new PDFArray(0, 0, nullptr), [font](PDFArray* w) { font->SetW(w, true); });
    for (const WidthGroup& g : groups) {
        Append(widths, PDFInteger::CreateDirect(g.m_first));
        // A range is written as first, last, width, and a list as first followed by an array: the
        // groups 65 to 66 at 500 and 67 with 600 and 700 become 65 66 500 67 [600 700].
        if (g.m_isRange) {
            Append(widths, PDFInteger::CreateDirect(g.m_last));
            Append(widths, PDFReal::CreateDirect(g.m_widths[0]));
        } else {
            PDFArray* run = new PDFArray(0, 0, nullptr);
            // The inner array is handed to the outer one while still empty, for the same reason of
            // ownership.
            Append(widths, run);
            for (double w : g.m_widths) Append(run, PDFReal::CreateDirect(w));
        }
    }
    return true;
}

}  // namespace QORPDFCoreLib
