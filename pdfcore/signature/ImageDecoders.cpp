#include "ImageDecoders.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>

#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

[[noreturn]] void Fail(const wchar_t* text, e_errCodes code, const char* method) {
    throw PDFException(QORStringW(text), code, QORString("PDFImageXO"), QORString(method));
}

// width × height × channels in 64 bits, within the raster limit.
bool RasterFits(uint64_t width, uint64_t height, uint64_t channels) {
    uint64_t bytes;
    return !__builtin_mul_overflow(width, height, &bytes) && !__builtin_mul_overflow(bytes, channels, &bytes) &&
           bytes <= ImageDecoder::MaxRasterBytes;
}

// ---- JPEG -------------------------------------------------------------
//
// libjpeg reports errors by longjmp. The functions that call setjmp keep
// all their state in the caller's JpegJob and own no object with a
// destructor, so nothing is skipped when libjpeg jumps back.

// A progressive file may hold any number of scans, each one a pass over
// the whole image; real files have a dozen or so.
const int kMaxJpegScans = 500;

struct JpegErrors {
    jpeg_error_mgr mgr;  // first: libjpeg sees only this part
    jmp_buf jump;
    bool dataMissing;
};

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    bool created;
};

enum JpegResult { jpegOK, jpegBad, jpegComponents };

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

// Warnings are not printed; those that say data are missing make the
// image bad (libjpeg would fill the rest with grey).
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) reinterpret_cast<JpegErrors*>(cinfo->err)->dataMissing = true;
}

void JpegProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Reads the header, checks components and size, starts decompressing.
int JpegStart(JpegJob& job, const unsigned char* data, size_t size) {
    job.cinfo.err = jpeg_std_error(&job.errors.mgr);
    job.errors.mgr.error_exit = JpegErrorExit;
    job.errors.mgr.emit_message = JpegEmitMessage;
    job.errors.dataMissing = false;
    if (setjmp(job.errors.jump)) return jpegBad;
    jpeg_create_decompress(&job.cinfo);
    job.created = true;
    job.progress.progress_monitor = JpegProgress;
    job.cinfo.progress = &job.progress;
    jpeg_mem_src(&job.cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK) return jpegBad;
    if (job.cinfo.num_components != 1 && job.cinfo.num_components != 3) return jpegComponents;
    if (!RasterFits(job.cinfo.image_width, job.cinfo.image_height, uint64_t(job.cinfo.num_components))) return jpegBad;
    job.cinfo.out_color_space = job.cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&job.cinfo);
    return jpegOK;
}

int JpegReadRows(JpegJob& job, unsigned char* out, size_t rowBytes) {
    if (setjmp(job.errors.jump)) return jpegBad;
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        JSAMPROW row = out + static_cast<size_t>(job.cinfo.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&job.cinfo, &row, 1) != 1) return jpegBad;
    }
    jpeg_finish_decompress(&job.cinfo);
    return job.errors.dataMissing ? jpegBad : jpegOK;
}

// ---- PNG --------------------------------------------------------------
//
// The same scheme for libpng: the setjmp functions keep their state in the
// caller's PngJob.

struct PngJob {
    png_structp png;
    png_infop info;
    const unsigned char* data;
    size_t size;
    size_t position;
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    size_t rowBytes;
    int channels;
    png_color palette[256];
    int paletteSize;
};

void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep out, png_size_t count) {
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job->size - job->position) png_error(png, "PNG data ended early");
    std::memcpy(out, job->data + job->position, count);
    job->position += count;
}

// Reads the header and sets the transformations to 8-bit samples: 16-bit
// samples keep their high byte, grey below 8 bits is scaled up, palette
// indexes come one per byte (they are looked up afterwards, so that a tRNS
// chunk never turns into an alpha channel).
// libpng allocates (and clears) a text chunk's, a suggested palette's or an
// Exif chunk's declared length before it reads the data, so a length far
// beyond the file's end would commit up to 2 GiB for a file of a few bytes.
// The chunks it reads ahead of the image data are therefore walked first,
// and one whose data and CRC do not fit in what follows it is refused. The
// image data and what comes after them are left to libpng, which reads
// them in bounded pieces.
bool PngChunksFit(const unsigned char* data, size_t size) {
    size_t at = 8;  // after the signature
    while (size - at >= 8) {
        const unsigned char* header = data + at;
        const uint32_t length = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
                                uint32_t(header[3]);
        if (std::memcmp(header + 4, "IDAT", 4) == 0 || std::memcmp(header + 4, "IEND", 4) == 0) return true;
        const size_t left = size - at - 8;
        if (length > PNG_UINT_31_MAX || length > left || left - length < 4) return false;
        at += 8 + size_t(length) + 4;
    }
    return true;
}

