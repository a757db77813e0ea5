// The Flate filter and the predictors with fuzzed parameters: inflating
// hostile bytes, undoing a predictor on them, and a round trip through
// Encode and Decode that must give the data back; the chains of filters a
// content is decoded by, within their cap. The same bytes inflated
// a piece at a time give what Decode gives, and read as a page's content
// (whole, and a few bytes at a time) give one answer.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "MemoryStream.h"
#include "PDFContentOperators.h"
#include "Predictor.h"
#include "qorpdfcore/PDFFilter.h"

using namespace QORPDFCoreLib;
using pelmora_fuzz::Step;

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

int ReadInt(const uint8_t*& data, size_t& size) {
    int value = 0;
    if (size >= sizeof(value)) {
        std::memcpy(&value, data, sizeof(value));
        data += sizeof(value);
        size -= sizeof(value);
    }
    return value;
}

// Mostly small, sensible values so that the decoders are reached; now and
// then the raw value, to hit the parameter checks.
int Shape(int raw, int mod, int base) {
    if ((raw & 0xF0000000) == 0x70000000) return raw;
    const int small = (raw & 0x7FFFFFFF) % mod;
    return base + small;
}

bool Same(const Bytes& a, const Bytes& b) {
    if (a.GetSize() != b.GetSize()) return false;
    return a.GetSize() == 0 || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    const int predictors[] = {0, 2, 10, 11, 12, 13, 14, 15, 1, -3};
    const int rawPredictor = ReadInt(data, size);
    const int predictor = predictors[(rawPredictor & 0xFF) % 10];
    const int columns = Shape(ReadInt(data, size), 40, 0);
    const int colors = Shape(ReadInt(data, size), 5, 0);
    const int bits = Shape(ReadInt(data, size), 17, 0);
    const size_t cap = static_cast<size_t>(ReadInt(data, size)) & 0xFFFFF;
    const DecodeParms parms(predictor, columns, colors, bits);
    const Bytes bytes = pelmora_fuzz::ToArray(data, size);

    Step([&] {
        FlateDecodeFilter filter(parms);
        if (rawPredictor & 0x100) filter.SetMaxDecodedSize(cap);
        filter.SetEncodedData(bytes);
        filter.Decode();
    });
    Step([&] { Predictor::DecodePredictor(bytes, parms); });

    // Inflated a piece at a time: Decode's bytes, or a failure where it fails.
    const size_t piece = 1 + ((static_cast<unsigned int>(rawPredictor) >> 12) & 0x3FF);
    {
        FlateDecodeFilter whole;
        whole.SetMaxDecodedSize(cap);
        whole.SetEncodedData(bytes);
        Bytes decoded;
        const bool decodes = Step([&] { decoded = whole.Decode(); });
        FlateReader reader(bytes.GetData(), bytes.GetSize(), cap);
        std::string pieces;
        std::string room(piece, '\0');
        for (size_t n; (n = reader.Read(reinterpret_cast<unsigned char*>(&room[0]), piece)) != 0;)
            pieces.append(room, 0, n);
        if (decodes && (reader.Failed() || reader.PastCap() || pieces.size() != decoded.GetSize() ||
                        (!pieces.empty() && std::memcmp(pieces.data(), decoded.GetData(), pieces.size()) != 0)))
            __builtin_trap();
        if (!decodes && !reader.Failed() && !reader.PastCap()) __builtin_trap();
    }

    // Through a chain of the filters a content is decoded by: never more
    // than the cap out of any step.
    {
        static const char* const kNames[] = {"FlateDecode",   "LZWDecode",       "ASCIIHexDecode",
                                             "ASCII85Decode", "RunLengthDecode", "DCTDecode"};
        const unsigned int pick = static_cast<unsigned int>(rawPredictor) >> 20;
        std::vector<FilterStep> steps(1 + (pick & 1));
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i].name = kNames[(pick >> (1 + 3 * i)) % 6];
            steps[i].parms = parms;
            steps[i].earlyChange = (pick >> 8) & 1;
        }
        std::string out;
        size_t spent = 0;
        const std::string_view in(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
        const ChainDecoding how = DecodeChain(steps, in, cap, out, spent);
        if (how == ChainDecoding::kDecoded && (out.size() > cap || spent < out.size())) __builtin_trap();
    }

    // The bytes as a page's content of two streams, read whole and in pieces,
    // by the scan of the bytes and by the tokens: the same verdict, the same
    // fonts selected and resources named, text shown outside a text object
    // alike, and the same state left for a
    // stream after them.
    {
        const std::string text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
        const size_t split = text.empty() ? 0 : static_cast<size_t>(columns) % (text.size() + 1);
        const std::string streams[2] = {text.substr(0, split), text.substr(split)};
        bool found[4] = {false, false, false, false};
        bool neutral[4] = {false, false, false, false};
        bool shown[4] = {false, false, false, false};
        bool unset[4] = {false, false, false, false};
        bool apart[4] = {false, false, false, false};
        std::vector<std::string> fonts[4];
        std::vector<std::string> names[4];
        for (int way = 0; way < 4; ++way) {
            ContentEndstreamScan scan(way < 2 ? ContentEndstreamScan::Lexing::kBytes
                                              : ContentEndstreamScan::Lexing::kTokens);
            for (const std::string& stream : streams) {
                size_t at = 0;
                PieceStreamBuf whole(stream.data(), stream.size());
                PieceStreamBuf pieces([&](char* into, size_t room) {
                    const size_t n = std::min({room, piece, stream.size() - at});
                    stream.copy(into, n, at);
                    at += n;
                    return n;
                });
                if (scan.Read(way % 2 == 0 ? whole : pieces)) break;
            }
            found[way] = scan.Found();
            neutral[way] = scan.Neutral();
            shown[way] = scan.ShownOutside();
            unset[way] = scan.ShownUnset();
            apart[way] = scan.ShownApart();
            fonts[way] = scan.Fonts();
            names[way] = scan.Names();
        }
        for (int way = 1; way < 4; ++way)
            if (found[way] != found[0]) __builtin_trap();
        if (neutral[0] != neutral[2] || neutral[1] != neutral[3]) __builtin_trap();
        // The fonts each Tf selects and the resources each operator names,
        // where the content reads one way.
        for (int way = 1; way < 4; ++way)
            if (!found[0] && (fonts[way] != fonts[0] || names[way] != names[0] || shown[way] != shown[0] ||
                              unset[way] != unset[0] || apart[way] != apart[0]))
                __builtin_trap();
    }

    // What Encode makes, Decode gives back.
    Bytes predicted;
    if (!Step([&] { predicted = Predictor::EncodePredictor(bytes, parms); })) return 0;
    Bytes restored;
    if (!Step([&] { restored = Predictor::DecodePredictor(predicted, parms); })) __builtin_trap();
    if (!Same(restored, bytes)) __builtin_trap();
    FlateDecodeFilter encoder(parms);
    encoder.SetDecodedData(bytes);
    Bytes deflated;
    if (!Step([&] { deflated = encoder.Encode(); })) __builtin_trap();
    FlateDecodeFilter decoder(parms);
    decoder.SetEncodedData(deflated);
    Bytes inflated;
    if (!Step([&] { inflated = decoder.Decode(); })) __builtin_trap();
    if (!Same(inflated, bytes)) __builtin_trap();
    return 0;
}
