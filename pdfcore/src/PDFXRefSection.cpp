/*
 * Keeps the entries of one cross-reference section and writes them as a classic table or as binary
 * rows for a cross-reference stream. Rows read from a file wait in a deque, which FinishRows sorts
 * and rids of repeats; Value() folds them into the map on first need, and the lookups and writers
 * work from that map. Both output forms split the object numbers into the same runs, so the index
 * array matches the row order. Rows meant for TakeRow must be taken before anything calls Value(),
 * which empties the deque.
 */
#include "PDFXRefSection.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFInteger.h"

namespace QORPDFCoreLib {

namespace {
// The runs of consecutive object numbers, as (first, count); one (0, 0) run
// for an empty section.
std::vector<std::pair<unsigned int, unsigned int>> Runs(const XRefDataMap& entries) {
    std::vector<std::pair<unsigned int, unsigned int>> runs;
    // The map iterates in ascending order, so a number either extends the last run or opens a new
    // one. Numbers 0, 1, 2, 5, 6 give (0, 3) and (5, 2): 0 + 3 is not 5, so 5 starts a run.
    for (const auto& entry : entries) {
        if (!runs.empty() && runs.back().first + runs.back().second == entry.first)
            ++runs.back().second;
        else
            runs.push_back(std::make_pair(entry.first, 1u));
    }
    if (runs.empty()) runs.push_back(std::make_pair(0u, 0u));
    return runs;
}
}  // namespace

PDFXRefSection::PDFXRefSection(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_XREF_SECTION, byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFXRefSection::~PDFXRefSection() {}

void PDFXRefSection::FillInstanceViaToken(PDFToken*) {}

PDFObj* PDFXRefSection::MakeCopy() { return new PDFXRefSection(*this); }

void PDFXRefSection::FinishRows() {
    auto byNumber = [](const std::pair<unsigned int, XRefData>& a, const std::pair<unsigned int, XRefData>& b) {
        return a.first < b.first;
    };
    // Rows already in order skip the sort.
    if (!std::is_sorted(m_read.begin(), m_read.end(), byNumber))
        std::stable_sort(m_read.begin(), m_read.end(), byNumber);
    // Stable order: the first row of a number is first of its run.
    const RowList::iterator kept =
        std::unique(m_read.begin(), m_read.end(),
                    [](const std::pair<unsigned int, XRefData>& a, const std::pair<unsigned int, XRefData>& b) {
                        return a.first == b.first;
                    });
    // Rows (5, A), (3, B), (5, C) sort to (3, B), (5, A), (5, C); C is dropped and the flag set.
    // The flag is only ever raised here, never cleared.
    if (kept != m_read.end()) m_numberRepeated = true;
    m_read.erase(kept, m_read.end());
}

const XRefDataMap& PDFXRefSection::Value() const {
    // emplace leaves an existing entry alone, so an entry already in the map wins over a row read
    // for the same number. The method is const yet moves data between the mutable members, so even
    // a lookup such as Exists changes what RowCount and TakeRow see.
    for (const auto& row : m_read) m_value.emplace(row.first, row.second);
    m_read.clear();
    return m_value;
}

void PDFXRefSection::Add(unsigned int objNum, const XRefData& data) {
    if (!isEditable()) throw PDFXRefSectionException(L"PDFXRefSection::Add() : Object is not editable");
    AddInternal(objNum, data);
}

void PDFXRefSection::AddInternal(unsigned int objNum, const XRefData& data) {
    // Brings the rows read into the map first, so the assignment below replaces whatever entry the
    // number had. After an add, TakeRow finds no rows left.
    Value();
    m_value[objNum] = data;
}

PDFArray* PDFXRefSection::GetIndexArray() const {
    PDFArray* index = new PDFArray(0, 0, nullptr);
    // Numbers 0, 1, 2, 5, 6 give [0 3 5 2], and an empty section gives [0 0].
    for (const auto& run : Runs(Value())) {
        index->AddInternal(PDFInteger::CreateDirect(static_cast<int>(run.first)));
        index->AddInternal(PDFInteger::CreateDirect(static_cast<int>(run.second)));
    }
    return index;
}

QORArray<unsigned char> PDFXRefSection::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFXRefSectionException(L"PDFXRefSection::Encode() : Object is not editable");
    std::string text = "xref\n";
    char line[64];
    const XRefDataMap& value = Value();
    // One iterator runs through all the runs, which cover the map exactly and in order. For the
    // empty section's (0, 0) run the inner loop does not start, so the end iterator is not
    // dereferenced.
    auto it = value.begin();
    for (const auto& run : Runs(value)) {
        std::snprintf(line, sizeof(line), "%u %u\n", run.first, run.second);
        text += line;
        for (unsigned int i = 0; i < run.second; ++i, ++it) {
            // The classic row has no form for an object inside an object stream. The throw comes
            // before RecordEncoding, so offset is still as the caller passed it.
            if (it->second.isCompressed)
                throw PDFXRefSectionException(
                    L"PDFXRefSection::Encode() : an object in an object stream needs a cross-reference stream");
            // A classic row is 20 bytes, with the space before "\n" making a two-byte line end.
            // Offset 1234, generation 0, in use gives "0000001234 00000 n \n".
            std::snprintf(line, sizeof(line), "%010u %05u %c \n", it->second.offset, it->second.generation,
                          it->second.isFree ? 'f' : 'n');
            text += line;
        }
    }
    QORArray<unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    RecordEncoding(offset, bytes.GetSize(), offset);
    return bytes;
}

QORArray<unsigned char> PDFXRefSection::EncodeXrefStm() const {
    const XRefDataMap& value = Value();
    QORArray<unsigned char> rows(value.size() * 9);
    for (const auto& entry : value) {
        const XRefData& d = entry.second;
        // The free flag is tested first, so an entry marked both free and compressed is written as
        // type 0. Numbers go high byte first: an entry in use at offset 4660 (0x1234), generation
        // 0, becomes 01 00 00 12 34 00 00 00 00.
        const unsigned char row[9] = {static_cast<unsigned char>(d.isFree         ? 0
                                                                 : d.isCompressed ? 2
                                                                                  : 1),
                                      static_cast<unsigned char>(d.offset >> 24),
                                      static_cast<unsigned char>(d.offset >> 16),
                                      static_cast<unsigned char>(d.offset >> 8),
                                      static_cast<unsigned char>(d.offset),
                                      static_cast<unsigned char>(d.generation >> 24),
                                      static_cast<unsigned char>(d.generation >> 16),
                                      static_cast<unsigned char>(d.generation >> 8),
                                      static_cast<unsigned char>(d.generation)};
        rows.Append(row, 9);
    }
    return rows;
}

QORStringW PDFXRefSection::ToString(int depth, bool noIndent) const {
    const std::wstring prefix = Indent(depth, noIndent);
    std::wostringstream text;
    text << prefix << L"<XRefSection\n";
    // Compressed entries also show as "n", with the object stream's number and the index in the
    // offset and generation columns.
    for (const auto& entry : Value())
        text << prefix << entry.first << L" " << entry.second.offset << L" " << entry.second.generation << L" "
             << (entry.second.isFree ? L"f" : L"n") << L"\n";
    text << prefix << L">";
    return QORStringW(text.str().c_str());
}

}  // namespace QORPDFCoreLib
