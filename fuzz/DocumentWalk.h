// The walk of a document that the document targets share: what a signing
// host does with a document it has opened.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include "DocumentRebuild.h"
#include "FuzzFinding.h"
#include "FuzzSupport.h"

#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

namespace pelmora_fuzz {

using namespace QORPDFCoreLib;

// Bounds on the walk so that one input stays fast: a document is walked
// object by object only so far, and a large one (a hundred thousand
// objects, a few large arrays) is opened and read, not written. The
// library's own limits are what is being tested, not the number of calls.
constexpr int kMaxPages = 64;
constexpr int kMaxRevisions = 16;
constexpr size_t kMaxObjectsVisited = 1024;   // over every revision
constexpr size_t kMaxTextBytes = 1 << 20;     // objects written out as text
constexpr size_t kMaxDecodedBytes = 8 << 20;  // stream data decoded
// A document larger than this is opened, read both ways and walked, but
// neither saved nor signed: each of those reads it whole again, more than
// once (the save's checks, the reopening, the signature's own opening of
// what it covers), and a hundred thousand objects cost a sanitizer build
// minutes an input, so that mutations of such a seed were never reached.
constexpr size_t kMaxObjectsWritten = 4096;
constexpr size_t kMaxBytesWritten = 1 << 20;

inline void WalkPages(PDFDoc* doc) {
    int count = 0;
    if (!Step([&] { count = doc->GetPageCount(); })) return;
    for (int page = 1; page <= std::min(count, kMaxPages); ++page) {
        Step([&] {
            doc->GetPageWidth(page, false);
            doc->GetPageHeight(page, true);
        });
    }
    Step([&] { doc->GetPage(std::min(count, kMaxPages) + 1, -1); });
}

// Each revision's own records, each object once in the revision that wrote
// it (every revision asked for all of its numbers costs a document of many
// objects its whole table again per revision).
inline void WalkObjects(PDFDoc* doc) {
    size_t visited = 0, text = 0, decoded = 0;
    const int revisions = static_cast<int>(doc->GetTotalRevisionCount());
    for (int revision = 0; revision < std::min(revisions, kMaxRevisions); ++revision) {
        std::vector<unsigned int> numbers;
        Step([&] {
            for (const auto& record : doc->GetXRefTable()->GetRecords(revision)) {
                if (visited + numbers.size() >= kMaxObjectsVisited) break;
                numbers.push_back(record.first);
            }
        });
        for (unsigned int number : numbers) {
            ++visited;
            PDFObj* obj = nullptr;
            if (!Step([&] { obj = doc->GetObject(number, revision, true); }) || obj == nullptr) continue;
            if (text < kMaxTextBytes) Step([&] { text += obj->ToString(0, false).length(); });
            // Streams through their whole filter chain, decryption first.
            if (PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj))
                if (decoded < kMaxDecodedBytes) Step([&] { decoded += stream->GetDecodedData(doc).GetSize(); });
        }
        Step([&] { doc->GetRoot(revision); });
        // What a validator asks of a revision after a signed one.
        Step([&] { doc->GetXRefTable()->GetChangedObjs(revision); });
        Step([&] { doc->GetXRefTable()->IsRevisionDeletingObjs(revision); });
    }
}

inline void WalkSignatures(PDFDoc* doc) {
    Step([&] {
        qorstd::QORVector<PDFSignatureInfo>& signatures = doc->GetSignatures();
        for (size_t i = 0; i < signatures.GetSize(); ++i) {
            const PDFSignatureInfo& info = signatures.GetAt(i);
            // A byte range beyond the file is the index error.
            StepOrIndexError([&] { info.GetSignedBytes(); });
            Step([&] { info.CoversWholeDocument(PDFSignatureInfo::exactEnd); });
            Step([&] { info.CoversWholeDocument(PDFSignatureInfo::newlineAfterEnd); });
            Step([&] { info.CoversWholeRevision(); });
            Step([&] { info.IsLastSignature(); });
        }
    });
}