bool PngStart(PngJob& job) {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    if (job.png == nullptr) return false;
    job.info = png_create_info_struct(job.png);
    if (job.info == nullptr) return false;
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_read_fn(job.png, &job, PngReadData);
    png_read_info(job.png, job.info);
    int bitDepth = 0, interlace = 0;
    png_get_IHDR(job.png, job.info, &job.width, &job.height, &bitDepth, &job.colorType, &interlace, nullptr, nullptr);
    if (bitDepth == 16) png_set_strip_16(job.png);
    if (job.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(job.png, job.info, &palette, &count) != PNG_INFO_PLTE || count <= 0) return false;
        job.paletteSize = std::min(count, 256);
        std::memcpy(job.palette, palette, sizeof(png_color) * static_cast<size_t>(job.paletteSize));
        if (bitDepth < 8) png_set_packing(job.png);
    } else if (job.colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(job.png);
    }
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    job.rowBytes = png_get_rowbytes(job.png, job.info);
    job.channels = png_get_channels(job.png, job.info);
    return true;
}

bool PngReadRows(PngJob& job, png_bytepp rows) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_read_image(job.png, rows);
    return true;
}

// Splits pixels of n bytes into the first n - 1 (colour) and the last (alpha).
void SplitAlpha(const unsigned char* in, size_t pixels, int n, DecodedImage& image) {
    const size_t colour = static_cast<size_t>(n - 1);
    image.m_pixels.SetSize(pixels * colour);
    image.m_alpha.SetSize(pixels);
    unsigned char* c = image.m_pixels.GetData();
    unsigned char* a = image.m_alpha.GetData();
    for (size_t k = 0; k < pixels; ++k, in += n) {
        std::memcpy(c + k * colour, in, colour);
        a[k] = in[colour];
    }
}

// Releases giflib's handle on every path.
struct GifHandle {
    GifFileType* gif;
    explicit GifHandle(GifFileType* g) : gif(g) {}
    ~GifHandle() {
        if (gif != nullptr) DGifCloseFile(gif, nullptr);
    }
    // The closing call of a successful conversion, whose result counts.
    bool Close() {
        GifFileType* g = gif;
        gif = nullptr;
        return DGifCloseFile(g, nullptr) != GIF_ERROR;
    }
};

}  // namespace

