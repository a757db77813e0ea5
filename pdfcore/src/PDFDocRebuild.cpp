// The rebuild of the cross-reference table from the object headers the
// input holds, where the table does not read: the scan for headers, the
// trailer the rebuild takes and the place of each object an object stream
// holds. A document so read opens and lists its signatures; nothing is
// written to it (PDFDocAccounting.cpp). The plain form of a header, which
// every lexer reads alike, is read here too.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "MemoryStream.h"
#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFObjectParser.h"
#include "PDFSecurityHandler.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// How far into the file the header may stand.
const size_t kHeaderSearch = 1024;

}  // namespace

bool PlainHeaderAt(std::string_view bytes, size_t at, unsigned int number, unsigned int generation) {
    unsigned int n = 0, g = 0;
    size_t end = 0;
    return PDFTokenizer::PlainObjectHeader(bytes, at, n, g, end) && n == number && g == generation;
}

std::optional<PlainHeader> HeaderAtRow(std::string_view bytes, size_t offset, unsigned int number,
                                       unsigned int generation) {
    size_t at = offset;
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n' || bytes[at] == '\f'))
        ++at;
    if (at == offset && at > 0 && at <= bytes.size() && PDFTokenizer::IsRegularChar(bytes[at - 1])) return std::nullopt;
    if (!PlainHeaderAt(bytes, at, number, generation)) return std::nullopt;
    const size_t keyword = bytes.find("obj", at);
    return PlainHeader{at, keyword, number, generation};
}

bool IsWrittenPlainly(std::string_view bytes, const PlainHeader& header) {
    if (header.start > 0 && bytes[header.start - 1] != '\n' && bytes[header.start - 1] != '\r') return false;
    // Plain: digits, a space, digits, a space; a leading zero only as "0".
    const size_t space = bytes.find(' ', header.start);
    auto noLeadingZero = [&bytes](size_t from, size_t to) { return to - from == 1 || bytes[from] != '0'; };
    return noLeadingZero(header.start, space) && noLeadingZero(space + 1, header.keyword - 1);
}

std::vector<ObjectHeader> DocumentObjectHeaders(const std::vector<ObjectHeader>& scanned, unsigned int base) {
    std::vector<ObjectHeader> headers = scanned;
    headers.erase(
        std::remove_if(headers.begin(), headers.end(),
                       [base](const ObjectHeader& h) { return h.offset < base || h.number == 0 || !h.keywordAlone; }),
        headers.end());
    return headers;
}

const ObjectHeader* EnclosingHeader(const std::vector<ObjectHeader>& headers, size_t position) {
    auto it = std::upper_bound(headers.begin(), headers.end(), position,
                               [](size_t p, const ObjectHeader& h) { return p < h.offset; });
    return it == headers.begin() ? nullptr : &*(it - 1);
}

std::vector<ObjectHeader> ScanObjectHeaders(std::string_view bytes) {
    const std::vector<PDFTokenizer::Header> found =
        PDFTokenizer::FindObjectHeaders(bytes, PDFTokenizer::HeaderForm::kLines);
    std::vector<ObjectHeader> headers;
    headers.reserve(found.size());
    for (const PDFTokenizer::Header& h : found)
        if (h.offset <= PDFFile::MaxInputSize)
            headers.push_back(
                ObjectHeader{static_cast<unsigned int>(h.offset), h.number, h.generation, h.keywordAlone});
    return headers;
}

const std::vector<ObjectHeader>& PDFDoc::ConstReader::InputHeaders() const {
    std::unique_ptr<std::vector<ObjectHeader>>& kept = m_doc.m_reading->inputHeaders;
    if (!kept) {
        std::string copy;
        kept.reset(new std::vector<ObjectHeader>(ScanObjectHeaders(InputBytes(copy))));
    }
    return *kept;
}