inline void WalkSecurityStore(PDFDoc* doc) {
    DSS* dss = doc->GetDSS();
    if (dss == nullptr) return;
    const int revisions = static_cast<int>(doc->GetTotalRevisionCount());
    for (int revision = 0; revision < std::min(revisions, kMaxRevisions); ++revision) {
        Step([&] { dss->GetCerts(revision); });
        Step([&] { dss->GetCRLs(revision); });
        Step([&] { dss->GetOCSPs(revision); });
        Step([&] { dss->GetDSSObj(revision, false); });
    }
}

// What a reader of the document sees of its pages: for each page its own
// entries, with /Contents and /Resources followed through references down
// to their streams' bytes. A reference that reads null reads "null", so a
// number that later takes an object shows. Bounded, so one input stays fast.
inline void Describe(PDFDoc* doc, PDFObj* obj, int depth, std::set<unsigned int>& followed, std::string& out) {
    constexpr size_t kMaxReading = 1 << 20;
    if (out.size() > kMaxReading) return;
    if (PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(obj)) {
        const unsigned int number = ref->GetValue().GetObjectNum();
        out += "<" + std::to_string(number) + ">";
        if (depth <= 0 || !followed.insert(number).second) return;
        PDFObj* target = nullptr;
        if (!Step([&] { target = doc->GetObject(number, -1, true); })) {
            out += "unreadable";
            return;
        }
        Describe(doc, target, depth - 1, followed, out);
        return;
    }
    if (obj == nullptr || obj == doc->GetNullObj() || obj->GetKind() == PDFObj::PDF_NULL) {
        out += "null";
        return;
    }
    if (PDFDictionary* dict = dynamic_cast<PDFDictionary*>(obj)) {
        out += "<<";
        for (const auto& entry : dict->GetDict()) {
            out += "/" + std::string(entry.first.c_str(), entry.first.c_str() + entry.first.length()) + " ";
            Describe(doc, entry.second, depth, followed, out);
        }
        out += ">>";
        if (PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj)) {
            const qorstd::QORArray<unsigned char> data = stream->GetData();
            out += "stream" + std::to_string(data.GetSize()) + ":" +
                   std::to_string(std::hash<std::string>()(
                       std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize())));
        }
        return;
    }
    if (PDFArray* array = dynamic_cast<PDFArray*>(obj)) {
        out += "[";
        for (unsigned long i = 0; i < array->Size(); ++i) {
            Describe(doc, array->GetAt(i), depth, followed, out);
            out += " ";
        }
        out += "]";
        return;
    }
    QORStringW text;
    Step([&] { text = obj->ToString(0, true); });
    out += std::string(text.c_str(), text.c_str() + text.length());
}

// The pages' reading, or empty when the document's pages cannot be read.
inline std::string ReadPages(PDFDoc* doc) {
    std::string out;
    int count = 0;
    if (!Step([&] { count = doc->GetPageCount(); })) return out;
    out = std::to_string(count) + " pages\n";
    unsigned int catalog = 0;
    Step([&] {
        if (PDFDictionary* root = doc->GetRoot(-1)) catalog = root->GetObjectNumber();
    });
    for (int n = 1; n <= std::min(count, kMaxPages); ++n) {
        PDFPage* page = nullptr;
        if (!Step([&] { page = doc->GetPage(n, -1); }) || page == nullptr) {
            out += "unreadable page\n";
            continue;
        }
        for (const wchar_t* key : {L"Contents", L"Resources"}) {
            // The catalog carries the walk's own change: a page that names it
            // shows its number, never its entries.
            std::set<unsigned int> followed;
            if (catalog != 0) followed.insert(catalog);
            out += std::string(key, key + std::wcslen(key)) + " ";
            Describe(doc, page->GetDictEntry(QORStringW(key)), 4, followed, out);
        }
        out += "\n";
    }
    return out;
}

// A finding that is no crash: what a save wrote is wrong.
inline void SaveFinding(const std::string& what) { Finding("save finding: " + what); }

