// Decoding of the JPEG, PNG and GIF files a visible signature shows, into
// the uncompressed raster of 8-bit samples an image XObject holds.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <vector>

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

enum ImageFormat { imgJPEG = 0, imgGIF = 1, imgPNG = 2, imgUnknown = 3 };

// A decoded image: rows top down, pixels left to right, no filler bytes.
struct DecodedImage {
    int m_width;
    int m_height;
    bool m_grey;                               // one sample per pixel (DeviceGray), else red, green, blue
    qorstd::QORArray<unsigned char> m_pixels;  // width × height × (1 or 3) bytes
    qorstd::QORArray<unsigned char> m_alpha;   // width × height bytes, 255 opaque; empty without transparency

    DecodedImage() : m_width(0), m_height(0), m_grey(false) {}
};

// The decoders an image XObject loads its data with. Every failure is a
// PDFException of class "PDFImageXO" with the method the XObject reports:
//   ERR_UNSUPPORTED_FORMAT "Image format not supported" (LoadFromMemory),
//   ERR_MALFORMED_DOCUMENT "Bad JPEG image format", "Unsupported JPEG image components count",
//     "JPEG image has zero width or height" (DecodeJPEG),
//   ERR_MALFORMED_DOCUMENT "Bad PNG image format" (DecodePNG), ERR_MALFORMED_DOCUMENT "Bad GIF image format"
//   (DecodeGIF).
// Every byte is hostile: sizes are worked out in 64 bits and a raster above
// MaxRasterBytes is refused as a bad image before anything is allocated for
// it; a truncated JPEG, a PNG palette index beyond the palette, a PNG chunk
// ahead of the image data whose length passes the file's end (refused before
// libpng allocates for it) and a GIF colour index beyond its colour map are
// bad images too.
class ImageDecoder {
public:
    enum : size_t { MaxRasterBytes = size_t(256) << 20 };

    // Tells the format from the first bytes only (GIF87a/GIF89a, the PNG
    // signature, 0xFF 0xD8); the decoder decides whether the rest is valid.
    static ImageFormat DetectImageFormat(const qorstd::QORArray<unsigned char>& bytes);

    // Detects the format and decodes.
    static DecodedImage Decode(const qorstd::QORArray<unsigned char>& bytes);

    // JPEG through libjpeg: one (grey) or three (RGB) components, anything
    // else is unsupported. No transparency.
    static DecodedImage DecodeJPEG(const qorstd::QORArray<unsigned char>& bytes);
    // PNG through libpng, at 8 bits per sample: grey stays grey, palette
    // images become RGB, an alpha channel becomes m_alpha; transparency
    // given by a tRNS chunk is not used.
    static DecodedImage DecodePNG(const qorstd::QORArray<unsigned char>& bytes);
    // GIF through Gif2RGB: the first frame, RGB, with m_alpha when it names
    // a transparent colour.
    static DecodedImage DecodeGIF(const qorstd::QORArray<unsigned char>& bytes);
};

// Converts the first frame of a GIF file: an RGB raster and, when the frame
// names a transparent colour, an alpha raster (0 at that colour, 255
// elsewhere), with the frame's own width and height. False for anything but
// a well-formed GIF with at least one frame whose colour indexes all lie in
// its colour map (and for a raster above ImageDecoder::MaxRasterBytes); on
// false the outputs are untouched. giflib's handle is always released.
bool Gif2RGB(std::vector<unsigned char>& rgb, std::vector<unsigned char>& alpha, unsigned* width, unsigned* height,
             std::vector<unsigned char>& gifData);

// What Gif2RGB hands giflib as user data: bytes and a read position.
struct GifMemorySource {
    const unsigned char* m_data;
    size_t m_size;
    size_t m_position;
};

// giflib's input function over a GifMemorySource: delivers up to count
// bytes from the read position (fewer at the end, 0 once it is reached).
int GifMemReadFunc(GifFileType* gif, unsigned char* buffer, int count);

}  // namespace QORPDFCoreLib