unsigned int PDFDoc::ConstReader::FindHeaderPosition() const {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const size_t at = bytes.substr(0, kHeaderSearch).find("%PDF-");
    return at == std::string_view::npos ? 0 : static_cast<unsigned int>(at);
}

unsigned int PDFDoc::ConstReader::AsWritten(unsigned int position) const {
    return position >= m_doc.m_reading->offsetBase ? position - m_doc.m_reading->offsetBase : position;
}

std::string_view PDFDoc::ConstReader::InputBytes(std::string& copy) const {
    // A document opened by PDFFile reads the one buffer its bytes are in.
    if (const MemoryInputStream* input = dynamic_cast<const MemoryInputStream*>(m_doc.m_is))
        return std::string_view(reinterpret_cast<const char*>(input->Data()), input->Size());
    std::streambuf* buffer = m_doc.m_is->rdbuf();
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    copy.clear();
    if (end > 0) {
        copy.resize(static_cast<size_t>(static_cast<std::streamoff>(end)));
        buffer->pubseekpos(0, std::ios::in);
        copy.resize(static_cast<size_t>(buffer->sgetn(&copy[0], static_cast<std::streamsize>(copy.size()))));
    }
    m_doc.m_is->clear();
    return copy;
}

const std::map<unsigned int, std::pair<unsigned int, unsigned int>>& PDFDoc::ConstReader::HeaderIndex() const {
    if (m_doc.m_reading->headerIndex) return *m_doc.m_reading->headerIndex;
    m_doc.m_reading->headerIndex.reset(new std::map<unsigned int, std::pair<unsigned int, unsigned int>>());
    // A later header of a number wins.
    for (const ObjectHeader& h : DocumentObjectHeaders(InputHeaders(), m_doc.m_reading->offsetBase))
        (*m_doc.m_reading->headerIndex)[h.number] = std::make_pair(h.offset, h.generation);
    return *m_doc.m_reading->headerIndex;
}

bool PDFDoc::ConstReader::HasPlainHeader(unsigned int offset, unsigned int number, unsigned int generation) const {
    const MemoryInputStream* input = dynamic_cast<const MemoryInputStream*>(m_doc.m_is);
    if (input == nullptr) return false;
    return PlainHeaderAt(std::string_view(reinterpret_cast<const char*>(input->Data()), input->Size()), offset, number,
                         generation);
}

unsigned long long PDFDoc::GetRepairBytesRead() const { return m_reading->repairBytesRead; }