// A known reason for some reader to rebuild the cross-reference table of
// `data` before it reads, as the library opened it; empty when none is
// known. poppler and PDFBox rebuild when a row misses its header, mupdf
// whenever bytes precede the header, all of them when the table does not
// read (the library then opened with its repair on) and when an in-use row
// names offset 0. Only a label for the finding: each reader rebuilds on
// rules of its own grammar besides these, so the rebuilt reading is
// compared on every document.
inline std::string RebuildCause(PDFFile& file, const unsigned char* data, size_t size) {
    if (size < 5 || std::memcmp(data, "%PDF-", 5) != 0) return "bytes before the header";
    if (file.m_repairXRef) return "a table only the repair reads";
    std::string cause;
    Step([&] {
        for (const auto& entry : file.m_doc->GetXRefTable()->NewestRecords(-1)) {
            const XRefTableData& row = *entry.second;
            if (entry.first == 0 || row.isFree || row.isCompressed) continue;
            unsigned int number = 0;
            if (row.offset == 0)
                cause = "an in-use row at offset 0";
            else if (row.isRepaired)
                cause = "a row the library corrected";
            else if (!rebuild::HeaderAt(data, size, row.offset, number, true) || number != entry.first)
                cause = "a row without its header";
            if (!cause.empty()) {
                cause += " (object " + std::to_string(entry.first) + ")";
                return;
            }
        }
    });
    return cause;
}

// An object as the library read it, in the rebuild's terms; throws
// rebuild::Undecided for what those terms do not hold.
inline rebuild::Value FromLibrary(PDFDoc* doc, PDFObj* obj, int depth) {
    rebuild::Value v;
    if (depth > rebuild::kMaxDepth) throw rebuild::Undecided();
    auto bytesOf = [](const QORStringW& text) {
        std::string out;
        for (size_t i = 0; i < text.length(); ++i) {
            const wchar_t c = text.c_str()[i];
            if (c < 0 || c > 255) throw rebuild::Undecided();
            out += static_cast<char>(c);
        }
        return out;
    };
    if (obj == nullptr || obj == doc->GetNullObj() || obj->GetKind() == PDFObj::PDF_NULL) return v.text = "null", v;
    if (PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(obj)) {
        v.kind = rebuild::Value::kRef;
        v.number = ref->GetValue().GetObjectNum();
        return v;
    }
    if (PDFDictionary* dict = dynamic_cast<PDFDictionary*>(obj)) {
        v.kind = rebuild::Value::kDict;
        for (const auto& entry : dict->GetDict())
            v.entries["/" + bytesOf(entry.first)] = FromLibrary(doc, entry.second, depth + 1);
        return v;
    }
    if (PDFArray* array = dynamic_cast<PDFArray*>(obj)) {
        v.kind = rebuild::Value::kArray;
        for (unsigned long i = 0; i < array->Size(); ++i)
            v.items.push_back(FromLibrary(doc, array->GetAt(i), depth + 1));
        return v;
    }
    if (PDFName* name = dynamic_cast<PDFName*>(obj)) return v.text = "/" + bytesOf(name->GetValue()), v;
    if (PDFInteger* integer = dynamic_cast<PDFInteger*>(obj))
        return v.text = rebuild::NumberText(integer->GetValue()), v;
    if (PDFReal* real = dynamic_cast<PDFReal*>(obj)) return v.text = rebuild::NumberText(real->GetValue()), v;
    if (PDFBoolean* boolean = dynamic_cast<PDFBoolean*>(obj)) return v.text = boolean->GetValue() ? "true" : "false", v;
    if (PDFString* string = dynamic_cast<PDFString*>(obj)) {
        const qorstd::QORArray<unsigned char>& bytes = string->GetByteString();
        static const char digits[] = "0123456789abcdef";
        v.text = "(";
        for (size_t i = 0; i < bytes.GetSize(); ++i) {
            v.text += digits[bytes.GetData()[i] >> 4];
            v.text += digits[bytes.GetData()[i] & 15];
        }
        return v;
    }
    throw rebuild::Undecided();
}

