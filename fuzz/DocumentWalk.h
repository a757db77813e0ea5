// The walk of a document that the document targets share: what a signing
// host does with a document it has opened.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "FuzzSupport.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFName.h"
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

// A finding that is no crash: what a save wrote is wrong.
[[noreturn]] inline void SaveFinding(const char* what) {
    std::fprintf(stderr, "save finding: %s\n", what);
    std::abort();
}

// What a save wrote: the input bytes unchanged, then a revision that opens
// again (in the mode the input opened in) and holds the change.
inline void CheckSaved(const PDFFile& file, const qorstd::QORArray<unsigned char>& input) {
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
    bool saved = false;
    Step([&] {
        PDFDictionary* root = file.m_doc->GetRoot(-1);
        if (root == nullptr) return;
        root->SetDictEntry<PDFName, QORStringW>(QORStringW(L"PageMode"), QORStringW(L"UseOutlines"), true);
        // SaveChangesIncrementally leaves the file unsaved for a later write:
        // the output is its buffer.
        file.SaveChangesIncrementally();
        saved = true;
    });
    if (saved) CheckSaved(file, input);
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
