// What a file outside the grammar of sound files (PDFDocGrammar.cpp) must
// show before a revision is added to it. Some reader may rebuild such a
// file's table, each on rules of its own, so no rule about how one rebuilds
// is asked: the bytes are accounted for instead, as loosely as any scan may
// read them. Every keyword obj must end a header some section lists, every
// "trailer" must be a listed section's, every name a rebuild could take for
// a catalog or an object stream must stand in a listed object (an object
// stream listed as one, each object it holds listed at its place; a catalog
// in the one the trailer names as the root, since a rebuild may take any
// catalog it finds for the root), and
// each object the document reaches must be the last copy of its number in
// the file with no object stream holding another. Then a rebuild, however
// it reads, finds what the table lists and takes the copies the table
// takes. Anything else refuses every write, naming what was found and
// where, so that the user knows to repair the file (save it whole) first.
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MemoryStream.h"
#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFObjectParser.h"
#include "PDFObjectStreamIndex.h"
#include "PDFReaderSplits.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// Object streams decoded for the accounting, and what they may inflate to
// in all: past either, what they hold is not known here.
const size_t kMostStreams = 1024;

std::wstring Refusal(const std::wstring& found) {
    return L"The file is not read from its cross-reference data alone (" + found +
           L"): a reader that rebuilds them may show other objects. Repair the file (save it whole) before it "
           L"is signed; no revision is added to it";
}

std::wstring At(long long offset) { return L" at offset " + std::to_wstring(offset); }
std::wstring Object(unsigned int number) { return L"object " + std::to_wstring(number); }

// The number and generation written before a keyword obj, read back over
// white space, for a refusal's text; empty where none reads so.
std::wstring HeaderBefore(std::string_view bytes, size_t keyword) {
    size_t p = keyword;
    auto digitsBack = [&](std::string& out) {
        while (p > 0 && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[p - 1])) --p;
        const size_t end = p;
        while (p > 0 && bytes[p - 1] >= '0' && bytes[p - 1] <= '9' && end - p < 10) --p;
        out.assign(bytes.substr(p, end - p));
        return !out.empty();
    };
    std::string generation, number;
    if (!digitsBack(generation) || !digitsBack(number)) return L"";
    return std::wstring(number.begin(), number.end()) + L" " + std::wstring(generation.begin(), generation.end()) +
           L" obj";
}

// Whether the tokens from `from` to the end of the input close the object
// they stand in, read by the tokenizer: an endobj, or the keyword stream
// and an endstream after it (stream data end there for a reader that does
// not trust /Length, and nothing after them is taken into the object).
// Where bytes do not read as a token (a hex string with other bytes),
// readers' lexers go on after them, as this reading does; a string never
// closed runs to the end and leaves the object open. For an object that
// does not parse here.
bool TokensClose(std::string_view bytes, size_t from) {
    while (from < bytes.size()) {
        const std::string_view rest = bytes.substr(from);
        MemoryInputStream input(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
        PDFTokenizer tokenizer;
        auto closed = TryReading([&] {
            tokenizer.TokenizeFromPosition(&input, 0);
            for (;;) {
                const PDFToken token = tokenizer.Next(true);
                if (token.IsOfKind(PDFToken::OBJ_END)) return true;
                if (token.IsOfKind(PDFToken::END_OF_INPUT)) return false;
                if (token.IsOfKind(PDFToken::STREAM_BEGIN))
                    return PDFTokenizer::FirstKeyword(rest, "endstream", token.GetByteOffset() + token.GetByteSize()) !=
                           std::string_view::npos;
            }
        });
        if (closed) return closed.Value();
        from += std::max<size_t>(tokenizer.GetByteOffset(), 1);
    }
    return false;
}

}  // namespace