// The object the library made of `number`, in the rebuild's terms.
inline rebuild::Location GivenByLibrary(PDFDoc* doc, unsigned int number) {
    rebuild::Location where;
    PDFObj* obj = nullptr;
    where.kind = rebuild::Location::kGiven;
    if (!Step([&] { obj = doc->GetObject(number, -1, true); })) {
        where.given.text = "unreadable";
        return where;
    }
    where.given = FromLibrary(doc, obj, 0);
    if (PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj)) {
        const qorstd::QORArray<unsigned char> bytes = stream->GetData();
        where.stream =
            rebuild::StreamIdentity(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
    }
    return where;
}

// An object of an object stream, as the library read it; absent for any
// other number. Both readings take these from the library: a rebuild finds
// an object that has no header of its own only in its object stream.
inline rebuild::Location Compressed(PDFDoc* doc, unsigned int number) {
    const XRefTableData* row = doc->GetXRefTable()->FindXRefRecord(number, -1);
    if (row == nullptr || row->isFree || !row->isCompressed) return rebuild::Location();
    return GivenByLibrary(doc, number);
}

// The pages through the rows the library reads; throws rebuild::Undecided
// when it reaches what the reading does not model.
inline std::string DirectPages(PDFDoc* doc, const unsigned char* data, size_t size) {
    unsigned int root = 0;
    Step([&] {
        if (PDFDictionary* catalog = doc->GetRoot(-1)) root = catalog->GetObjectNumber();
    });
    if (root == 0) throw rebuild::Undecided();
    const XRefTable* table = doc->GetXRefTable();
    rebuild::PageReading reading(data, size, [&](unsigned int number) {
        rebuild::Location where;
        const XRefTableData* row = table->FindXRefRecord(number, -1);
        if (row == nullptr || row->isFree) return where;
        if (row->isCompressed) return Compressed(doc, number);
        unsigned int found = 0;
        if (!rebuild::HeaderAt(data, size, row->offset, found, true) || found != number) {
            // No header where the row points (a row at 0 or one byte off,
            // which the library kept): the object the library made of it. An
            // encrypted document's library objects hold decrypted strings
            // where a rebuild reads the bytes: undecided.
            if (doc->IsEncrypted()) {
                where.kind = rebuild::Location::kUndecided;
                return where;
            }
            // Where the library cannot read the object either, no reader
            // following the row finds one: its fetch fails and the number
            // reads as no object, as in a rebuild that finds no header.
            where = GivenByLibrary(doc, number);
            if (where.given.kind == rebuild::Value::kOther && where.given.text == "unreadable")
                return rebuild::Location();
            return where;
        }
        where.kind = rebuild::Location::kAt;
        where.offset = row->offset;
        return where;
    });
    return reading.Read(root);
}

// What both readings of a document show, taken before anything changes it.
struct Readings {
    bool decided = false;
    // The input keeps to the grammar that every reader reads from its table:
    // no reader rebuilds it, so the rebuilt reading is not asked.
    bool fromTable = false;
    std::string cause;    // a known reason for a reader to rebuild; empty when none is known
    std::string direct;   // the pages through the library's rows
    std::string rebuilt;  // the pages as a rebuild reads them
};

inline Readings ReadTwoWays(PDFFile& file, const unsigned char* data, size_t size) {
    Readings r;
    r.cause = RebuildCause(file, data, size);
    Step([&] { r.fromTable = file.m_doc->IsReadFromItsTable(nullptr); });
    try {
        r.direct = DirectPages(file.m_doc, data, size);
        unsigned int root = 0;
        Step([&] {
            if (PDFDictionary* catalog = file.m_doc->GetRoot(-1)) root = catalog->GetObjectNumber();
        });
        r.rebuilt = rebuild::RebuiltPages(data, size, root,
                                          [&](unsigned int number) { return Compressed(file.m_doc, number); });
        r.decided = true;
    } catch (const rebuild::Undecided&) {
        r.decided = false;
    }
    return r;
}

