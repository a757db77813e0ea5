// Image files made at test time with the encoders of libjpeg, libpng and
// giflib, so that each case states its pixels exactly.
#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace pdftest {

// Turns pixels held in plain structs into encoded image files in memory, with nothing written to
// disk. A test fills in a picture struct, whose defaults give a small image but leave the pixel
// data empty, and passes it to the matching writer. The writers do not compare the data's length
// with the stated dimensions, so the two must agree. libpng and giflib append to the result vector
// through a callback, while libjpeg fills a buffer of its own that is copied afterwards. Each call
// sets up and tears down its own encoder, so calls share no state.
typedef std::vector<unsigned char> ByteVector;

// ---- JPEG --------------------------------------------------------------

struct JpegPicture {
    int width = 16;
    int height = 8;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK
    bool progressive = false;
    ByteVector pixels;  // width × height × components
};

inline ByteVector WriteJpeg(const JpegPicture& picture) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal libjpeg error, so no error path follows.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = picture.components;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it. Any count
    // other than 1 or 3 is taken as CMYK.
    cinfo.in_color_space = picture.components == 1 ? JCS_GRAYSCALE : picture.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // Even at 100 JPEG stays lossy, so decoded samples can differ a little from the input.
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (picture.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Rows are packed without padding: 16 RGB pixels give 48 bytes, so row 2 starts at byte 96.
    const size_t stride = static_cast<size_t>(picture.width) * picture.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(picture.pixels.data()) + cinfo.next_scanline * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated this buffer, and destroying the compressor does not release it. Its
    // final address and size are known only after jpeg_finish_compress.
    ByteVector result(out, out + size);
    free(out);
    return result;
}

// ---- PNG ---------------------------------------------------------------

struct PngPicture {
    int width = 4;
    int height = 3;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlace = false;
    ByteVector rows;                 // packed rows as the PNG holds them (16-bit big-endian)
    std::vector<png_color> palette;  // PLTE
    ByteVector trnsAlpha;            // tRNS of a palette image
    // -1 means no tRNS, since 0 (black) is a valid transparent grey.
    int trnsGrey = -1;               // tRNS of a grey image
};

inline ByteVector WritePng(const PngPicture& picture) {
    ByteVector out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, for instance when it rejects the header
    // values; the caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return ByteVector();
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            ByteVector* o = static_cast<ByteVector*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_check_for_invalid_index(png, 0);  // cases with an index beyond the palette
    // Problems libpng classes as benign become warnings, so odd test images still get written.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 picture.bitDepth, picture.colorType, picture.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    // May be shorter than the palette; the entries left over are opaque.
    if (!picture.trnsAlpha.empty())
        png_set_tRNS(png, info, picture.trnsAlpha.data(), static_cast<int>(picture.trnsAlpha.size()), nullptr);
    if (picture.trnsGrey >= 0) {
        png_color_16 c{};
        c.gray = static_cast<png_uint_16>(picture.trnsGrey);
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    // Taken from the data, so it fits any bit depth: 36 bytes in 3 rows give 12 per row. A height
    // of 0 does not get this far, because png_set_IHDR rejects it.
    const size_t stride = picture.rows.size() / static_cast<size_t>(picture.height);
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) rows[y] = const_cast<png_bytep>(picture.rows.data()) + y * stride;
    // Runs the Adam7 passes itself when interlacing is on, which is why it needs all the row
    // pointers at once.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One PNG chunk with its CRC, for files libpng would not write.
inline ByteVector PngChunk(const char* type, const ByteVector& data) {
    ByteVector c;
    const uint32_t n = static_cast<uint32_t>(data.size());
    // Big-endian, highest byte first: a length of 300 becomes 00 00 01 2C.
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<unsigned char>(n >> s));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // The CRC covers the type and data but not the length, hence the skip of 4 bytes. With empty
    // data it covers the type alone.
    const uLong crc = crc32(0, c.data() + 4, static_cast<uInt>(c.size() - 4));
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<unsigned char>(crc >> s));
    return c;
}

// ---- GIF ---------------------------------------------------------------

struct GifPicture {
    bool gif89 = true;
    int screenWidth = 4;
    int screenHeight = 3;
    std::vector<GifColorType> globalMap;  // power-of-two sizes only
    bool image = true;
    int left = 0, top = 0, width = 4, height = 3;
    std::vector<GifColorType> localMap;
    bool interlace = false;
    int transparentIndex = -1;  // a graphics control extension when >= 0
    ByteVector indexes;         // width × height, in the order they are written
};

inline ByteVector WriteGif(const GifPicture& picture) {
    ByteVector out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            ByteVector* o = static_cast<ByteVector*>(g->UserData);
            o->insert(o->end(), data, data + n);
            // giflib takes a count other than n as a failed write.
            return n;
        },
        &error);
    // Has to come before EGifPutScreenDesc, which writes the version into the file header.
    EGifSetGifVersion(gif, picture.gif89);
    ColorMapObject* global = picture.globalMap.empty() ? nullptr
                                                       : GifMakeMapObject(static_cast<int>(picture.globalMap.size()),
                                                                          picture.globalMap.data());
    EGifPutScreenDesc(gif, picture.screenWidth, picture.screenHeight, 8, 0, global);
    // giflib has made its own copy of the map by now; a null map is accepted here too.
    GifFreeMapObject(global);
    if (picture.image) {
        if (picture.transparentIndex >= 0) {
            // Flag bit 0 turns transparency on, the two zeros are the delay, and the index comes
            // last: index 2 gives 01 00 00 02. The extension applies to the image that follows it.
            const unsigned char gce[4] = {0x01, 0, 0, static_cast<unsigned char>(picture.transparentIndex)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        }
        ColorMapObject* local = picture.localMap.empty() ? nullptr
                                                         : GifMakeMapObject(static_cast<int>(picture.localMap.size()),
                                                                            picture.localMap.data());
        // The interlace argument only sets the flag; rows are not reordered, so the indexes must
        // already be in pass order.
        EGifPutImageDesc(gif, picture.left, picture.top, picture.width, picture.height, picture.interlace, local);
        GifFreeMapObject(local);
        ByteVector pixels(picture.indexes);
        // One call passes every row, 12 indexes for 4 × 3. giflib closes the compressed data once
        // width × height pixels have arrived, so the count must match exactly.
        EGifPutLine(gif, pixels.data(), static_cast<int>(pixels.size()));
    }
    // Writes the GIF trailer and frees the encoder, so the bytes are complete only after this.
    EGifCloseFile(gif, &error);
    return out;
}

}  // namespace pdftest
