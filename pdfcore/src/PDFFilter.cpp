#include "qorpdfcore/PDFFilter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Predictor.h"
#include "qorpdfcore/PDFCoreException.h"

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
    InputSlicer(const unsigned char* data, size_t size) : m_next(data), m_left(size) {}
    void Refill(z_stream& z) {
        if (z.avail_in != 0 || m_left == 0) return;
        const size_t slice = std::min(m_left, kMaxSlice);
        z.next_in = const_cast<unsigned char*>(m_next);
        z.avail_in = static_cast<uInt>(slice);
        m_next += slice;
        m_left -= slice;
    }
    bool AllGiven() const { return m_left == 0; }
    // Input bytes not handed to zlib yet.
    size_t Left() const { return m_left; }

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

// The input ended inside the zlib stream.
class InputEnded : public FlateDecodeFilterException {
public:
    explicit InputEnded(const wchar_t* message) : FlateDecodeFilterException(message) {}
};

// The output passed the limit: no other reading of the input helps.
class OutputTooLarge : public FlateDecodeFilterException {
public:
    explicit OutputTooLarge(const wchar_t* message) : FlateDecodeFilterException(message) {}
};

// One run of zlib's inflate over all of the input, fed in slices.
class Inflation {
public:
    // raw: deflate data without the zlib header and checksum.
    Inflation(const unsigned char* input, size_t size, bool raw) : m_in(input, size) {
        if (inflateInit2(&m_z.z, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK)
            throw FlateDecodeFilterException(kInflateFailed);
        m_z.open = true;
    }
    // Inflates into out (room bytes); the count it produced. Anything but
    // progress or the end of a complete stream fails: Z_BUF_ERROR says that
    // none was possible, i.e. the input ended inside the stream.
    // `broke`, where given, is set instead of the failure being thrown,
    // and what the step inflated before it broke is kept.
    size_t Step(unsigned char* out, size_t room, bool* broke = nullptr) {
        m_in.Refill(m_z.z);
        const size_t slice = std::min(room, kMaxSlice);
        m_z.z.next_out = out;
        m_z.z.avail_out = static_cast<uInt>(slice);
        const int status = inflate(&m_z.z, Z_NO_FLUSH);
        const size_t produced = slice - m_z.z.avail_out;
        const bool ended = status == Z_BUF_ERROR && m_z.z.avail_in == 0 && m_in.AllGiven();
        if (ended || (status != Z_OK && status != Z_STREAM_END)) {
            if (broke != nullptr) {
                *broke = true;
                m_damaged = !ended;
                return produced;
            }
            if (ended) throw InputEnded(kInflateFailed);
            throw FlateDecodeFilterException(kInflateFailed);
        }
        m_ended = status == Z_STREAM_END;
        return produced;
    }
    bool Ended() const { return m_ended; }
    // It broke off on data zlib refuses, not for want of more input.
    bool Damaged() const { return m_damaged; }
    // Input bytes after the end of the stream, once it ended.
    size_t Unused() const { return m_z.z.avail_in + m_in.Left(); }

private:
    ZStream<inflateEnd> m_z;
    InputSlicer m_in;
    bool m_ended = false;
    bool m_damaged = false;
};

// Inflates all of input into out, in one pass for all but the rarest
// streams. The output grows by doubling from a guess of a few times the
// input, without clearing the new room, up to what a stream of that input
// plausibly needs (at least 16 MiB, else 64 times the input). A stream
// going past that is counted through a small window until it ends or
// passes the limit, so a deflate bomb is turned away without its output
// being kept; one that ends within the limit is inflated again into a
// buffer of its exact size. More than limit bytes of output, or anything
// but a complete zlib stream, fails. Bytes after the end of the zlib
// stream (an end of line before "endstream", say) are ignored. `raw`:
// deflate data alone; the count of input bytes after its end goes to
// `unused`.
void InflateAll(const unsigned char* input, size_t n, bool raw, Bytes& out, size_t limit, size_t& unused) {
    const size_t kMax = std::numeric_limits<size_t>::max();
    const size_t plausible = PlausibleInflatedSize(n);
    // One byte of room past the limit tells a stream of exactly `limit`
    // bytes from a longer one.
    const size_t kept = std::min(plausible, limit == kMax ? limit : limit + 1);
    size_t capacity = std::min(kept, std::max<size_t>(size_t(1) << 16, n > kMax / 4 ? kMax : n * 4));
    out.RemoveAll();
    out.Reserve(capacity);
    Inflation pass(input, n, raw);
    size_t total = 0;
    std::unique_ptr<unsigned char[]> window;
    while (!pass.Ended()) {
        if (window == nullptr && total == capacity) {
            if (capacity < kept) {
                capacity = capacity > kept / 2 ? kept : capacity * 2;
                out.SetSize(total);
                out.Reserve(capacity);
            } else {
                window.reset(new unsigned char[FlateDecodeFilter::WindowSize]);
            }
        }
        const size_t produced = window != nullptr ? pass.Step(window.get(), FlateDecodeFilter::WindowSize)
                                                  : pass.Step(out.GetData() + total, capacity - total);
        total += produced;
        if (total > limit) throw OutputTooLarge(kInflateFailed);
    }
    unused = pass.Unused();
    if (window == nullptr) {
        out.SetSize(total);
        // Data far smaller than the room first taken keep only their own:
        // decoded object streams stay with their document, and a thousand
        // of them would each hold 64 kB for a few kB of objects.
        if (capacity - total > total && capacity - total >= 4096) {
            Bytes fitted = total != 0 ? Bytes(out.GetData(), total) : Bytes();
            out = std::move(fitted);
        }
        return;
    }
    // A byte of room past the end lets zlib report the end of the stream.
    out.RemoveAll();
    out.Reserve(total + 1);
    Inflation again(input, n, raw);
    size_t written = 0;
    while (!again.Ended()) {
        written += again.Step(out.GetData() + written, total + 1 - written);
        if (written > total) throw FlateDecodeFilterException(kInflateFailed);
    }
    if (written != total) throw FlateDecodeFilterException(kInflateFailed);
    out.SetSize(total);
}

// Inflates a zlib stream; one whose deflate data ends complete but whose
// checksum is missing, cut short or wrong is inflated too, and its bytes
// kept, as every reader does. Anything else fails as before: data cut
// inside a block, a damaged block, no zlib header.
void InflateAll(const Bytes& input, Bytes& out, size_t limit) {
    size_t unused = 0;
    const unsigned char* b = input.GetData();
    // A zlib header (deflate, no preset dictionary) before the data.
    const bool header = input.GetSize() > 2 && (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 &&
                        (b[0] * 256 + b[1]) % 31 == 0 && (b[1] & 0x20) == 0;
    // Behind such a header the bytes kept are the deflate data's whatever
    // the checksum says: they are inflated as deflate data alone, and no
    // checksum is computed for nothing. Any other start fails as zlib
    // fails on it.
    if (!header) {
        InflateAll(input.GetData(), input.GetSize(), false, out, limit, unused);
        return;
    }
    InflateAll(input.GetData() + 2, input.GetSize() - 2, true, out, limit, unused);
}

}  // namespace

size_t PlausibleInflatedSize(size_t encoded) {
    const size_t kMax = std::numeric_limits<size_t>::max();
    return std::max<size_t>(size_t(16) << 20, encoded > kMax / 64 ? kMax : encoded * 64);
}

struct FlateReader::Run {
    Run(const unsigned char* data, size_t size, bool raw) : inflation(data, size, raw) {}
    Inflation inflation;
};

FlateReader::FlateReader(const unsigned char* data, size_t size, size_t cap) : m_cap(cap) {
    // As whole streams are inflated: behind a zlib header the deflate data
    // alone (the checksum forgiven); any other start fails as zlib fails
    // on it; no data are no zlib stream.
    const bool header = size > 2 && (data[0] & 0x0F) == 8 && (data[0] >> 4) <= 7 &&
                        (data[0] * 256 + data[1]) % 31 == 0 && (data[1] & 0x20) == 0;
    try {
        if (size == 0) throw FlateDecodeFilterException(kInflateFailed);
        m_run.reset(header ? new Run(data + 2, size - 2, true) : new Run(data, size, false));
    } catch (const FlateDecodeFilterException&) {
        m_failed = true;
    }
}

FlateReader::~FlateReader() = default;

size_t FlateReader::Read(unsigned char* out, size_t room) {
    while (!m_failed && !m_pastCap && !m_ended && room != 0) {
        // Data that break off give what they inflated up to there, as
        // readers draw them.
        bool broke = false;
        const size_t produced = m_run->inflation.Step(out, room, &broke);
        m_failed = broke;
        m_damaged = broke && m_run->inflation.Damaged();
        m_ended = m_run->inflation.Ended();
        if (produced > m_cap - m_total) {
            m_pastCap = true;
            return 0;
        }
        m_total += produced;
        if (produced != 0) return produced;
    }
    return 0;
}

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

bool IsWholeZlibStream(const Bytes& data, size_t limit) {
    Bytes out;
    size_t unused = 0;
    try {
        InflateAll(data.GetData(), data.GetSize(), false, out, limit, unused);
    } catch (const FlateDecodeFilterException&) {
        return false;
    }
    if (unused > 2) return false;
    const unsigned char* tail = data.GetData() + (data.GetSize() - unused);
    if (unused == 2) return tail[0] == '\r' && tail[1] == '\n';
    return unused == 0 || tail[0] == '\n' || tail[0] == '\r';
}

bool DecodeLeading(std::string_view filter, std::string_view bytes, size_t cap, std::string& out) {
    out.clear();
    auto white = [](unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; };
    if (filter == "ASCIIHexDecode" || filter == "AHx") {
        int high = -1;
        for (unsigned char c : bytes) {
            if (out.size() >= cap || c == '>') break;
            if (white(c)) continue;
            int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (v < 0) return false;
            if (high < 0) {
                high = v;
            } else {
                out += static_cast<char>(high << 4 | v);
                high = -1;
            }
        }
        if (high >= 0 && out.size() < cap) out += static_cast<char>(high << 4);
        return true;
    }
    if (filter == "ASCII85Decode" || filter == "A85") {
        unsigned long long group = 0;
        int count = 0;
        for (unsigned char c : bytes) {
            if (out.size() >= cap || c == '~') break;
            if (white(c)) continue;
            if (c == 'z' && count == 0) {
                out.append(4, '\0');
                continue;
            }
            if (c < '!' || c > 'u') return false;
            group = group * 85 + (c - '!');
            if (++count == 5) {
                if (group > 0xFFFFFFFFull) return false;
                for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((group >> shift) & 0xFF);
                group = 0;
                count = 0;
            }
        }
        if (count > 1) {
            for (int i = count; i < 5; ++i) group = group * 85 + 84;
            for (int i = 0, shift = 24; i < count - 1; ++i, shift -= 8)
                out += static_cast<char>((group >> shift) & 0xFF);
        }
        return true;
    }
    if (filter == "RunLengthDecode" || filter == "RL") {
        for (size_t at = 0; at < bytes.size() && out.size() < cap;) {
            const unsigned char length = static_cast<unsigned char>(bytes[at++]);
            if (length == 128) break;
            if (length < 128) {
                const size_t n = std::min<size_t>(length + 1u, bytes.size() - at);
                out.append(bytes.substr(at, n));
                at += n;
            } else if (at < bytes.size()) {
                out.append(257u - length, bytes[at++]);
            }
        }
        return true;
    }
    return false;
}

namespace {

// LZW as readers decode it: 9- to 12-bit codes, 256 clearing the table and
// 257 ending the data; the code width grows one code early unless
// `earlyChange` is 0. An unknown code ends the data there, as it ends them
// for readers; a table that fills without being cleared is read apart.
ChainDecoding LzwDecode(std::string_view in, int earlyChange, size_t cap, std::string& out) {
    struct Entry {
        unsigned int prefix;  // the code this one extends
        unsigned char last;
        unsigned int length;
    };
    std::vector<Entry> table(4097);
    for (unsigned int c = 0; c < 256; ++c) table[c] = Entry{0, static_cast<unsigned char>(c), 1};
    const unsigned int early = earlyChange != 0 ? 1 : 0;
    unsigned int next = 258, bits = 9;
    bool first = true;
    unsigned int previous = 0;
    unsigned long long buffer = 0;
    unsigned int held = 0;
    size_t at = 0;
    out.clear();
    for (;;) {
        while (held < bits && at < in.size()) {
            buffer = (buffer << 8) | static_cast<unsigned char>(in[at++]);
            held += 8;
        }
        if (held < bits) return ChainDecoding::kDecoded;
        const unsigned int code = static_cast<unsigned int>((buffer >> (held - bits)) & ((1u << bits) - 1));
        held -= bits;
        if (code == 257) return ChainDecoding::kDecoded;
        if (code == 256) {
            next = 258;
            bits = 9;
            first = true;
            continue;
        }
        if (next >= 4097) return ChainDecoding::kBroken;
        if (code > next) return ChainDecoding::kDecoded;
        if (code == next && first) return ChainDecoding::kBroken;
        // The sequence of `code`; for the code not yet in the table, the
        // previous one's and its own first byte.
        const unsigned int source = code == next ? previous : code;
        const unsigned int length = table[source].length + (code == next ? 1 : 0);
        if (length > cap || out.size() > cap - length) return ChainDecoding::kPastCap;
        const size_t start = out.size();
        out.resize(start + length);
        size_t write = start + table[source].length;
        for (unsigned int c = source;; c = table[c].prefix) {
            out[--write] = static_cast<char>(table[c].last);
            if (table[c].length == 1) break;
        }
        if (code == next) out[start + length - 1] = out[start];
        if (!first) {
            table[next] = Entry{previous, static_cast<unsigned char>(out[start]), table[previous].length + 1};
            ++next;
            if (next + early == 512)
                bits = 10;
            else if (next + early == 1024)
                bits = 11;
            else if (next + early == 2048)
                bits = 12;
        }
        first = false;
        previous = code;
    }
}

}  // namespace

ChainDecoding DecodeChain(const std::vector<FilterStep>& steps, std::string_view bytes, size_t cap, std::string& out,
                          size_t& spent) {
    spent = 0;
    std::string current(bytes), next;
    for (const FilterStep& step : steps) {
        const std::string& name = step.name;
        next.clear();
        bool predicted = false;
        if (name == "FlateDecode" || name == "Fl") {
            FlateReader reader(reinterpret_cast<const unsigned char*>(current.data()), current.size(), cap);
            for (;;) {
                const size_t start = next.size();
                // One byte past the cap tells data of exactly `cap` bytes
                // from more.
                const size_t room = cap - start < (size_t(1) << 16) ? cap - start + 1 : size_t(1) << 16;
                next.resize(start + room);
                const size_t got = reader.Read(reinterpret_cast<unsigned char*>(&next[start]), next.size() - start);
                next.resize(start + got);
                if (got == 0) break;
            }
            if (reader.PastCap()) return ChainDecoding::kPastCap;
            // Readers draw apart what inflated before a damaged block.
            if (reader.Damaged() && reader.Inflated() != 0) return ChainDecoding::kBroken;
            predicted = true;
        } else if (name == "LZWDecode" || name == "LZW") {
            const ChainDecoding lzw = LzwDecode(current, step.earlyChange, cap, next);
            if (lzw != ChainDecoding::kDecoded) return lzw;
            predicted = true;
        } else if (name == "ASCIIHexDecode" || name == "AHx" || name == "ASCII85Decode" || name == "A85" ||
                   name == "RunLengthDecode" || name == "RL") {
            if (!DecodeLeading(name, current, cap == std::numeric_limits<size_t>::max() ? cap : cap + 1, next))
                return ChainDecoding::kBroken;
            if (next.size() > cap) return ChainDecoding::kPastCap;
        } else {
            return ChainDecoding::kUnknown;
        }
        if (predicted && step.parms.m_predictor != 0) {
            const DecodeParms& parms = step.parms;
            // Only what every reader undoes alike: TIFF on 8-bit
            // components, PNG over whole rows.
            if (parms.m_predictor == 2 && parms.m_bitsPerComponent != 8) return ChainDecoding::kBroken;
            try {
                Bytes rows(reinterpret_cast<const unsigned char*>(next.data()), next.size());
                if (parms.m_predictor >= 10) {
                    if (parms.m_columns <= 0 || parms.m_colors <= 0 || parms.m_bitsPerComponent <= 0 ||
                        parms.m_columns > (1 << 24) || parms.m_colors > 64 || parms.m_bitsPerComponent > 64)
                        return ChainDecoding::kBroken;
                    const unsigned long long row =
                        (static_cast<unsigned long long>(parms.m_columns) * static_cast<unsigned>(parms.m_colors) *
                             static_cast<unsigned>(parms.m_bitsPerComponent) +
                         7) /
                        8;
                    if (next.size() % (row + 1) != 0) return ChainDecoding::kBroken;
                }
                const Bytes undone = Predictor::DecodePredictor(std::move(rows), parms);
                next.assign(reinterpret_cast<const char*>(undone.GetData()), undone.GetSize());
            } catch (const PDFException&) {
                return ChainDecoding::kBroken;
            }
        }
        spent += next.size();
        current.swap(next);
    }
    out.swap(current);
    return ChainDecoding::kDecoded;
}

}  // namespace QORPDFCoreLib
