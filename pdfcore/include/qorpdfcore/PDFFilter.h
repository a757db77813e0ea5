// Stream filters of the PDF core: the decode parameters of a stream, the
// filter interface and the one full filter there is, FlateDecode (zlib
// format), and the start of the chains that may stand before it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFObj;
class PDFDoc;

// The four predictor parameters of a stream's /DecodeParms. A plain value.
class DecodeParms {
public:
    // No /DecodeParms: no predictor, one column, one colour, 8 bits.
    DecodeParms() : m_predictor(0), m_columns(1), m_colors(1), m_bitsPerComponent(8) {}
    // The four values as they stand, unchecked (the predictor checks the
    // derived sizes before it walks any row).
    DecodeParms(int predictor, int columns, int colors, int bitsPerComponent)
        : m_predictor(predictor), m_columns(columns), m_colors(colors), m_bitsPerComponent(bitsPerComponent) {}

    // Reading a /DecodeParms value is done in two halves so that the part
    // that needs no object model can be used on its own:
    //  - SetNoPredictor(): the stream has no /DecodeParms. Only the predictor
    //    is reset; the other three values stay as they were.
    //  - SetPredictor(value): the /Predictor integer of a /DecodeParms
    //    dictionary. 2 (TIFF) and 10 or more (PNG) are accepted and reset
    //    the other three values to 1, 1 and 8, which the dictionary's
    //    /Columns, /Colors and /BitsPerComponent then overwrite through
    //    SetColumns, SetColors and SetBitsPerComponent. Any other value
    //    (1, which means no prediction, included) throws PDFException ERR_GENERAL
    //    "Invalid predictor value" (class "DecodeParms", method "DecodeFromDict")
    //    and leaves the parameters unchanged.
    // DecodeFromDict reads a /DecodeParms value through these four: null
    // (none) resets the predictor only; otherwise the value must be exactly a
    // PDFDictionary with an integer /Predictor (references followed through
    // doc), else PDFException ERR_GENERAL "DecodeParms dictionary is not a dictionary"
    // or "Predictor is not a integer".
    void DecodeFromDict(PDFObj* obj, PDFDoc* doc);
    void SetNoPredictor() { m_predictor = 0; }
    void SetPredictor(int predictor);
    void SetColumns(int columns) { m_columns = columns; }
    void SetColors(int colors) { m_colors = colors; }
    void SetBitsPerComponent(int bitsPerComponent) { m_bitsPerComponent = bitsPerComponent; }

    static bool IsValidPredictor(int predictor) { return predictor == 2 || predictor >= 10; }

    bool operator==(const DecodeParms& other) const {
        return m_predictor == other.m_predictor && m_columns == other.m_columns && m_colors == other.m_colors &&
               m_bitsPerComponent == other.m_bitsPerComponent;
    }
    bool operator!=(const DecodeParms& other) const { return !(*this == other); }

    int m_predictor;
    int m_columns;
    int m_colors;
    int m_bitsPerComponent;
};

// One filter step. A filter object serves one call: the caller fills one
// side and the parameters, calls Decode or Encode and throws it away.
class PDFFilter {
public:
    PDFFilter() {}
    explicit PDFFilter(const DecodeParms& parms) : m_decodeParms(parms) {}
    virtual ~PDFFilter() {}

    // Turns the encoded bytes into new decoded bytes and returns a copy.
    virtual qorstd::QORArray<unsigned char> Decode() = 0;
    // Turns the decoded bytes into new encoded bytes and returns a copy.
    virtual qorstd::QORArray<unsigned char> Encode() = 0;

    void SetEncodedData(const qorstd::QORArray<unsigned char>& data) { m_encodedData = data; }
    void SetDecodedData(const qorstd::QORArray<unsigned char>& data) { m_decodedData = data; }
    void SetDecodeParms(const DecodeParms& parms) { m_decodeParms = parms; }
    const qorstd::QORArray<unsigned char>& GetEncodedData() const { return m_encodedData; }
    const qorstd::QORArray<unsigned char>& GetDecodedData() const { return m_decodedData; }
    const DecodeParms& GetDecodeParms() const { return m_decodeParms; }

protected:
    qorstd::QORArray<unsigned char> m_encodedData;
    qorstd::QORArray<unsigned char> m_decodedData;
    DecodeParms m_decodeParms;
};

// zlib-format deflate and inflate, with the stream's predictor applied after
// inflating and before deflating.
//
// Every byte inflated comes from a file: the decoded size is capped (by
// default at MaxDecodedSize, lower when the owner says so), and a stream
// that would inflate beyond the cap fails like any corrupt stream.
class FlateDecodeFilter : public PDFFilter {
public:
    enum : size_t {
        WindowSize = 0x80000,               // bytes moved through zlib per round
        MaxDecodedSize = size_t(256) << 20  // largest decoded stream accepted
    };

    FlateDecodeFilter() : m_maxDecodedSize(MaxDecodedSize) {}
    explicit FlateDecodeFilter(const DecodeParms& parms) : PDFFilter(parms), m_maxDecodedSize(MaxDecodedSize) {}