ImageFormat ImageDecoder::DetectImageFormat(const Bytes& bytes) {
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (!bytes.IsEmpty()) std::memcpy(b, bytes.GetData(), std::min<size_t>(8, bytes.GetSize()));
    switch (b[0]) {
        case 0xFF: return b[1] == 0xD8 ? imgJPEG : imgUnknown;
        case 0x47:
            return b[1] == 0x49 && b[2] == 0x46 && b[3] == 0x38 && (b[4] == 0x37 || b[4] == 0x39) && b[5] == 0x61
                       ? imgGIF
                       : imgUnknown;
        case 0x89: {
            static const unsigned char png[] = {0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
            return std::memcmp(b + 1, png, sizeof(png)) == 0 ? imgPNG : imgUnknown;
        }
        default: return imgUnknown;
    }
}

DecodedImage ImageDecoder::Decode(const Bytes& bytes) {
    switch (DetectImageFormat(bytes)) {
        case imgGIF: return DecodeGIF(bytes);
        case imgPNG: return DecodePNG(bytes);
        case imgJPEG: return DecodeJPEG(bytes);
        default: Fail(L"Image format not supported", ERR_UNSUPPORTED_FORMAT, "LoadFromMemory");
    }
}

DecodedImage ImageDecoder::DecodeJPEG(const Bytes& bytes) {
    JpegJob job;
    job.created = false;
    struct Destroy {
        JpegJob& job;
        ~Destroy() {
            if (job.created) jpeg_destroy_decompress(&job.cinfo);
        }
    } destroy{job};

    const int started = bytes.IsEmpty() ? int(jpegBad) : JpegStart(job, bytes.GetData(), bytes.GetSize());
    if (started == jpegComponents)
        Fail(L"Unsupported JPEG image components count", ERR_MALFORMED_DOCUMENT, "DecodeJPEG");
    if (started != jpegOK) Fail(L"Bad JPEG image format", ERR_MALFORMED_DOCUMENT, "DecodeJPEG");
    const size_t width = job.cinfo.output_width, height = job.cinfo.output_height;
    const int components = job.cinfo.output_components;
    if (components != 1 && components != 3)
        Fail(L"Unsupported JPEG image components count", ERR_MALFORMED_DOCUMENT, "DecodeJPEG");
    if (width == 0 || height == 0) Fail(L"JPEG image has zero width or height", ERR_MALFORMED_DOCUMENT, "DecodeJPEG");

    DecodedImage image;
    image.m_pixels.SetSize(width * height * static_cast<size_t>(components));
    if (JpegReadRows(job, image.m_pixels.GetData(), width * static_cast<size_t>(components)) != jpegOK)
        Fail(L"Bad JPEG image format", ERR_MALFORMED_DOCUMENT, "DecodeJPEG");
    image.m_width = static_cast<int>(width);
    image.m_height = static_cast<int>(height);
    image.m_grey = components == 1;
    return image;
}

DecodedImage ImageDecoder::DecodePNG(const Bytes& bytes) {
    PngJob job;
    std::memset(&job, 0, sizeof(job));
    job.data = bytes.GetData();
    job.size = bytes.GetSize();
    struct Destroy {
        PngJob& job;
        ~Destroy() {
            if (job.png != nullptr)
                png_destroy_read_struct(&job.png, job.info != nullptr ? &job.info : nullptr, nullptr);
        }
    } destroy{job};

    if (bytes.GetSize() < 8 || png_sig_cmp(bytes.GetData(), 0, 8) != 0 ||
        !PngChunksFit(bytes.GetData(), bytes.GetSize()) || !PngStart(job))
        Fail(L"Bad PNG image format", ERR_MALFORMED_DOCUMENT, "DecodePNG");

    // The channels libpng delivers per pixel, and what they become.
    int fileChannels;
    switch (job.colorType) {
        case PNG_COLOR_TYPE_GRAY: fileChannels = 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: fileChannels = 2; break;
        case PNG_COLOR_TYPE_RGB: fileChannels = 3; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: fileChannels = 4; break;
        case PNG_COLOR_TYPE_PALETTE: fileChannels = 1; break;
        default: Fail(L"Bad PNG image format", ERR_MALFORMED_DOCUMENT, "DecodePNG");
    }
    const bool palette = job.colorType == PNG_COLOR_TYPE_PALETTE;
    const size_t width = job.width, height = job.height, pixels = width * height;
    if (width == 0 || height == 0 || job.channels != fileChannels ||
        !RasterFits(width, height, palette ? 3 : static_cast<uint64_t>(fileChannels)) ||
        job.rowBytes != width * static_cast<size_t>(fileChannels))
        Fail(L"Bad PNG image format", ERR_MALFORMED_DOCUMENT, "DecodePNG");

    DecodedImage image;
    image.m_width = static_cast<int>(width);
    image.m_height = static_cast<int>(height);
    image.m_grey = job.colorType == PNG_COLOR_TYPE_GRAY || job.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    // Grey and RGB rows are read straight into the result; the others go
    // through a buffer first.
    const bool direct = job.colorType == PNG_COLOR_TYPE_GRAY || job.colorType == PNG_COLOR_TYPE_RGB;
    Bytes buffer;
    Bytes& target = direct ? image.m_pixels : buffer;
    target.SetSize(pixels * static_cast<size_t>(fileChannels));
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = target.GetData() + y * job.rowBytes;
    if (!PngReadRows(job, rows.data())) Fail(L"Bad PNG image format", ERR_MALFORMED_DOCUMENT, "DecodePNG");

    if (palette) {
        image.m_pixels.SetSize(pixels * 3);
        unsigned char* out = image.m_pixels.GetData();
        const unsigned char* in = buffer.GetData();
        for (size_t k = 0; k < pixels; ++k) {
            if (in[k] >= job.paletteSize) Fail(L"Bad PNG image format", ERR_MALFORMED_DOCUMENT, "DecodePNG");
            const png_color& c = job.palette[in[k]];
            out[3 * k] = c.red;
            out[3 * k + 1] = c.green;
            out[3 * k + 2] = c.blue;
        }
    } else if (!direct) {
        SplitAlpha(buffer.GetData(), pixels, fileChannels, image);
    }
    return image;
}

DecodedImage ImageDecoder::DecodeGIF(const Bytes& bytes) {
    std::vector<unsigned char> data(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    std::vector<unsigned char> rgb, alpha;
    unsigned width = 0, height = 0;
    if (!Gif2RGB(rgb, alpha, &width, &height, data)) Fail(L"Bad GIF image format", ERR_MALFORMED_DOCUMENT, "DecodeGIF");
    DecodedImage image;
    image.m_width = static_cast<int>(width);
    image.m_height = static_cast<int>(height);
    image.m_pixels.Assign(rgb.data(), rgb.size());
    if (!alpha.empty()) image.m_alpha.Assign(alpha.data(), alpha.size());
    return image;
}

int GifMemReadFunc(GifFileType* gif, unsigned char* buffer, int count) {
    if (count <= 0 || gif == nullptr || buffer == nullptr) return 0;
    GifMemorySource* source = static_cast<GifMemorySource*>(gif->UserData);
    if (source == nullptr || source->m_position >= source->m_size) return 0;
    const size_t n = std::min(static_cast<size_t>(count), source->m_size - source->m_position);
    std::memcpy(buffer, source->m_data + source->m_position, n);
    source->m_position += n;
    return static_cast<int>(n);
}

namespace {

// giflib's full read decodes every frame into a raster of its own, sized
// from the frame's descriptor alone, so a small file of well-compressed
// frames could claim gigabytes. One pass over the records, reading the
// compressed blocks without decoding them, tells whether all frames together
// stay within the raster limit before anything is decoded.
bool GifFramesFit(std::vector<unsigned char>& gifData) {
    GifMemorySource source = {gifData.data(), gifData.size(), 0};
    GifHandle handle(DGifOpen(&source, GifMemReadFunc, nullptr));
    if (handle.gif == nullptr) return false;
    GifFileType* gif = handle.gif;
    uint64_t total = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == TERMINATE_RECORD_TYPE) return true;
        GifByteType* block = nullptr;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) return false;
            const uint64_t frame = uint64_t(unsigned(gif->Image.Width)) * unsigned(gif->Image.Height);
            total += frame;
            if (!RasterFits(total, 1, 1)) return false;
            int codeSize = 0;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
            while (block != nullptr)
                if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
        } else {
            return false;
        }
    }
}

}  // namespace