void PDFDoc::Reader::ReconstructXRefTable() {
    m_doc.m_logger->Warn(L"Cross-reference data can't be used: rebuilding it from the objects found in the input");
    m_doc.m_xrefTable.Clear();
    m_doc.m_reading->sizeFloor = 0;  // of the sections not used
    m_doc.m_reading->objectStreams.clear();
    m_doc.m_lastXRefOffset = 0;  // the new section lists every object; no /Prev to follow
    // The table written whole counts from the header, as readers take it.
    m_doc.m_reading->offsetBase = m_doc.m_reading->headerPosition;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const std::vector<ObjectHeader> headers = DocumentObjectHeaders(InputHeaders(), m_doc.m_reading->offsetBase);
    m_doc.m_reading->headerIndex.reset(new std::map<unsigned int, std::pair<unsigned int, unsigned int>>());
    auto& index = *m_doc.m_reading->headerIndex;
    for (const ObjectHeader& h : headers) index[h.number] = std::make_pair(h.offset, h.generation);
    if (index.empty()) m_doc.Fail(L"PDF document contains no objects", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    m_doc.m_xrefTable.AddOldRevision();
    for (const auto& header : index) {
        XRefTableData record;
        record.offset = header.second.first;
        record.generation = header.second.second;
        record.isRepaired = true;
        m_doc.m_xrefTable.AddXRefData(header.first, std::move(record), 0);
    }
    TakeRebuiltTrailer(bytes, headers);
    // Object streams of an encrypted document are read decrypted: the
    // handler comes first, and refuses what a normal open refuses.
    if (m_doc.m_encrypted) LoadSecurityHandler();
    PlaceObjectStreamObjects(bytes, headers);
    if (m_doc.m_xrefTable.GetRootObjNum(0) == 0) {
        for (unsigned int number : m_doc.m_xrefTable.GetObjNums(0)) {
            // Not readable: not the catalog.
            const auto typed = TryReading(
                [&] { return m_doc.IsDictOfType(m_doc.GetObject(number, 0, true), QORStringW(L"Catalog")); });
            if (!typed || !typed.Value()) continue;
            const XRefTableData* record = m_doc.m_xrefTable.FindXRefRecord(number, 0);
            m_doc.m_xrefTable.SetRootObjNum(number, 0, record != nullptr ? record->generation : 0);
            break;
        }
    }
}

void PDFDoc::Reader::TakeRebuiltTrailer(std::string_view bytes, const std::vector<ObjectHeader>& headers) {
    // Trailer dictionaries: after the keyword trailer, and those of
    // cross-reference streams. Each entry comes from the last dictionary in
    // the file that has it, so an /Encrypt is never lost to a later
    // dictionary without one.
    struct Candidate {
        size_t position;
        bool stream;
    };
    std::vector<Candidate> candidates;
    for (size_t at : PDFTokenizer::FindKeywords(bytes, "trailer")) candidates.push_back(Candidate{at, false});
    std::set<unsigned int> streams;
    for (size_t at : PDFTokenizer::FindNames(bytes, "XRef")) {
        const ObjectHeader* h = EnclosingHeader(headers, at);
        if (h != nullptr && streams.insert(h->offset).second) candidates.push_back(Candidate{h->offset, true});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.position > b.position; });
    // Each candidate is parsed; a hostile input full of them is read only so far.
    const size_t kMaxCandidates = 1024;
    if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);

    // One byte budget for all of them: the dictionaries of a sound file
    // never overlap, so together they are shorter than the file, while a
    // hostile one can start every candidate in front of one long shared
    // tail. Each parse sees the input only as far as the budget left.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned long long budget = 2ull * bytes.size();
    m_doc.m_reading->repairBytesRead = 0;

    TrailerTaker taker(m_doc.m_xrefTable, m_doc.m_encrypted, {TrailerTaking::kFillMissing});
    for (const Candidate& c : candidates) {
        if (taker.Complete()) break;
        if (budget == 0 || c.position >= bytes.size()) break;
        const size_t end = static_cast<size_t>(std::min<unsigned long long>(bytes.size(), c.position + budget));
        MemoryInputStream window(data, end);
        PDFObjectParser parser(&window, &m_doc, &m_doc.m_parseLimits);
        // What the parse read, also when it failed.
        struct Spent {
            ~Spent() {
                const std::streamoff at = window.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
                const unsigned long long read =
                    at > static_cast<std::streamoff>(start) ? static_cast<unsigned long long>(at) - start : 0;
                const unsigned long long spent = std::max<unsigned long long>(read, 1);
                budget = spent < budget ? budget - spent : 0;
                total += spent;
            }
            MemoryInputStream& window;
            size_t start;
            unsigned long long& budget;
            unsigned long long& total;
        } spent{window, c.position, budget, m_doc.m_reading->repairBytesRead};
        const auto taken = TryReading([&] {
            const unsigned int position = static_cast<unsigned int>(c.position);
            std::unique_ptr<PDFObj> obj;
            if (!c.stream) {
                obj.reset(parser.ParseDirectObject(position, false));
            } else {
                try {
                    obj.reset(parser.ParseIndirectObject(position, false, false));
                } catch (const qorstd::QORException&) {
                    // Its stream does not read; its dictionary may.
                    PDFObjectIdentifier id;
                    if (!parser.TryParseObjectIdentifier(position, id)) throw;
                    obj.reset(parser.ParseDirectObjectFromCurrentPos());
                }
            }
            PDFObj* const found = obj.get();
            if (PDFTrailer* trailer = dynamic_cast<PDFTrailer*>(found)) {
                taker.Take(*trailer);
            } else if (found != nullptr && typeid(*found) == typeid(PDFStreamContent) &&
                       m_doc.IsDictOfType(obj.get(), QORStringW(L"XRef"))) {
                taker.Take(*static_cast<PDFStreamContent*>(obj.get()));
            } else if (c.stream && found != nullptr && typeid(*found) == typeid(PDFDictionary) &&
                       m_doc.IsDictOfType(obj.get(), QORStringW(L"XRef"))) {
                // A cross-reference stream whose stream keyword or data do not
                // read: rebuilding readers still take the entries of its
                // dictionary (mupdf its /Root), others none.
                taker.Take(*static_cast<PDFDictionary*>(obj.get()));
            }
        });
        if (!taken) m_doc.m_logger->Warn(L"A trailer dictionary of the input can't be read");
    }
}