    // Inflates the encoded bytes; FlateDecodeFilterException
    // "FlateDecodeFilter: inflate failed." for empty, corrupt or truncated
    // data, a wrong checksum, or more decoded bytes than the cap allows. A
    // stream that ends where its checksum should begin (all of its deflate
    // data there) inflates, as every reader inflates it.
    // The predictor's PDFException passes through. The decoded bytes are
    // handed to the caller: GetDecodedData is empty afterwards.
    qorstd::QORArray<unsigned char> Decode() override;
    // Deflates the decoded bytes (empty bytes give the empty zlib stream);
    // FlateDecodeFilterException "FlateDecodeFilter: deflate failed." when
    // zlib fails.
    qorstd::QORArray<unsigned char> Encode() override;

    // Lowers the cap for this call, e.g. to what a document's budget for
    // decoded streams has left. Never raises it above MaxDecodedSize.
    void SetMaxDecodedSize(size_t bytes) { m_maxDecodedSize = bytes < MaxDecodedSize ? bytes : MaxDecodedSize; }
    size_t GetMaxDecodedSize() const { return m_maxDecodedSize; }

private:
    size_t m_maxDecodedSize;
};

// The most that `encoded` bytes of Flate data plausibly inflate to: 16 MiB,
// or 64 times their size where that is more. Data that inflate past it are
// a deflate bomb as likely as a document's content: the inflation of whole
// streams counts them through a window before keeping them, and a reading
// that must not spend more than the file is worth stops there.
size_t PlausibleInflatedSize(size_t encoded);

// A stream's Flate data inflated a piece at a time: the bytes
// FlateDecodeFilter::Decode gives without a predictor (a zlib header
// required, the checksum forgiven), for a reader that keeps a window of
// them and may stop early. Never more than `cap` bytes in all.
class FlateReader {
public:
    FlateReader(const unsigned char* data, size_t size, size_t cap);
    ~FlateReader();
    FlateReader(const FlateReader&) = delete;
    FlateReader& operator=(const FlateReader&) = delete;
    // Up to `room` more bytes into `out`; 0 once the data end, once they
    // stop inflating (Failed: corrupt, cut short, no zlib data) or once
    // they would pass the cap (PastCap).
    size_t Read(unsigned char* out, size_t room);
    bool Failed() const { return m_failed; }
    // Failed on data zlib refuses (a damaged block), not on data cut short.
    bool Damaged() const { return m_damaged; }
    bool PastCap() const { return m_pastCap; }
    // The bytes handed out so far.
    size_t Inflated() const { return m_total; }

private:
    struct Run;
    std::unique_ptr<Run> m_run;
    size_t m_cap;
    size_t m_total = 0;
    bool m_failed = false;
    bool m_damaged = false;
    bool m_pastCap = false;
    bool m_ended = false;
};

// What a filter that may stand before /FlateDecode in a chain makes of the
// start of its data: the three that need no parameters (ASCIIHexDecode,
// ASCII85Decode, RunLengthDecode, long or short names), decoded as far as
// `bytes` reach and at most `cap` bytes out. Each stops at its end marker.
// False for any other filter, and for data such a filter refuses (a byte
// outside its alphabet, an ASCII85 group above 2^32 - 1). No full decoder:
// it serves judgements made on the first bytes of a stream, such as
// whether they start as zlib data.
bool DecodeLeading(std::string_view filter, std::string_view bytes, size_t cap, std::string& out);

// One filter of a stream's chain as its data are decoded to be drawn: the
// filter's name (long or short), the predictor parameters of Flate and LZW,
// and LZW's /EarlyChange (1 unless given).
struct FilterStep {
    std::string name;
    DecodeParms parms;
    int earlyChange = 1;
};

// How a chain of filters decoded.
enum class ChainDecoding {
    kDecoded,  // whole, as readers decode it
    kPastCap,  // some step's output would pass the cap
    kBroken,   // data readers decode apart (a byte outside ASCIIHex's or
               // ASCII85's alphabet, an LZW table that fills, predictor rows
               // that do not fit, a TIFF predictor on other than 8 bits,
               // Flate data that inflate to some bytes before a damaged
               // block)
    kUnknown   // a filter other than Flate, LZW, ASCIIHex, ASCII85 and
               // RunLength: none a reader decodes a content through alike
};

// `bytes` decoded through `steps` in order, into `out`, as readers decode a
// stream's data to draw them: Flate and LZW data that end early or lack
// their checksum, and LZW data that break off, give what they decoded up to
// there (a damaged Flate block after some output is kBroken); ASCIIHex and
// ASCII85 end at their end marker or the end of the data, RunLength at its
// end code. No step's output passes `cap` bytes. `spent`: the bytes all
// steps gave, for a document's budget.
ChainDecoding DecodeChain(const std::vector<FilterStep>& steps, std::string_view bytes, size_t cap, std::string& out,
                          size_t& spent);

// Whether `data` are one whole zlib stream, as every reader inflates it
// alike: the header, deflate data that end, the Adler-32 of what they give,
// and after it at most an end of line; inflated to at most `limit` bytes.
// The reading of a stream forgives a missing or wrong checksum; a file that
// every reader reads the same way has none.
bool IsWholeZlibStream(const qorstd::QORArray<unsigned char>& data, size_t limit);

}  // namespace QORPDFCoreLib
