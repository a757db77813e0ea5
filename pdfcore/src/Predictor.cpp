#include "Predictor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

// Row geometry of a parameter set, worked out in 64 bits and refused when a
// value is not positive or the row length does not fit a signed 32-bit int.
struct RowGeometry {
    size_t rowLength;
    size_t bytesPerPixel;  // at least 1 (PNG counts a pixel under 8 bits as one byte)
};

RowGeometry Geometry(const DecodeParms& parms, const char* method) {
    int64_t bitsPerPixel = 0, bitsPerRow = 0;
    if (parms.m_columns <= 0 || parms.m_colors <= 0 || parms.m_bitsPerComponent <= 0 ||
        __builtin_mul_overflow(int64_t(parms.m_colors), int64_t(parms.m_bitsPerComponent), &bitsPerPixel) ||
        __builtin_mul_overflow(bitsPerPixel, int64_t(parms.m_columns), &bitsPerRow) ||
        bitsPerRow > int64_t(std::numeric_limits<int32_t>::max()) * 8)
        throw PDFException(QORStringW(L"Invalid predictor parameters"), ERR_GENERAL, QORString("Predictor"),
                           QORString(method));
    RowGeometry g;
    g.rowLength = static_cast<size_t>((bitsPerRow + 7) / 8);
    g.bytesPerPixel = static_cast<size_t>(bitsPerPixel / 8);
    if (g.bytesPerPixel == 0) g.bytesPerPixel = 1;
    return g;
}

inline unsigned char Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    if (pb <= pc) return static_cast<unsigned char>(b);
    return static_cast<unsigned char>(c);
}

// The prediction of PNG filter type 1 to 4 for byte i of a row, from the
// row's own unfiltered bytes (cur) and the previous unfiltered row (prev).
inline unsigned char Prediction(int type, const unsigned char* cur, const unsigned char* prev, size_t i, size_t bpp) {
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= bpp ? prev[i - bpp] : 0;
    switch (type) {
        case 1: return static_cast<unsigned char>(a);
        case 2: return static_cast<unsigned char>(b);
        case 3: return static_cast<unsigned char>((a + b) / 2);
        case 4: return Paeth(a, b, c);
        default: return 0;
    }
}

bool IsTiff(const DecodeParms& parms) { return parms.m_predictor == 2; }

}  // namespace

Bytes Predictor::DecodePredictor(Bytes data, const DecodeParms& parms) {
    if (parms.m_predictor == 0) return data;
    const RowGeometry g = Geometry(parms, "DecodePredictor");
    const size_t n = data.GetSize();
    unsigned char* d = data.GetData();

    if (IsTiff(parms)) {
        if (parms.m_bitsPerComponent != 8) return data;
        for (size_t row = 0; g.rowLength <= n - row; row += g.rowLength)
            for (size_t i = g.bytesPerPixel; i < g.rowLength; ++i)
                d[row + i] = static_cast<unsigned char>(d[row + i] + d[row + i - g.bytesPerPixel]);
        return data;
    }

    // PNG: a type byte and rowLength bytes per row; the output can only be
    // shorter than the input, so nothing larger than the input is allocated.
    Bytes out;
    const size_t stride = g.rowLength + 1;
    const size_t rows = n / stride;
    if (rows == 0) return out;
    out.SetSize(rows * g.rowLength);
    Bytes zeros;
    zeros.SetSize(g.rowLength);  // the row above the first one
    std::memset(zeros.GetData(), 0, g.rowLength);
    const unsigned char* prev = zeros.GetData();
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char* in = d + r * stride;
        const int type = in[0];
        if (type > 4)
            throw PDFException(QORStringW(L"Unkown predictor type"), ERR_GENERAL, QORString("Predictor"),
                               QORString("DecodePredictor"));
        unsigned char* cur = out.GetData() + r * g.rowLength;
        for (size_t i = 0; i < g.rowLength; ++i)
            cur[i] = static_cast<unsigned char>(in[1 + i] + Prediction(type, cur, prev, i, g.bytesPerPixel));
        prev = cur;
    }
    return out;
}

Bytes Predictor::EncodePredictor(Bytes data, const DecodeParms& parms) {
    if (parms.m_predictor == 0) return data;
    const RowGeometry g = Geometry(parms, "EncodePredictor");
    const size_t n = data.GetSize();
    const unsigned char* d = data.GetData();

    if (IsTiff(parms)) {
        if (parms.m_bitsPerComponent != 8) return data;
        Bytes out(data);
        for (size_t row = 0; g.rowLength <= n - row; row += g.rowLength)
            for (size_t i = g.bytesPerPixel; i < g.rowLength; ++i)
                out.GetData()[row + i] = static_cast<unsigned char>(d[row + i] - d[row + i - g.bytesPerPixel]);
        return out;
    }

    if (n % g.rowLength != 0)
        throw PDFException(QORStringW(L"Data length is not a multiple of the row length"), ERR_INVALID_ARGUMENT,
                           QORString("Predictor"), QORString("EncodePredictor"));
    const size_t rows = n / g.rowLength;
    Bytes out;
    if (rows == 0) return out;
    out.SetSize(rows * (g.rowLength + 1));
    Bytes zeros;
    zeros.SetSize(g.rowLength);
    std::memset(zeros.GetData(), 0, g.rowLength);
    const unsigned char* prev = zeros.GetData();
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char* cur = d + r * g.rowLength;
        // Each row takes the filter type whose residuals, read as signed
        // bytes, have the smallest sum of magnitudes (the usual PNG choice).
        int best = 0;
        uint64_t bestCost = std::numeric_limits<uint64_t>::max();
        for (int type = 0; type <= 4; ++type) {
            uint64_t cost = 0;
            for (size_t i = 0; i < g.rowLength && cost < bestCost; ++i)
                cost += std::abs(static_cast<signed char>(cur[i] - Prediction(type, cur, prev, i, g.bytesPerPixel)));
            if (cost < bestCost) {
                bestCost = cost;
                best = type;
            }
        }
        unsigned char* o = out.GetData() + r * (g.rowLength + 1);
        o[0] = static_cast<unsigned char>(best);
        for (size_t i = 0; i < g.rowLength; ++i)
            o[1 + i] = static_cast<unsigned char>(cur[i] - Prediction(best, cur, prev, i, g.bytesPerPixel));
        prev = cur;
    }
    return out;
}

}  // namespace QORPDFCoreLib