void PDFDoc::Reader::PlaceObjectStreamObjects(std::string_view bytes, const std::vector<ObjectHeader>& headers) {
    // The object streams: objects whose dictionary names /ObjStm and whose
    // header is the one that counts for their number.
    std::vector<ObjectHeader> streams;
    std::set<unsigned int> streamNumbers;
    const auto& index = HeaderIndex();
    for (size_t at : PDFTokenizer::FindNames(bytes, "ObjStm")) {
        const ObjectHeader* h = EnclosingHeader(headers, at);
        if (h == nullptr || h->number == 0) continue;
        auto found = index.find(h->number);
        if (found == index.end() || found->second.first != h->offset) continue;
        if (streamNumbers.insert(h->number).second) streams.push_back(*h);
    }
    // Where each number's object was placed last: later in the file wins.
    std::map<unsigned int, unsigned int> placedAt;
    for (const ObjectHeader& h : streams) {
        const auto read = TryReading([&]() -> ObjectStreamData* {
            PDFObj* obj = m_doc.GetObject(h.number, 0, true);
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj);
            if (stream == nullptr || !m_doc.IsDictOfType(stream, QORStringW(L"ObjStm"))) return nullptr;
            return m_doc.ObjectStream(h.number, stream, 0);
        });
        if (!read) m_doc.m_logger->Warn(L"An object stream of the input can't be read");
        ObjectStreamData* data = read ? read.Value() : nullptr;
        if (data == nullptr) continue;
        m_doc.m_xrefTable.CheckRoomForRecords(data->offsets.size());
        for (const ObjectStreamData::Entry& entry : data->offsets) {
            const unsigned int n = entry.number;
            // Object streams are never inside one another.
            if (n == 0 || streamNumbers.count(n) != 0) continue;
            auto direct = index.find(n);
            if (direct != index.end() && direct->second.first > h.offset) continue;
            auto earlier = placedAt.find(n);
            if (earlier != placedAt.end() && earlier->second > h.offset) continue;
            XRefTableData* existing = m_doc.m_xrefTable.GetXRefRecord(n, 0, false);
            // An object already read (the encryption dictionary) stays.
            if (existing != nullptr && existing->obj != nullptr) continue;
            XRefTableData record;
            record.isCompressed = true;
            record.objStmNumber = h.number;
            record.objStmIndex = entry.index;
            record.isRepaired = true;
            if (existing != nullptr)
                *existing = std::move(record);
            else
                m_doc.m_xrefTable.AddXRefData(n, std::move(record), 0);
            placedAt[n] = h.offset;
        }
    }
}

bool PDFDoc::Reader::RebuiltTableHasCompressedObjects() {
    for (unsigned int n : m_doc.m_xrefTable.GetObjNums(0)) {
        const XRefTableData* record = m_doc.m_xrefTable.GetXRefRecord(n, 0, false);
        if (record != nullptr && record->isCompressed) return true;
    }
    return false;
}

}  // namespace QORPDFCoreLib