bool Gif2RGB(std::vector<unsigned char>& rgb, std::vector<unsigned char>& alpha, unsigned* width, unsigned* height,
             std::vector<unsigned char>& gifData) {
    if (width == nullptr || height == nullptr) return false;
    if (!GifFramesFit(gifData)) return false;
    GifMemorySource source = {gifData.data(), gifData.size(), 0};
    GifHandle handle(DGifOpen(&source, GifMemReadFunc, nullptr));
    if (handle.gif == nullptr) return false;
    GifFileType* gif = handle.gif;
    if (DGifSlurp(gif) != GIF_OK) return false;
    // A file may be valid and hold no image at all.
    if (gif->ImageCount < 1 || gif->SavedImages == nullptr) return false;

    GraphicsControlBlock gcb;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    const bool transparency = gcb.TransparentColor != NO_TRANSPARENT_COLOR;

    const SavedImage& frame = gif->SavedImages[0];
    const int w = frame.ImageDesc.Width, h = frame.ImageDesc.Height;
    if (w <= 0 || h <= 0 || frame.RasterBits == nullptr || !RasterFits(unsigned(w), unsigned(h), 3)) return false;
    const ColorMapObject* map = frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) return false;

    // Built aside: the caller's vectors change only on success.
    const size_t pixels = size_t(w) * size_t(h);
    std::vector<unsigned char> rgbOut(3 * pixels), alphaOut(transparency ? pixels : 0);
    const GifByteType* raster = frame.RasterBits;
    for (size_t k = 0; k < pixels; ++k) {
        const int index = raster[k];
        // The code size of the image data may allow more indexes than the map has.
        if (index >= map->ColorCount) return false;
        if (transparency) alphaOut[k] = index == gcb.TransparentColor ? 0 : 255;
        const GifColorType& c = map->Colors[index];
        rgbOut[3 * k] = c.Red;
        rgbOut[3 * k + 1] = c.Green;
        rgbOut[3 * k + 2] = c.Blue;
    }
    if (!handle.Close()) return false;

    rgb.swap(rgbOut);
    if (transparency) alpha.swap(alphaOut);
    *width = unsigned(w);
    *height = unsigned(h);
    return true;
}

}  // namespace QORPDFCoreLib
