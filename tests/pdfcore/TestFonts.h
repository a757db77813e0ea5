// Tiny font files made byte by byte, for cases the system fonts do not
// cover: exact metrics, a symbol character map, kerning, CFF outlines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pdftest {

class FontBytes {
public:
    std::vector<unsigned char> bytes;
    FontBytes& U8(unsigned v) {
        bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    FontBytes& U16(unsigned v) { return U8(v >> 8).U8(v); }
    FontBytes& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    FontBytes& Tag(const char* t) { return U8(t[0]).U8(t[1]).U8(t[2]).U8(t[3]); }
    FontBytes& Zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    FontBytes& Bytes(const std::vector<unsigned char>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// An sfnt file: version tag and tables (sorted by tag, as std::map keeps them).
inline std::vector<unsigned char> Sfnt(uint32_t version,
                                       const std::map<std::string, std::vector<unsigned char>>& tables) {
    FontBytes f;
    const unsigned n = static_cast<unsigned>(tables.size());
    unsigned power = 1, log2 = 0;
    while (power * 2 <= n) power *= 2, ++log2;
    f.U32(version).U16(n).U16(power * 16).U16(log2).U16(n * 16 - power * 16);
    uint32_t offset = 12 + 16 * n;
    std::vector<unsigned char> data;
    for (const auto& t : tables) {
        f.Tag(t.first.c_str())
            .U32(0)
            .U32(offset + static_cast<uint32_t>(data.size()))
            .U32(static_cast<uint32_t>(t.second.size()));
        data.insert(data.end(), t.second.begin(), t.second.end());
        while (data.size() % 4 != 0) data.push_back(0);
    }
    return f.Bytes(data).bytes;
}

struct TinyFontShape {
    bool symbolMap = false;  // a (3,0) symbol cmap mapping 0xF041 instead of a Unicode one mapping 'A'
    bool kerning = false;    // a kern pair (1,1) of -100 units
    bool cffOutlines = false;
    int italicAngleFixed = 0;  // 16.16 degrees in the post table
};

// Two glyphs: .notdef (advance 500) and glyph 1 (advance 600) at 1000 units
// per em, named "PelmoraTest-Regular". With cffOutlines an OpenType font
// whose outlines are in a CFF table, else a TrueType font with glyf/loca.
inline std::vector<unsigned char> TinyFont(const TinyFontShape& shape) {
    std::map<std::string, std::vector<unsigned char>> t;
    t["head"] = FontBytes()
                    .U32(0x00010000)
                    .U32(0x00010000)
                    .U32(0)
                    .U32(0x5F0F3CF5)
                    .U16(0x000B)
                    .U16(1000)
                    .Zeros(16)  // created, modified
                    .U16(0)
                    .U16(0xFF38)
                    .U16(600)
                    .U16(800)  // bbox 0 -200 600 800
                    .U16(0)
                    .U16(8)
                    .U16(2)
                    .U16(0)
                    .U16(0)
                    .bytes;
    t["hhea"] = FontBytes()
                    .U32(0x00010000)
                    .U16(800)
                    .U16(0xFF38)
                    .U16(0)
                    .U16(600)
                    .U16(0)
                    .U16(0)
                    .U16(600)
                    .U16(1)
                    .U16(0)
                    .U16(0)
                    .Zeros(8)
                    .U16(0)
                    .U16(2)
                    .bytes;
    t["hmtx"] = FontBytes().U16(500).U16(0).U16(600).U16(0).bytes;
    const unsigned code = shape.symbolMap ? 0xF041 : 0x0041;
    t["cmap"] = FontBytes()
                    .U16(0)
                    .U16(1)
                    .U16(3)
                    .U16(shape.symbolMap ? 0 : 1)
                    .U32(12)
                    // format 4: the one code and the closing 0xFFFF segment
                    .U16(4)
                    .U16(32)
                    .U16(0)
                    .U16(4)
                    .U16(4)
                    .U16(1)
                    .U16(0)
                    .U16(code)
                    .U16(0xFFFF)
                    .U16(0)
                    .U16(code)
                    .U16(0xFFFF)
                    .U16((1 - code) & 0xFFFF)
                    .U16(1)
                    .U16(0)
                    .U16(0)
                    .bytes;
    const std::string name = "PelmoraTest-Regular";
    FontBytes nameTable;
    nameTable.U16(0).U16(1).U16(18).U16(3).U16(1).U16(0x0409).U16(6).U16(static_cast<unsigned>(name.size() * 2)).U16(0);
    for (char c : name) nameTable.U16(static_cast<unsigned char>(c));
    t["name"] = nameTable.bytes;
    t["post"] = FontBytes()
                    .U32(0x00030000)
                    .U32(static_cast<uint32_t>(shape.italicAngleFixed))
                    .U16(0xFF9C)
                    .U16(50)
                    .Zeros(20)
                    .bytes;
    if (shape.kerning)
        t["kern"] = FontBytes()
                        .U16(0)
                        .U16(1)
                        .U16(0)
                        .U16(20)
                        .U16(0x0001)
                        .U16(1)
                        .U16(6)
                        .U16(0)
                        .U16(0)
                        .U16(1)
                        .U16(1)
                        .U16(0xFF9C)
                        .bytes;

    if (!shape.cffOutlines) {
        t["maxp"] = FontBytes().U32(0x00010000).U16(2).U16(1).U16(1).Zeros(4).U16(2).Zeros(16).bytes;
        // Glyph 1: one contour of one on-curve point.
        t["glyf"] =
            FontBytes().U16(1).U16(0).U16(0).U16(600).U16(800).U16(0).U16(0).U8(0x01).U16(100).U16(100).U8(0).bytes;
        t["loca"] = FontBytes().U16(0).U16(0).U16(10).bytes;
        return Sfnt(0x00010000, t);
    }

    t["maxp"] = FontBytes().U32(0x00005000).U16(2).bytes;
    // CFF: header, Name, Top DICT, String and Global Subr INDEXes, then the
    // CharStrings (two glyphs, each just endchar) and a Private DICT.
    const std::string fontName = "PelmoraTest";
    const size_t topDictLength = 6 + 11;
    const size_t charStrings = 4 + (2 + 1 + 2 + fontName.size()) + (2 + 1 + 2 + topDictLength) + 2 + 2;
    const size_t privateDict = charStrings + (2 + 1 + 3 + 2);
    FontBytes cff;
    cff.U8(1).U8(0).U8(4).U8(1);
    cff.U16(1).U8(1).U8(1).U8(static_cast<unsigned>(1 + fontName.size()));
    for (char c : fontName) cff.U8(static_cast<unsigned char>(c));
    cff.U16(1).U8(1).U8(1).U8(static_cast<unsigned>(1 + topDictLength));
    cff.U8(29).U32(static_cast<uint32_t>(charStrings)).U8(17);                // CharStrings
    cff.U8(29).U32(2).U8(29).U32(static_cast<uint32_t>(privateDict)).U8(18);  // Private
    cff.U16(0).U16(0);
    cff.U16(2).U8(1).U8(1).U8(2).U8(3).U8(14).U8(14);
    cff.U8(139).U8(20);  // defaultWidthX 0
    t["CFF "] = cff.bytes;
    return Sfnt(0x4F54544F, t);  // 'OTTO'
}

}  // namespace pdftest
