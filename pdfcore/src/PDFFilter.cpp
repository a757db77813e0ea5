#include "PDFFilter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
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

// Inflates all of input into out in one pass. The output grows by
// doubling from a guess of a few times the input: each step copies what is
// there without clearing the new room. More than limit bytes of output, or
// anything but a complete zlib stream, fails.
void InflateAll(const Bytes& input, Bytes& out, size_t limit) {
    ZStream<inflateEnd> s;
    if (inflateInit(&s.z) != Z_OK) throw FlateDecodeFilterException(kInflateFailed);
    s.open = true;
    InputSlicer in(input);
    // One byte of room past the limit tells a stream of exactly `limit`
    // bytes from a longer one.
    const size_t ceiling = limit == std::numeric_limits<size_t>::max() ? limit : limit + 1;
    size_t capacity = std::min(ceiling, std::max<size_t>(size_t(1) << 16, input.GetSize() * 4));
    out.RemoveAll();
    out.Reserve(capacity);
    size_t total = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (total == capacity) {
            if (capacity == ceiling) throw FlateDecodeFilterException(kInflateFailed);
            capacity = capacity > ceiling / 2 ? ceiling : capacity * 2;
            out.SetSize(total);
            out.Reserve(capacity);
        }
        in.Refill(s.z);
        const size_t slice = std::min(capacity - total, kMaxSlice);
        s.z.next_out = out.GetData() + total;
        s.z.avail_out = static_cast<uInt>(slice);
        status = inflate(&s.z, Z_NO_FLUSH);
        // Every round makes progress or fails: Z_BUF_ERROR says that none
        // was possible, i.e. the input ended inside the stream.
        if (status != Z_OK && status != Z_STREAM_END) throw FlateDecodeFilterException(kInflateFailed);
        total += slice - s.z.avail_out;
        if (total > limit) throw FlateDecodeFilterException(kInflateFailed);
    }
    // Bytes after the end of the zlib stream (an end of line before
    // "endstream", say) are ignored.
    out.SetSize(total);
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

    // Output past the limit fails before more is kept: a deflate bomb
    // costs no more memory than the largest stream accepted.
    InflateAll(m_encodedData, m_decodedData, m_maxDecodedSize);

    if (m_decodeParms.m_predictor != 0)
        m_decodedData = Predictor::DecodePredictor(std::move(m_decodedData), m_decodeParms);
    // The result is handed over, not copied.
    return std::move(m_decodedData);
}

Bytes FlateDecodeFilter::Encode() {
    m_encodedData.RemoveAll();
    // Without a predictor the input is read where it is.
    Bytes predicted;
    if (m_decodeParms.m_predictor != 0) predicted = Predictor::EncodePredictor(m_decodedData, m_decodeParms);
    const Bytes& working = m_decodeParms.m_predictor != 0 ? predicted : m_decodedData;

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
