// The walk of a document that the document targets share: what a signing
// host does with a document it has opened.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <functional>
#include <memory>
#include <string>
#include "FuzzSupport.h"

#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

namespace pelmora_fuzz {

using namespace QORPDFCoreLib;

// Bounds on the walk so that one input stays fast; the library's own limits
// are what is being tested, not the number of calls.
constexpr int kMaxPages = 64;
constexpr size_t kMaxObjectsPerRevision = 4096;
constexpr int kMaxRevisions = 16;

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

inline void WalkObjects(PDFDoc* doc) {
    const int revisions = static_cast<int>(doc->GetTotalRevisionCount());
    for (int revision = 0; revision < std::min(revisions, kMaxRevisions); ++revision) {
        std::set<unsigned int> numbers;
        if (!Step([&] { numbers = doc->GetXRefTable()->GetObjNums(revision); })) continue;
        size_t walked = 0;
        for (unsigned int number : numbers) {
            if (++walked > kMaxObjectsPerRevision) break;
            PDFObj* obj = nullptr;
            if (!Step([&] { obj = doc->GetObject(number, revision, true); }) || obj == nullptr) continue;
            Step([&] { obj->ToString(0, false); });
            // Streams through their whole filter chain, decryption first.
            if (PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj))
                Step([&] { stream->GetDecodedData(doc); });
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
[[noreturn]] inline void SaveFinding(const char* what) {
    std::fprintf(stderr, "save finding: %s\n", what);
    std::abort();
}

// What a save wrote: the input bytes unchanged, then a revision that opens
// again (in the mode the input opened in) and holds the change.
inline void CheckSaved(const PDFFile& file, const qorstd::QORArray<unsigned char>& input, const std::string& pages) {
    const qorstd::QORArray<unsigned char>& saved = file.m_fileBytes;
    if (saved.GetSize() <= input.GetSize() || std::memcmp(saved.GetData(), input.GetData(), input.GetSize()) != 0)
        SaveFinding("the output does not start with the input bytes");
    PDFFile again;
    again.m_repairXRef = file.m_repairXRef;
    if (!Step([&] { again.OpenBuffer(saved); })) SaveFinding("the output does not open again");
    PDFDictionary* root = nullptr;
    if (!Step([&] { root = again.m_doc->GetRoot(-1); }) || root == nullptr) SaveFinding("the output has no catalog");
    PDFName* mode = nullptr;
    Step([&] { mode = PDFName::ResolveName(root->GetDictEntry(QORStringW(L"PageMode")), again.m_doc); });
    if (mode == nullptr || !(mode->GetValue() == L"UseOutlines")) SaveFinding("the output lost the saved change");
    // A new object changes no page: a number a page names without an
    // object still reads null.
    if (!pages.empty() && ReadPages(again.m_doc) != pages) {
        std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", pages.c_str(), ReadPages(again.m_doc).c_str());
        SaveFinding("a page reads differently after one new object was saved");
    }
}

inline void ChangeAndSave(PDFFile& file) {
    Step([&] {
        int major = 0, minor = 0;
        file.m_doc->GetPDFVersion(major, minor);
    });
    // What a PDF/A document gets before its first signature.
    Step([&] { file.m_doc->ModifyPDFAMetadata(); });
    qorstd::QORArray<unsigned char> input;
    if (!Step([&] { input = file.GetRawBytes(); })) return;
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
        // SaveChangesIncrementally leaves the file unsaved for a later write:
        // the output is its buffer.
        file.SaveChangesIncrementally();
        saved = true;
    });
    if (saved) CheckSaved(file, input, pages);
}

inline void Sign(PDFFile& file) {
    Step([&] {
        PDFSignerSig signer(PDFSignerSig::cptPadesBes);
        signer.SetSignatureAppearance(PDFSigAppInvisible());
        signer.SetContentsByteSize(64);
        PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
        info.GetSignedBytes();
        qorstd::QORArray<unsigned char> cms(reinterpret_cast<const unsigned char*>("\x30\x03\x02\x01\x01"), 5);
        info.SetSignatureContents(cms);
        file.WriteBuffer();
    });
}

// Opens the bytes as a host would: as they are and, when that fails, once
// more with the cross-reference repair on. False when neither opens.
inline bool Open(PDFFile& file, const uint8_t* data, size_t size) {
    if (Step([&] { file.OpenBuffer(ToArray(data, size)); })) return true;
    file.Close();
    file.m_repairXRef = true;
    return Step([&] { file.OpenBuffer(ToArray(data, size)); });
}

inline void WalkDocument(PDFFile& file) {
    PDFDoc* doc = file.m_doc;
    WalkPages(doc);
    WalkObjects(doc);
    WalkSignatures(doc);
    WalkSecurityStore(doc);
    ChangeAndSave(file);
    Sign(file);
}

}  // namespace pelmora_fuzz
