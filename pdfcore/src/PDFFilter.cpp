#include "PDFFilter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "PDFCoreException.h"
#include "Predictor.h"

namespace QORPDFCoreLib {

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

const wchar_t* const kInflateFailed = L"FlateDecodeFilter: inflate failed.";
const wchar_t* const kDeflateFailed = L"FlateDecodeFilter: deflate failed.";

// zlib counts input in 32-bit units: larger inputs go in slices.
const size_t kMaxSlice = size_t(1) << 30;

// Hands zlib the input in slices its 32-bit counters can hold.
class InputSlicer {
public:
    explicit InputSlicer(const Bytes& data) : m_next(data.GetData()), m_left(data.GetSize()) {}
    void Refill(z_stream& z) {
        if (z.avail_in != 0 || m_left == 0) return;
        const size_t slice = std::min(m_left, kMaxSlice);
        z.next_in = const_cast<unsigned char*>(m_next);
        z.avail_in = static_cast<uInt>(slice);
        m_next += slice;
        m_left -= slice;
    }
    bool AllGiven() const { return m_left == 0; }

private:
    const unsigned char* m_next;
    size_t m_left;
};

// A zlib stream that is ended however the call leaves.
template <int (*End)(z_streamp)>
struct ZStream {
    z_stream z;
    bool open;
    ZStream() : open(false) { std::memset(&z, 0, sizeof(z)); }
    ~ZStream() {
        if (open) End(&z);
    }
};

// Inflates all of input into out (room bytes). With rewind, every round
// starts again at out, so only the count matters; without it the output
// is laid out one round after the other. More than limit bytes of output,
// or anything but a complete zlib stream, fails. Returns the byte count.
size_t InflateAll(const Bytes& input, unsigned char* out, size_t room, bool rewind, size_t limit) {
    ZStream<inflateEnd> s;
    if (inflateInit(&s.z) != Z_OK) throw FlateDecodeFilterException(kInflateFailed);
    s.open = true;
    InputSlicer in(input);
    size_t total = 0;
    unsigned char* pos = out;
    size_t left = room;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        in.Refill(s.z);
        if (rewind) {
            pos = out;
            left = room;
        }
        const size_t slice = std::min(left, kMaxSlice);
        s.z.next_out = pos;
        s.z.avail_out = static_cast<uInt>(slice);
        status = inflate(&s.z, Z_NO_FLUSH);
        // Every round makes progress or fails: Z_BUF_ERROR says that none
        // was possible, i.e. the input ended inside the stream.
        if (status != Z_OK && status != Z_STREAM_END) throw FlateDecodeFilterException(kInflateFailed);
        const size_t produced = slice - s.z.avail_out;
        if (produced > limit - total) throw FlateDecodeFilterException(kInflateFailed);
        total += produced;
        pos += produced;
        left -= produced;
    }
    // Bytes after the end of the zlib stream (an end of line before
    // "endstream", say) are ignored.
    return total;
}

}  // namespace

void DecodeParms::SetPredictor(int predictor) {
    if (!IsValidPredictor(predictor))
        throw PDFException(QORStringW(L"Invalid predictor value"), ERR_GENERAL, QORString("DecodeParms"),
                           QORString("DecodeFromDict"));
    m_predictor = predictor;
    m_columns = 1;
    m_colors = 1;
    m_bitsPerComponent = 8;
}

Bytes FlateDecodeFilter::Decode() {
    m_decodedData.RemoveAll();
    // Empty input is no zlib stream: it fails like a truncated one.
    if (m_encodedData.IsEmpty()) throw FlateDecodeFilterException(kInflateFailed);

    // Two passes: the first one only checks the stream and counts its bytes
    // through a small window, so a deflate bomb is turned away without a
    // byte of its output being kept; the second one inflates straight into a
    // result of the exact size.
    size_t total;
    {
        std::unique_ptr<unsigned char[]> window(new unsigned char[WindowSize]);
        total = InflateAll(m_encodedData, window.get(), WindowSize, true, m_maxDecodedSize);
    }
    m_decodedData.SetSize(total);
    if (total != 0 && InflateAll(m_encodedData, m_decodedData.GetData(), total, false, total) != total)
        throw FlateDecodeFilterException(kInflateFailed);

    if (m_decodeParms.m_predictor != 0) m_decodedData = Predictor::DecodePredictor(m_decodedData, m_decodeParms);
    return m_decodedData;
}

Bytes FlateDecodeFilter::Encode() {
    m_encodedData.RemoveAll();
    Bytes working(m_decodedData);
    if (m_decodeParms.m_predictor != 0) working = Predictor::EncodePredictor(working, m_decodeParms);

    ZStream<deflateEnd> s;
    if (deflateInit(&s.z, Z_BEST_COMPRESSION) != Z_OK) throw FlateDecodeFilterException(kDeflateFailed);
    s.open = true;
    // Level 9 with at most 768 match probes per position instead of zlib's
    // 4096: those make repetitive content such as page text many times
    // slower for a negligible gain in size.
    if (deflateTune(&s.z, 32, 258, 258, 768) != Z_OK) throw FlateDecodeFilterException(kDeflateFailed);

    // The whole stream goes straight into a result of zlib's upper bound.
    // Empty input still makes a complete zlib stream (header, empty final
    // block, checksum), which any reader inflates to nothing.
    m_encodedData.SetSize(deflateBound(&s.z, working.GetSize()));
    InputSlicer in(working);
    unsigned char* out = m_encodedData.GetData();
    size_t room = m_encodedData.GetSize();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        in.Refill(s.z);
        const size_t slice = std::min(room, kMaxSlice);
        s.z.next_out = out;
        s.z.avail_out = static_cast<uInt>(slice);
        status = deflate(&s.z, in.AllGiven() ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) throw FlateDecodeFilterException(kDeflateFailed);
        const size_t produced = slice - s.z.avail_out;
        out += produced;
        room -= produced;
    }
    m_encodedData.SetSize(m_encodedData.GetSize() - room);
    return m_encodedData;
}

}  // namespace QORPDFCoreLib