inline std::string Clip(const std::string& text) { return text.size() > 4000 ? text.substr(0, 4000) + "..." : text; }

inline std::string CauseText(const Readings& r) { return r.cause.empty() ? "no known trigger" : r.cause; }

// A document the library wrote to: the output's direct reading shows the
// pages the input's did; and where the input is outside the grammar every
// reader reads from its table (so that some reader may rebuild it, on rules
// of its own), the rebuilt reading of the input showed those pages too, and
// so does the rebuilt reading of the output.
inline void CheckReadings(const Readings& before, PDFFile& again, const unsigned char* data, size_t size) {
    if (!before.decided) return;
    if (!before.fromTable && before.rebuilt != before.direct) {
        SaveFinding("the library wrote a document whose rebuilt reading shows other pages (" + CauseText(before) +
                    ")\ndirect:\n" + Clip(before.direct) + "\nrebuilt:\n" + Clip(before.rebuilt));
        return;
    }
    Readings after;
    try {
        after = ReadTwoWays(again, data, size);
    } catch (const rebuild::Undecided&) {
        return;
    }
    if (!after.decided) return;
    if (after.direct != before.direct) {
        SaveFinding("the output's direct reading shows other pages\nbefore:\n" + Clip(before.direct) + "\nafter:\n" +
                    Clip(after.direct));
        return;
    }
    if (!before.fromTable && after.rebuilt != before.direct)
        SaveFinding("the output's rebuilt reading shows other pages (" + CauseText(after) + ")\nbefore:\n" +
                    Clip(before.direct) + "\nafter:\n" + Clip(after.rebuilt));
}

// The bytes as a host hands a document over when it leaves a little room
// after them: the open keeps the buffer as it is. A plain copy gets the
// 4 MiB a save may append reserved (and, in a debug build, filled) on every
// open, on fresh pages each time under the sanitizers, whose quarantine
// keeps freed blocks: most of a small input's time.
inline qorstd::QORArray<unsigned char> HandOver(const unsigned char* data, size_t size) {
    qorstd::QORArray<unsigned char> bytes;
    bytes.Reserve(size + (size_t(64) << 10));
    bytes.Assign(data, size);
    return bytes;
}

// What a save wrote: the input bytes unchanged, then a revision that opens
// again (in the mode the input opened in) and holds the change. False after
// a finding (when a survey goes on past it).
inline bool CheckSaved(const PDFFile& file, const uint8_t* input, size_t inputSize, const std::string& pages,
                       const Readings& readings) {
    const qorstd::QORArray<unsigned char>& saved = file.m_fileBytes;
    if (saved.GetSize() <= inputSize || std::memcmp(saved.GetData(), input, inputSize) != 0)
        return SaveFinding("the output does not start with the input bytes"), false;
    PDFFile again;
    again.m_repairXRef = file.m_repairXRef;
    if (!Step([&] { again.OpenBuffer(HandOver(saved.GetData(), saved.GetSize())); }))
        return SaveFinding("the output does not open again"), false;
    PDFDictionary* root = nullptr;
    if (!Step([&] { root = again.m_doc->GetRoot(-1); }) || root == nullptr)
        return SaveFinding("the output has no catalog"), false;
    PDFName* mode = nullptr;
    Step([&] { mode = PDFName::ResolveName(root->GetDictEntry(QORStringW(L"PageMode")), again.m_doc); });
    if (mode == nullptr || !(mode->GetValue() == L"UseOutlines"))
        return SaveFinding("the output lost the saved change"), false;
    // A new object changes no page: a number a page names without an
    // object still reads null.
    if (!pages.empty() && ReadPages(again.m_doc) != pages) {
        SaveFinding("a page reads differently after one new object was saved\nbefore:\n" + Clip(pages) + "\nafter:\n" +
                    Clip(ReadPages(again.m_doc)));
        return false;
    }
    // Readers rebuild the output only where its table does not read: an
    // output whose table reads without the repair is judged as read so,
    // although the input needed the repair.
    PDFFile plain;
    const bool plainOpens =
        again.m_repairXRef && Step([&] { plain.OpenBuffer(HandOver(saved.GetData(), saved.GetSize())); });
    CheckReadings(readings, plainOpens ? plain : again, saved.GetData(), saved.GetSize());
    return true;
}