bool PDFDoc::Reader::AccountingRefuses(const std::vector<unsigned int>& reached, QORStringW& why) {
    auto refuse = [&why](const std::wstring& found) {
        why = QORStringW(Refusal(found).c_str());
        return true;
    };
    Reading& reading = *m_doc.m_reading;
    if (reading.tableRebuilt) return refuse(L"its cross-reference data do not read, so every reader rebuilds them");
    // A reader that takes the file for linearized reads it from another
    // start than the table's, whatever its bytes hold.
    if (const GrammarBreach& linearized = LinearizedStartBreach()) return refuse(linearized.what);
    const unsigned long revisions = m_doc.m_xrefTable.GetRevisionsCount(true);
    if (revisions == 0) return false;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);

    // The headers the sections list: where each keyword obj stands, and the
    // number and generation of its header. A row that leads to no header in
    // the plain form lists none.
    std::map<size_t, PlainHeader> listed;
    // Per number, the object streams rows name it in, at which place.
    std::set<std::pair<unsigned int, std::pair<unsigned int, unsigned int>>> compressedRows;
    std::set<unsigned int> streamNumbers;
    for (unsigned long r = 0; r < revisions; ++r)
        for (const auto& entry : m_doc.m_xrefTable.GetRecords(static_cast<int>(r))) {
            const XRefTableData& record = entry.second;
            if (record.isFree || record.isRepaired) continue;
            if (record.isCompressed) {
                compressedRows.emplace(entry.first, std::make_pair(record.objStmNumber, record.objStmIndex));
                streamNumbers.insert(record.objStmNumber);
                continue;
            }
            if (const auto header = HeaderAtRow(bytes, record.offset, entry.first, record.generation))
                listed.emplace(header->keyword, *header);
        }
    // The cross-reference streams read are listed by the chain itself.
    for (unsigned int at : reading.streamSections) {
        PDFObjectIdentifier id;
        PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
        const auto read = TryReading([&] { return parser.TryParseObjectIdentifier(at, id); });
        if (!read || !read.Value()) continue;
        if (const auto header = HeaderAtRow(bytes, at, id.objectNumber, id.generationNumber))
            listed.emplace(header->keyword, *header);
    }

    // Every keyword obj, as loosely as any scan takes one, ends a listed header.
    const std::vector<size_t> keywords = PDFTokenizer::FindObjKeywords(bytes);
    for (size_t keyword : keywords)
        if (listed.count(keyword) == 0) {
            const std::wstring header = HeaderBefore(bytes, keyword);
            return refuse(L"an object header" + (header.empty() ? std::wstring() : L" \"" + header + L"\"") +
                          At(static_cast<long long>(keyword)) + L" that no cross-reference section lists");
        }
    // Every "trailer", as a search of the bytes finds one, is a listed section's.
    for (size_t at = bytes.find("trailer"); at != std::string_view::npos; at = bytes.find("trailer", at + 7))
        if (!std::binary_search(reading.trailerPositions.begin(), reading.trailerPositions.end(), at))
            return refuse(L"a trailer" + At(static_cast<long long>(at)) + L" that no chain of sections reaches");
    // The listed object a name stands in: the header whose keyword is the
    // last one before it; none before the first.
    auto enclosing = [&](size_t at) -> const PlainHeader* {
        auto it = std::upper_bound(keywords.begin(), keywords.end(), at);
        if (it == keywords.begin()) return nullptr;
        auto found = listed.find(*(it - 1));
        return found != listed.end() ? &found->second : nullptr;
    };
    // A rebuild takes for the document's root a catalog it finds, not
    // always the one the trailer names: every catalog must be that one.
    const unsigned int root = m_doc.m_xrefTable.FindLastRootReference(-1).GetObjectNum();
    auto otherCatalog = [&](const std::wstring& where) {
        return refuse(L"a catalog's type " + where +
                      L", another catalog than the one the trailer names, which a rebuild may take for the root");
    };
    for (size_t at : PDFTokenizer::FindNames(bytes, "Catalog")) {
        const PlainHeader* object = enclosing(at);
        if (object == nullptr)
            return refuse(L"a catalog's type" + At(static_cast<long long>(at)) + L" outside every listed object");
        // In a listed object stream's data, the object holding it is found
        // where the stream is decoded below.
        if (object->number != root && streamNumbers.count(object->number) == 0)
            return otherCatalog(L"in " + Object(object->number) + At(static_cast<long long>(at)));
    }
    for (size_t at : PDFTokenizer::FindNames(bytes, "ObjStm", true)) {
        const auto* object = enclosing(at);
        if (object == nullptr || streamNumbers.count(object->number) == 0)
            return refuse(L"an object stream's type" + At(static_cast<long long>(at)) +
                          (object != nullptr ? L" in " + Object(object->number) : std::wstring()) +
                          L", which no row names as an object stream");
    }

    // What each listed object stream holds, read aside: every object at a
    // place some row names it at.
    std::map<unsigned int, std::vector<size_t>> heldBy;  // number -> keywords of the streams holding it
    {
        std::vector<const PlainHeader*> streams;
        for (const auto& h : listed)
            if (streamNumbers.count(h.second.number) != 0) streams.push_back(&h.second);
        if (streams.size() > kMostStreams) return refuse(L"more object streams than are read here");
        const unsigned long long kMostDecoded = 4ull * bytes.size() + (64ull << 20);
        unsigned long long decoded = 0;
        // Each stream read here is decoded aside, under a revision no
        // reading of the document has.
        int aside = -1000;
        for (const PlainHeader* s : streams) {
            const unsigned int number = s->number;
            const std::wstring where = Object(number) + At(static_cast<long long>(s->start));
            std::vector<std::pair<unsigned int, unsigned int>> held;  // number, place
            std::wstring otherHeld;                                   // where it holds another catalog than the root
            const auto read = TryReading([&]() -> bool {
                PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
                std::unique_ptr<PDFObj> obj(
                    parser.ParseIndirectObject(static_cast<unsigned int>(s->start), false, m_doc.m_encrypted));
                PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
                if (stream == nullptr || !ReadObjectStreamHead(*stream, &m_doc).typed) return false;
                stream->SetRevision(--aside);
                ObjectStreamData* data = m_doc.ObjectStream(number, stream, aside);
                // Read once here: its decoded bytes are not kept past this reading.
                struct Forget {
                    ~Forget() { streams.erase(key); }
                    std::map<std::pair<unsigned int, int>, std::unique_ptr<ObjectStreamData>>& streams;
                    std::pair<unsigned int, int> key;
                } forget{reading.objectStreams, std::make_pair(number, aside)};
                if (data == nullptr || data->pairsBroken) return false;
                decoded += data->Bytes().GetSize();
                if (decoded > kMostDecoded) return false;
                for (const ObjectStreamData::Entry& e : data->offsets) held.emplace_back(e.number, e.index);
                // The catalogs it holds: the object each stands in is the
                // last one that starts before it; none in the index.
                const std::string_view inside(reinterpret_cast<const char*>(data->Bytes().GetData()),
                                              data->Bytes().GetSize());
                const std::vector<size_t> names = PDFTokenizer::FindNames(inside, "Catalog");
                if (names.empty()) return true;
                std::vector<std::pair<long long, unsigned int>> starts;  // where each object starts, its number
                starts.reserve(data->offsets.size());
                for (const ObjectStreamData::Entry& e : data->offsets)
                    starts.emplace_back(e.offset + data->first, e.number);
                std::sort(starts.begin(), starts.end());
                for (size_t at : names) {
                    auto after =
                        std::upper_bound(starts.begin(), starts.end(), std::make_pair(static_cast<long long>(at), ~0u));
                    if (after == starts.begin()) {
                        otherHeld = L"in the index of the object stream " + where;
                        break;
                    }
                    if ((after - 1)->second != root) {
                        otherHeld = L"in " + Object((after - 1)->second) + L", held by the object stream " + where;
                        break;
                    }
                }
                return true;
            });
            if (!read || !read.Value()) return refuse(L"an object stream that does not read here, " + where);
            if (!otherHeld.empty()) return otherCatalog(otherHeld);
            for (const auto& h : held) {
                if (compressedRows.count(std::make_pair(h.first, std::make_pair(number, h.second))) == 0)
                    return refuse(Object(h.first) + L" in the object stream " + where +
                                  L", at a place no row names it at");
                heldBy[h.first].push_back(s->start);
            }
        }
    }

    // Each reached object: the copy the table takes is the last of its
    // number, and no object stream holds another.
    std::map<unsigned int, size_t> lastHeader;  // number -> the keyword of its last listed header
    for (const auto& h : listed) lastHeader[h.second.number] = h.first;
    const auto newest = m_doc.m_xrefTable.NewestRecords(static_cast<int>(revisions) - 1);
    auto recordOf = [&newest](unsigned int number) -> const XRefTableData* {
        auto it = std::lower_bound(
            newest.begin(), newest.end(), number,
            [](const std::pair<unsigned int, const XRefTableData*>& e, unsigned int n) { return e.first < n; });
        return it != newest.end() && it->first == number ? it->second : nullptr;
    };
    std::vector<unsigned int> plainStreams;
    for (unsigned int number : reached) {
        if (number == 0) continue;
        const XRefTableData* record = recordOf(number);
        auto last = lastHeader.find(number);
        auto held = heldBy.find(number);
        if (record == nullptr || record->isFree) {
            if (last != lastHeader.end())
                return refuse(Object(number) +
                              L", which the document reaches, is listed as free or not at all "
                              L"while the file holds a copy of it" +
                              At(static_cast<long long>(last->second)));
            if (held != heldBy.end())
                return refuse(Object(number) +
                              L", which the document reaches, is listed as free or not at all "
                              L"while an object stream holds it");
            continue;
        }
        if (record->isCompressed) {
            if (last != lastHeader.end())
                return refuse(Object(number) + L" stands in an object stream and in a header of its own" +
                              At(static_cast<long long>(last->second)));
            if (held == heldBy.end() || held->second.size() != 1)
                return refuse(Object(number) + L" is held by more than one object stream, or by none that reads");
            continue;
        }
        // The copy a rebuild must take: every scan finds it where it stands.
        const auto header = HeaderAtRow(bytes, record->offset, number, record->generation);
        if (!header || !IsWrittenPlainly(bytes, *header))
            return refuse(L"the row of " + Object(number) + L" leads to no header of it written plainly" +
                          At(record->offset));
        if (last == lastHeader.end() || last->second != header->keyword)
            return refuse(L"a later copy of " + Object(number) +
                          (last != lastHeader.end() ? At(static_cast<long long>(last->second)) : std::wstring()));
        // An object stream that holds an older copy, before the one the table
        // takes, counts against it only where the table itself leaves the
        // grammar: where every reader reads the table (only what the reached
        // objects hold leaves it, such as a reference to an object the file
        // lacks), the older copy is an older revision's, listed there, as
        // an update that writes an object of an object stream anew leaves it.
        if (held != heldBy.end()) {
            const bool tableKeepsToGrammar = !TableGrammarBreach();
            for (size_t stream : held->second)
                if (!tableKeepsToGrammar || stream > header->start)
                    return refuse(Object(number) + L" is also held by an object stream" +
                                  At(static_cast<long long>(stream)));
        }
        plainStreams.push_back(number);
    }

    // A reached stream whose data hold "endstream" before their end: a
    // reader that looks for the keyword ends them there.
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    for (unsigned int number : plainStreams) {
        const XRefTableData* record = recordOf(number);
        const auto read = TryReading(
            [&] { return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(record->offset, false, false)); });
        const PDFStreamContent* stream = read ? dynamic_cast<const PDFStreamContent*>(read.Value().get()) : nullptr;
        if (stream == nullptr) continue;
        const size_t end = stream->GetByteOffset() + stream->GetByteSize();
        const size_t first = bytes.find("endstream", stream->GetDataOffset());
        if (end >= 9 && first < end - 9)
            return refuse(L"the data of " + Object(number) + L" hold the keyword endstream" +
                          At(static_cast<long long>(first)));
    }

    // What a revision appended follows: the last object of the file must
    // close, read as the parser reads it (stream data by their /Length).
    if (!keywords.empty()) {
        // Its stream data end where /Length ends them, or where readers that
        // find a missing end look for endstream.
        const PlainHeader& last = listed.find(keywords.back())->second;
        PDFObjectParser lastParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
        lastParser.SkipStreamData();
        lastParser.FindEndstream(true);
        const auto read = TryReading([&] {
            return std::unique_ptr<PDFObj>(
                lastParser.ParseIndirectObject(static_cast<unsigned int>(last.start), false, false));
        });
        bool closed = false;
        if (read && read.Value() != nullptr) {
            const std::optional<PDFToken> after =
                TokenAfter(bytes, read.Value()->GetByteOffset() + read.Value()->GetByteSize(), 256);
            closed = after && after->IsOfKind(PDFToken::OBJ_END);
        } else {
            closed = TokensClose(bytes, last.keyword + 3);
        }
        if (!closed)
            return refuse(L"its last object, " + Object(last.number) + At(static_cast<long long>(last.start)) +
                          L", is not closed by endobj, so a revision appended would be read as its content");
    }
    return false;
}

}  // namespace QORPDFCoreLib