// True when the save was made (and checked).
inline bool ChangeAndSave(PDFFile& file, const uint8_t* data, size_t size, const Readings& readings) {
    Step([&] {
        int major = 0, minor = 0;
        file.m_doc->GetPDFVersion(major, minor);
    });
    // What a PDF/A document gets before its first signature.
    Step([&] { file.m_doc->ModifyPDFAMetadata(); });
    const std::string pages = ReadPages(file.m_doc);
    bool saved = false;
    Step([&] {
        PDFDictionary* root = file.m_doc->GetRoot(-1);
        if (root == nullptr) return;
        root->SetDictEntry<PDFName, QORStringW>(QORStringW(L"PageMode"), QORStringW(L"UseOutlines"), true);
        // One new object, as every signature adds several.
        std::unique_ptr<PDFDictionary> pending(new PDFDictionary(0, 0, nullptr));
        file.m_doc->CreateIndirectObj(pending.get());  // the caller's until it returns
        PDFDictionary* added = pending.release();
        std::unique_ptr<PDFReferenceObj> ref(PDFReferenceObj::CreateDirect(added));
        root->SetDictEntry(QORStringW(L"PelmoraAdded"), ref.get(), true);
        ref.release();
        // Handed out as a host takes it: the write saves the change and
        // reads the output back before anything leaves (a refusal leaves
        // nothing to judge).
        file.WriteBuffer();
        saved = true;
    });
    return saved && CheckSaved(file, data, size, pages, readings);
}

// An invisible signature prepared and filled; what it writes must open.
inline void Sign(PDFFile& file) {
    qorstd::QORArray<unsigned char> written;
    const bool signedIt = Step([&] {
        PDFSignerSig signer(PDFSignerSig::cptPadesBes);
        signer.SetSignatureAppearance(PDFSigAppInvisible());
        signer.SetContentsByteSize(64);
        PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
        info.GetSignedBytes();
        qorstd::QORArray<unsigned char> cms(reinterpret_cast<const unsigned char*>("\x30\x03\x02\x01\x01"), 5);
        info.SetSignatureContents(cms);
        // The output handed over, as a host done with the document takes it.
        written = file.ReleaseBuffer();
    });
    if (!signedIt || written.IsEmpty()) return;
    PDFFile again;
    again.m_repairXRef = file.m_repairXRef;
    if (!Step([&] { again.OpenBuffer(HandOver(written.GetData(), written.GetSize())); }))
        SaveFinding("the signed output does not open again");
}

// Opens the bytes as a host would: as they are and, when that fails, once
// more with the cross-reference repair on. False when neither opens.
inline bool Open(PDFFile& file, const uint8_t* data, size_t size) {
    if (Step([&] { file.OpenBuffer(HandOver(data, size)); })) return true;
    file.Close();
    file.m_repairXRef = true;
    return Step([&] { file.OpenBuffer(HandOver(data, size)); });
}

inline void WalkDocument(PDFFile& file, const uint8_t* data, size_t size) {
    PDFDoc* doc = file.m_doc;
    // Both readings first, before the walk loads or changes anything.
    const Readings readings = ReadTwoWays(file, data, size);
    WalkPages(doc);
    WalkObjects(doc);
    WalkSignatures(doc);
    WalkSecurityStore(doc);
    size_t objects = 0;
    Step([&] { objects = doc->GetXRefTable()->NewestRecords(-1).size(); });
    if (objects > kMaxObjectsWritten || size > kMaxBytesWritten) return;
    ChangeAndSave(file, data, size, readings);
    Sign(file);
}

}  // namespace pelmora_fuzz
