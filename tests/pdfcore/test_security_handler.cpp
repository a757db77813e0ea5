// Encrypted documents: the standard security handler against qpdf, the
// encryption dictionaries, refused documents, hostile encryption entries
// and the permissions a signature field needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "PDFEncryptionDictionary.h"
#include "PDFObjectParser.h"
#include "PDFStandardSecurityHandler.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/PDFString.h"

using namespace QORPDFCoreLib;
typedef qorstd::QORArray<unsigned char> ByteArray;

namespace {

using pdftest::Fixture;
using pdftest::Narrow;
using pdftest::Wide;

// Turns a base name into the path of its fixture, so "r4-aesv2" becomes the fixture
// pdf-encrypted/r4-aesv2.pdf. The result is put between single quotes in shell commands below, so
// a fixture name must not contain one.
std::string Encrypted(const std::string& name) { return Fixture("pdf-encrypted/" + name + ".pdf"); }

// The documents that open with the empty user password, and their revision.
const struct {
    // Base name of the fixture. It also names the output files in the scratch directories, so two
    // entries must not share it.
    const char* name;
    // What GetRevision() of the opened handler must return, which is the /R value and not the /V
    // one.
    int revision;
} kSupported[] = {{"r2-rc4-40", 2},
                  {"r2-rc4-40-objstm", 2},
                  {"r3-rc4-128", 3},
                  {"r3-rc4-128-objstm", 3},
                  {"r4-rc4", 4},
                  {"r4-rc4-objstm", 4},
                  {"r4-aesv2", 4},
                  {"r4-aesv2-objstm", 4},
                  {"r4-aesv2-clear-metadata", 4},
                  {"r4-aesv2-clear-metadata-objstm", 4},
                  {"r4-aesv2-dss", 4},
                  {"no-annotate", 4},
                  // As other writers put them: /P unsigned, no key /Length.
                  {"r4-aesv2-unsigned-p", 4},
                  {"r4-aesv2-no-length", 4}};

// The error number and the innermost message of what f threw.
std::pair<int, std::wstring> FailureOf(const std::function<void()>& f) {
    // Runs f and turns the outcome into a pair, so a table of cases can hold the expected error as
    // plain data and one loop can check both halves.
    try {
        f();
    } catch (const PDFException& e) {
        // The number comes from the outermost exception and the text from the innermost, so the
        // two halves of the pair may belong to different links of one chain. An expected text has
        // to be that of the first cause, not that of a wrapper.
        const PDFException* inner = &e;
        while (inner->GetInnerException() != nullptr) inner = inner->GetInnerException();
        return std::make_pair(e.GetErrorNumber(), std::wstring(inner->GetErrorMessage().c_str()));
    } catch (const qorstd::QORException& e) {
        return std::make_pair(e.GetErrorNumber(), std::wstring(e.GetErrorMessage().c_str()));
    }
    // Zero stands for "nothing was thrown"; the permissions test relies on it for its allowed
    // cases. The marker text makes a missing exception readable in a failed comparison.
    return std::make_pair(0, std::wstring(L"<no exception>"));
}

// Follows a chain of indirect references to the object behind it. Null comes back as null, and a
// direct object comes back unchanged. The limit of 32 steps ends a chain that loops; what is
// returned then may still be a reference.
PDFObj* Deref(PDFObj* obj, PDFDoc* doc) {
    for (int i = 0; i < 32 && obj != nullptr; ++i) {
        PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(obj);
        if (ref == nullptr) return obj;
        obj = ref->GetObj(doc);
    }
    return obj;
}

// Walks two object graphs side by side and expects the same content: string
// bytes, decoded stream data, names and numbers. Stream framing (/Length,
// /Filter, /DecodeParms) may differ between two writers.
class GraphComparison {
public:
    // Both documents are held as plain pointers and are needed for every lookup, so they must
    // outlive the comparison.
    GraphComparison(PDFDoc* ours, PDFDoc* theirs) : m_ours(ours), m_theirs(theirs) {}

    // Resolves both sides, then picks the branch by the type of a and demands the same type of b.
    // The path grows with the descent, as in "Root/Pages/Kids[0]", and labels each failure with
    // its place in the graph. A failed ASSERT leaves only the current call; the callers go on with
    // the next entry.
    void Compare(PDFObj* a, PDFObj* b, const std::string& path) {
        a = Deref(a, m_ours);
        b = Deref(b, m_theirs);
        ASSERT_TRUE(a != nullptr && b != nullptr) << path;
        // Page trees point back to their parents, so the walk would not end without the set of
        // pairs already seen. A shared object is compared once for each partner. Past 10000 pairs
        // the walk stops descending without reporting a failure, which bounds the time; every
        // resolved pair counts, numbers and names included.
        if (!m_seen.insert(std::make_pair(a, b)).second || m_seen.size() > 10000) return;
        // Streams have to be tested before dictionaries: a stream is also accepted as a
        // PDFDictionary, as the call to CompareEntries shows, so in the other order its data would
        // never be compared.
        if (PDFStreamContent* s = dynamic_cast<PDFStreamContent*>(a)) {
            PDFStreamContent* t = dynamic_cast<PDFStreamContent*>(b);
            ASSERT_NE(t, nullptr) << path;
            // The decoded data is compared because the two writers may compress the same content
            // differently. Each side is decoded with its own document.
            EXPECT_EQ(pdftest::Bytes(s->GetDecodedData(m_ours)), pdftest::Bytes(t->GetDecodedData(m_theirs))) << path;
            // Counted whether or not the bytes matched. The counter tells how far the walk got,
            // not how many comparisons succeeded.
            ++streams;
            CompareEntries(s, t, path);
        } else if (PDFDictionary* d = dynamic_cast<PDFDictionary*>(a)) {
            PDFDictionary* e = dynamic_cast<PDFDictionary*>(b);
            ASSERT_NE(e, nullptr) << path;
            CompareEntries(d, e, path);
        } else if (PDFArray* x = dynamic_cast<PDFArray*>(a)) {
            PDFArray* y = dynamic_cast<PDFArray*>(b);
            ASSERT_NE(y, nullptr) << path;
            // This must stop the branch on a mismatch, since the loop below uses the size of x to
            // index y as well.
            ASSERT_EQ(x->Size(), y->Size()) << path;
            for (unsigned long i = 0; i < x->Size(); ++i)
                Compare(x->GetAt(i), y->GetAt(i), path + "[" + std::to_string(i) + "]");
        } else if (PDFString* s = dynamic_cast<PDFString*>(a)) {
            PDFString* t = dynamic_cast<PDFString*>(b);
            ASSERT_NE(t, nullptr) << path;
            // Compared as hex so that a failure prints readable text even when one side is still
            // ciphertext.
            EXPECT_EQ(pdftest::Hex(pdftest::Bytes(s->GetByteString())),
                      pdftest::Hex(pdftest::Bytes(t->GetByteString())))
                << path;
            ++strings;
        } else if (PDFName* n = dynamic_cast<PDFName*>(a)) {
            PDFName* m = dynamic_cast<PDFName*>(b);
            ASSERT_NE(m, nullptr) << path;
            EXPECT_EQ(Narrow(n->GetValue()), Narrow(m->GetValue())) << path;
        } else if (PDFInteger* i = dynamic_cast<PDFInteger*>(a)) {
            PDFInteger* j = dynamic_cast<PDFInteger*>(b);
            ASSERT_NE(j, nullptr) << path;
            EXPECT_EQ(i->GetValue(), j->GetValue()) << path;
        } else if (PDFReal* r = dynamic_cast<PDFReal*>(a)) {
            PDFReal* q = dynamic_cast<PDFReal*>(b);
            ASSERT_NE(q, nullptr) << path;
            EXPECT_DOUBLE_EQ(r->GetValue(), q->GetValue()) << path;
        } else if (PDFBoolean* f = dynamic_cast<PDFBoolean*>(a)) {
            PDFBoolean* g = dynamic_cast<PDFBoolean*>(b);
            ASSERT_NE(g, nullptr) << path;
            EXPECT_EQ(f->GetValue(), g->GetValue()) << path;
        } else {
            // What is left, such as null, has only its kind compared. A new object type that
            // carries a value needs a branch of its own above, or differences in that value go
            // unnoticed.
            EXPECT_EQ(a->GetKind(), b->GetKind()) << path;
        }
    }

    // Both counters add up over all Compare calls on one object, so a caller can walk several
    // roots and then check the totals.
    int strings = 0;
    int streams = 0;

private:
    // These keys describe how the data is stored, not what it is. They are left out on both sides
    // before the key sets are compared, and so their values are not compared either.
    static bool Framing(const QORStringW& key) { return key == L"Length" || key == L"Filter" || key == L"DecodeParms"; }
    // Compares the key sets first, so an entry present on one side only is reported by name, and
    // then descends into the values. After the set check each key is known to exist in both
    // dictionaries, which makes the two lookups below valid.
    void CompareEntries(PDFDictionary* a, PDFDictionary* b, const std::string& path) {
        std::set<std::string> keysA, keysB;
        for (const auto& e : a->GetDict())
            if (!Framing(e.first)) keysA.insert(Narrow(e.first));
        for (const auto& e : b->GetDict())
            if (!Framing(e.first)) keysB.insert(Narrow(e.first));
        ASSERT_EQ(keysA, keysB) << path;
        for (const std::string& key : keysA) {
            const QORStringW k = Wide(key);
            Compare(a->GetDictEntry(k), b->GetDictEntry(k), path + "/" + key);
        }
    }

    PDFDoc* m_ours;
    PDFDoc* m_theirs;
    // Pairs of addresses after references are resolved. The pair is the key, not just the first
    // object: the same object met with a different partner is compared again.
    std::set<std::pair<PDFObj*, PDFObj*>> m_seen;
};

// Finds the number of the last information dictionary for the given revision and loads that
// object. The last argument of GetObject asks for the decrypted form; the tests on undecrypted
// objects pass false there to get the stored bytes.
PDFDictionary* InfoOf(PDFDoc* doc, int revision) {
    const unsigned int info = doc->GetXRefTable()->FindLastInfoObjNum(revision);
    return PDFDictionary::ResolveDictionary(doc->GetObject(info, revision, true), doc, true);
}

std::string TextOf(PDFDictionary* dict, const wchar_t* key) {
    PDFString* s = PDFObjHelper::ResolvePDFObj<PDFString>(dict->GetDictEntry(QORStringW(key)), dict->GetDoc(), 0, true);
    return s == nullptr ? std::string("<none>") : pdftest::Bytes(s->GetByteString());
}

}  // namespace

// Every document that opens with the empty user password reads exactly as
// qpdf decrypts it: strings, page content, metadata and the /DSS data.
TEST(PdfSecurityHandler, DecryptedContentEqualsQpdfDecrypt) {
    const std::string dir = pdftest::ScratchDir("decrypt");
    for (const auto& c : kSupported) {
        SCOPED_TRACE(c.name);
        const std::string decrypted = dir + "/" + c.name + ".pdf";
        std::string out;
        // The reference copy must exist before it can be opened, so a failing qpdf run ends the
        // whole test here and prints its output.
        ASSERT_EQ(pdftest::Run("qpdf --decrypt '" + Encrypted(c.name) + "' '" + decrypted + "'", &out), 0) << out;
        PDFFile ours, theirs;
        ours.OpenFile(Wide(Encrypted(c.name)));
        theirs.OpenFile(Wide(decrypted));
        ASSERT_TRUE(ours.m_doc->IsEncrypted());
        // Guards the reference side: if qpdf's copy were still encrypted, both sides would pass
        // through the handler under test and could agree on the same wrong result.
        ASSERT_FALSE(theirs.m_doc->IsEncrypted());
        PDFStandardSecurityHandler* handler =
            dynamic_cast<PDFStandardSecurityHandler*>(ours.m_doc->GetSecurityHandler());
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->GetRevision(), c.revision);
        EXPECT_TRUE(ours.m_doc->IsOpenedWithEmptyUserPassword());

        GraphComparison graph(ours.m_doc, theirs.m_doc);
        // The information dictionary hangs off the trailer, not the catalog, so a walk from the
        // root alone would miss the title. Both walks share one comparison and thus one set of
        // counters.
        graph.Compare(ours.m_doc->GetRoot(-1), theirs.m_doc->GetRoot(-1), "Root");
        graph.Compare(InfoOf(ours.m_doc, -1), InfoOf(theirs.m_doc, -1), "Info");
        // Lower bounds, so that a graph that matched only because the walk reached almost nothing
        // still fails.
        EXPECT_GE(graph.strings, 3);
        EXPECT_GE(graph.streams, 2);  // page content and metadata
        // A fixed text checks the result without relying on qpdf: two equally wrong graphs would
        // pass the comparison but not this line.
        EXPECT_EQ(TextOf(InfoOf(ours.m_doc, -1), L"Title"), "Pelmora secret title");
        EXPECT_EQ(ours.m_doc->GetPageCount(), 1);
    }
}

// A change saved into each encrypted document is written encrypted: qpdf
// checks the file, decrypts the new string and the new stream, and neither
// stands in clear in the file.
TEST(PdfSecurityHandler, IncrementalSaveEncryptsWhatItWrites) {
    const std::string dir = pdftest::ScratchDir("encrypted-save");
    const std::string title = "Pelmora new title";
    const std::string data = "Pelmora new stream data";
    const std::string nested = "Pelmora nested string";
    for (const auto& c : kSupported) {
        SCOPED_TRACE(c.name);
        // The original bytes are kept, since the saved file is later compared with them as a
        // prefix.
        const std::string input = pdftest::ReadFile(Encrypted(c.name));
        PDFFile file;
        file.OpenBuffer(pdftest::Array(input));
        PDFDoc* doc = file.m_doc;
        PDFDictionary* info = InfoOf(doc, -1);
        info->SetDictEntryString<PDFLiteralString>(QORStringW(L"Title"), Wide(title), PDFString::ASCIIString, true);
        // A string inside an array takes the key of the object around it.
        PDFArray* list = new PDFArray(0, 0, nullptr);
        list->Add(PDFLiteralString::CreateDirect(Wide(nested), PDFString::ASCIIString));
        info->SetDictEntry(QORStringW(L"PelmoraList"), list, true);
        PDFStreamContent* stream = new PDFStreamContent(0, 0, nullptr);
        // This gives the stream its object number. It comes before the reference is made and
        // before the number is read below, because both depend on it.
        doc->CreateIndirectObj(stream);
        stream->SetData(pdftest::Array(data));
        doc->GetRoot(-1)->SetDictEntry(QORStringW(L"PelmoraData"), PDFReferenceObj::CreateDirect(stream), true);
        // Remembered so that qpdf can be asked for exactly this object in the saved file.
        const unsigned int added = stream->GetObjectNumber();

        const std::string output = pdftest::Bytes(file.WriteBuffer());
        // The save must append only: the output has to begin with the input byte for byte. A
        // shorter output fails as well, and the test stops, because the checks below assume a
        // proper update.
        ASSERT_EQ(output.compare(0, input.size(), input), 0);
        // The three searches cover the whole output, so they also catch a clear copy left anywhere
        // outside the object itself.
        EXPECT_EQ(output.find(title), std::string::npos);
        EXPECT_EQ(output.find(data), std::string::npos);
        EXPECT_EQ(output.find(nested), std::string::npos);
        const std::string path = dir + "/" + c.name + ".pdf";
        pdftest::WriteFile(path, output);
        std::string check;
        EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &check), 0) << check;
        // The exit code alone is not enough here; the sentence in the report confirms that qpdf
        // went through the streams as well.
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;

        const std::string clear = dir + "/" + c.name + "-clear.pdf";
        // Object streams are disabled so that the strings of the decrypted copy stand uncompressed
        // in the file, where the plain text search below can find them. This matters for the
        // documents whose names end in "-objstm".
        ASSERT_EQ(pdftest::Run("qpdf --decrypt --object-streams=disable '" + path + "' '" + clear + "'", &check), 0)
            << check;
        const std::string clearBytes = pdftest::ReadFile(clear);
        // The parentheses are part of the search, so the value must stand there as a complete
        // literal string and not as a piece of a longer one.
        EXPECT_NE(clearBytes.find("(" + title + ")"), std::string::npos);
        EXPECT_NE(clearBytes.find("(" + nested + ")"), std::string::npos);
        std::string shown;
        // Runs on the encrypted output, not on the clear copy, so qpdf has to derive the key for
        // this object number itself.
        EXPECT_EQ(pdftest::Run("qpdf --show-object=" + std::to_string(added) + " --filtered-stream-data '" + path + "'",
                               &shown),
                  0);
        EXPECT_EQ(shown, data);

        // And this library reads its own update back.
        PDFFile reopened;
        reopened.OpenBuffer(pdftest::Array(output));
        EXPECT_EQ(TextOf(InfoOf(reopened.m_doc, -1), L"Title"), title);
        PDFStreamContent* read = PDFStreamContent::ResolveStreamContent(
            reopened.m_doc->GetRoot(-1)->GetDictEntry(QORStringW(L"PelmoraData")), reopened.m_doc);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(pdftest::Bytes(read->GetDecodedData(reopened.m_doc)), data);
    }
}

// Documents the handler cannot open are refused at once, with the reason.
TEST(PdfSecurityHandler, UnsupportedRevisionsAndUserPasswordsAreRefused) {
    const struct {
        const char* name;
        int number;
        const wchar_t* text;
    } cases[] = {
        {"r5-aes256", ERR_INVALID_ARGUMENT, L"Unsupported revision of standard security handler"},
        {"r6-aes256", ERR_INVALID_ARGUMENT, L"Unsupported revision of standard security handler"},
        {"r6-aes256-objstm", ERR_INVALID_ARGUMENT, L"Unsupported revision of standard security handler"},
        {"user-password", ERR_PASSWORD_REQUIRED, L"User password is required before the document can be opened"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFFile file;
        // The file object lives outside the lambda, so its state can still be inspected after the
        // open has thrown.
        const auto failure = FailureOf([&] { file.OpenFile(Wide(Encrypted(c.name))); });
        EXPECT_EQ(failure.first, c.number);
        EXPECT_EQ(failure.second, c.text);
        // A refused open must leave nothing half open behind: neither the flag nor the document
        // pointer may be set.
        EXPECT_FALSE(file.m_opened);
        EXPECT_EQ(file.m_doc, nullptr);
    }
}

// An object first loaded without decryption is decrypted when a later
// request asks for it, once; the encryption dictionary never is.
TEST(PdfSecurityHandler, ObjectsKeptUndecryptedAreDecryptedOnDemand) {
    for (const char* name : {"r3-rc4-128", "r4-aesv2"}) {
        SCOPED_TRACE(name);
        PDFFile file;
        file.OpenFile(Wide(Encrypted(name)));
        PDFDoc* doc = file.m_doc;
        const unsigned int info = doc->GetXRefTable()->FindLastInfoObjNum(0);
        // Passing false asks for the object as it stands in the file, so its strings are still
        // ciphertext.
        PDFDictionary* raw = PDFDictionary::ResolveDictionary(doc->GetObject(info, 0, false), doc, false);
        ASSERT_NE(raw, nullptr);
        const std::string stored =
            pdftest::Bytes(dynamic_cast<PDFString*>(raw->GetDictEntry(QORStringW(L"Title")))->GetByteString());
        EXPECT_NE(stored, "Pelmora secret title");
        // The same pointer is expected back: decryption happens in place, and raw, obtained
        // earlier, stays valid and now shows the clear text.
        EXPECT_EQ(doc->GetObject(info, 0, true), raw);
        EXPECT_EQ(TextOf(raw, L"Title"), "Pelmora secret title");
        // Asking again must not decrypt again. RC4 is its own inverse, so a second pass would
        // bring the ciphertext back. With AES the 20 bytes of the title would be split into a
        // 16-byte vector and 4 bytes that make no whole block.
        EXPECT_EQ(doc->GetObject(info, 0, true), raw);
        EXPECT_EQ(TextOf(raw, L"Title"), "Pelmora secret title");
        // A request without decryption does not undo one made before; the object stays clear once
        // it has been decrypted.
        EXPECT_EQ(doc->GetObject(info, 0, false), raw);
        EXPECT_EQ(TextOf(raw, L"Title"), "Pelmora secret title");

        PDFStandardSecurityHandler* handler = dynamic_cast<PDFStandardSecurityHandler*>(doc->GetSecurityHandler());
        PDFStandardEncryptionDictionary* dict = handler->GetEncryptionDictionary();
        // Copied before the request below, so a change made in place to the dictionary would show
        // up as a difference.
        const ByteArray owner = dict->GetOValue();
        PDFReferenceObj* ref =
            dynamic_cast<PDFReferenceObj*>(doc->GetXRefTable()->FindLastTrailerContent(-1)[QORStringW(L"Encrypt")]);
        ASSERT_NE(ref, nullptr);
        // Asks for decryption on purpose. The strings of the encryption dictionary are stored in
        // clear and are the input to the key, so decrypting them would destroy the values the
        // handler works with.
        PDFObj* again = doc->GetObject(ref->GetValue().GetObjectNum(), ref->GetRevision(), true);
        EXPECT_EQ(again, dict);
        EXPECT_EQ(dict->GetOValue(), owner);
        // The key made from the stored /O still opens the document.
        EXPECT_TRUE(handler->AuthenticateUserPassword(ByteArray()));
    }
}

// An object changed while it still holds its stored bytes is saved as it is,
// not encrypted a second time.
TEST(PdfSecurityHandler, ObjectsKeptUndecryptedAreSavedAsStored) {
    const std::string dir = pdftest::ScratchDir("save-stored");
    PDFFile file;
    file.OpenFile(Wide(Encrypted("r4-aesv2")));
    PDFDoc* doc = file.m_doc;
    const unsigned int info = doc->GetXRefTable()->FindLastInfoObjNum(-1);
    PDFDictionary* raw = PDFDictionary::ResolveDictionary(doc->GetObject(info, -1, false), doc, false);
    ASSERT_NE(raw, nullptr);
    // Changing an entry makes the object part of the next save while its strings are still
    // ciphertext. A name serves as the mark because PDF encryption covers strings and streams but
    // not names.
    raw->SetDictEntry<PDFName, QORStringW>(QORStringW(L"PelmoraMark"), QORStringW(L"Stored"), true);
    const std::string path = dir + "/out.pdf";
    pdftest::WriteFile(path, pdftest::Bytes(file.WriteBuffer()));
    std::string shown;
    ASSERT_EQ(pdftest::Run("qpdf --show-object=" + std::to_string(info) + " '" + path + "'", &shown), 0) << shown;
    EXPECT_NE(shown.find("/PelmoraMark /Stored"), std::string::npos) << shown;
    // qpdf removes one layer of encryption. If the save had added a second one, the title would
    // still be unreadable here.
    EXPECT_NE(shown.find("(Pelmora secret title)"), std::string::npos) << shown;
}

// The file identifier may be written as a literal string.
TEST(PdfSecurityHandler, FileIdentifierAsLiteralString) {
    for (const char* name : {"r3-rc4-128", "r4-aesv2"}) {
        SCOPED_TRACE(name);
        std::string bytes = pdftest::ReadFile(Encrypted(name));
        // The trailer is the last thing in the file: rewriting it moves no
        // object and no cross-reference section.
        const size_t trailer = bytes.rfind("trailer");
        ASSERT_NE(trailer, std::string::npos);
        std::smatch m;
        std::string tail = bytes.substr(trailer);
        // The match object points into tail, so tail must stay unchanged until the new text has
        // been built from the match.
        ASSERT_TRUE(std::regex_search(tail, m, std::regex("/ID \\[ *<([0-9a-fA-F]+)> *<([0-9a-fA-F]+)> *\\]")));
        // Turns each pair of hex digits into one three-digit octal escape, for example "4f" into
        // 79 and then \117. Since every byte is escaped, parentheses and backslashes inside the
        // identifier need no special care.
        auto literal = [](const std::string& hex) {
            std::string out = "(";
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                // The longest escape is \377, which takes four characters and the final zero, so
                // eight bytes are enough.
                char octal[8];
                std::snprintf(octal, sizeof(octal), "\\%03o", std::stoi(hex.substr(i, 2), nullptr, 16));
                out += octal;
            }
            return out + ")";
        };
        // The right side is complete before the assignment replaces tail. After this line the
        // match is no longer valid and must not be used.
        tail = m.prefix().str() + "/ID [" + literal(m[1]) + literal(m[2]) + "]" + m.suffix().str();
        bytes = bytes.substr(0, trailer) + tail;
        PDFFile file;
        file.OpenBuffer(pdftest::Array(bytes));
        // The first identifier string goes into the encryption key, so a readable title proves
        // that the literal form gave the same bytes as the hex form.
        EXPECT_EQ(TextOf(InfoOf(file.m_doc, -1), L"Title"), "Pelmora secret title");
    }
}

namespace {

// The /O, /U, /P and /ID of a real document, so that a hand-made document
// with other entries around them still opens with the empty password.
struct KeyMaterial {
    // Raw bytes, not hex; HexOf converts them when they are written into a document.
    std::string owner, user, id;
    int p = 0;
};

// Opens the fixture and reads the values back through the handler. They are copied into strings,
// so the result stays usable after the file closes at the end of the function.
KeyMaterial KeyMaterialOf(const std::string& name) {
    PDFFile file;
    file.OpenFile(Wide(Encrypted(name)));
    PDFStandardSecurityHandler* handler = dynamic_cast<PDFStandardSecurityHandler*>(file.m_doc->GetSecurityHandler());
    KeyMaterial k;
    k.owner = pdftest::Bytes(handler->GetEncryptionDictionary()->GetOValue());
    k.user = pdftest::Bytes(handler->GetEncryptionDictionary()->GetUValue());
    k.p = handler->GetEncryptionDictionary()->GetPValue();
    k.id = pdftest::Bytes(handler->GetFileIdentifier());
    return k;
}

// A one-object document (catalog 1 with a string /Probe) encrypted with the
// given dictionary entries; trailer entries follow the /Encrypt reference.
std::string HandMade(const std::string& encrypt, const std::string& probe, const std::string& trailer) {
    // The probe is written exactly as given and is not encrypted. On reading, the handler takes it
    // for ciphertext, so a case chooses the stored bytes and not the clear text.
    pdftest::RawPdf pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Probe " + probe + " >>");
    pdf.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.Obj(3, "<< /Filter /Standard " + encrypt + " >>");
    return pdf.Finish("/Root 1 0 R /Encrypt 3 0 R " + trailer);
}

std::string HexOf(const std::string& bytes) { return "<" + pdftest::Hex(bytes) + ">"; }

}  // namespace

// Hostile or unusual encryption entries: refused with a clear error at open
// or at the first string, never read past a buffer.
TEST(PdfSecurityHandler, HostileEncryptionEntries) {
    const KeyMaterial r4 = KeyMaterialOf("r4-aesv2");
    const KeyMaterial r2 = KeyMaterialOf("r2-rc4-40");
    // The /R entry is left out so that each case can add its own revision and key length.
    auto keys = [](const KeyMaterial& k) {
        return "/O " + HexOf(k.owner) + " /U " + HexOf(k.user) + " /P " + std::to_string(k.p);
    };
    auto id = [](const KeyMaterial& k) { return "/ID [" + HexOf(k.id) + HexOf(k.id) + "]"; };
    // A complete crypt filter setup in which both strings and streams use AES. Cases that test a
    // broken filter write their own /CF instead.
    const std::string aes = "/CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF";
    const std::string r4keys = keys(r4) + " /R 4 /Length 128";
    // The sizes sit next to a limit. Revision 3 compares 16 bytes of /U, so 15 are too short,
    // while 16 wrong ones pass the size check and fail as a password. Revision 2 needs 32, so 31
    // fail. An AES string starts with a 16-byte vector: 15 bytes cannot hold it, and exactly 16
    // leave no padded block to finish with.
    const struct {
        const char* what;
        std::string encrypt;
        // Written as the value of /Probe. It matters only in cases that open, because the others
        // fail before the catalog is read.
        std::string probe;
        std::string trailer;
        bool opens;  // else: the open fails
        int number;
        const wchar_t* text;
    } cases[] = {
        {"key length 0", "/V 2 /R 3 /Length 0 /O <00> /U " + HexOf(std::string(32, 'u')) + " /P -4", "(x)", id(r4),
         false, ERR_MALFORMED_DOCUMENT, L"Incorrect key length in the encryption dictionary"},
        {"key length -8", "/V 2 /R 3 /Length -8 /O <00> /U <00> /P -4", "(x)", id(r4), false, ERR_MALFORMED_DOCUMENT,
         L"Incorrect key length in the encryption dictionary"},
        {"key length 136", "/V 2 /R 3 /Length 136 /O <00> /U <00> /P -4", "(x)", id(r4), false, ERR_MALFORMED_DOCUMENT,
         L"Incorrect key length in the encryption dictionary"},
        {"short /U, revision 3", "/V 2 /R 3 /Length 128 /O <00> /U " + HexOf(std::string(15, 'u')) + " /P -4", "(x)",
         id(r4), false, ERR_MALFORMED_DOCUMENT,
         L"Incorrect size of the U entry or O entry in the encryption dictionary"},
        {"short /U, revision 2", "/V 1 /R 2 /O <00> /U " + HexOf(std::string(31, 'u')) + " /P -4", "(x)", id(r2), false,
         ERR_MALFORMED_DOCUMENT, L"Incorrect size of the U entry or O entry in the encryption dictionary"},
        {"wrong /U of the compared length",
         "/V 2 /R 3 /Length 128 /O <00> /U " + HexOf(std::string(16, 'u')) + " /P -4", "(x)", id(r4), false,
         ERR_PASSWORD_REQUIRED, L"User password is required before the document can be opened"},
        {"revision 1", "/V 1 /R 1 /O <00> /U <00> /P -4", "(x)", id(r4), false, ERR_INVALID_ARGUMENT,
         L"Unsupported revision of standard security handler"},
        {"revision 5", "/V 5 /R 5 /O <00> /U <00> /P -4", "(x)", id(r4), false, ERR_INVALID_ARGUMENT,
         L"Unsupported revision of standard security handler"},
        {"no /ID", "/V 4 " + r4keys + " " + aes, "(x)", "", false, ERR_MALFORMED_DOCUMENT,
         L"Trailer does not contain File Identifier (ID entry)"},
        {"one /ID element", "/V 4 " + r4keys + " " + aes, "(x)", "/ID [" + HexOf(r4.id) + "]", false,
         ERR_MALFORMED_DOCUMENT, L"Incorrect size of the File Identifier array"},
        {"/ID of numbers", "/V 4 " + r4keys + " " + aes, "(x)", "/ID [1 2]", false, ERR_MALFORMED_DOCUMENT,
         L"Incorrect type of entry in the File Identifier array"},
        {"/V 3", "/V 3 " + r4keys + " " + aes, "(x)", id(r4), true, ERR_MALFORMED_DOCUMENT,
         L"An undocumented or unpublished algorithm specified in the encryption dictionary"},
        {"no /V", r4keys + " " + aes, "(x)", id(r4), true, ERR_MALFORMED_DOCUMENT,
         L"An undocumented or unpublished algorithm specified in the encryption dictionary"},
        {"/CFM /AESV3", "/V 4 " + r4keys + " /CF << /StdCF << /CFM /AESV3 >> >> /StrF /StdCF", "(x)", id(r4), true,
         ERR_MALFORMED_DOCUMENT, L"Unsupported encryption/decryption method specified in crypt filter dictionary"},
        {"/CFM /None", "/V 4 " + r4keys + " /CF << /StdCF << /CFM /None >> >> /StrF /StdCF", "(x)", id(r4), true,
         ERR_MALFORMED_DOCUMENT, L"Unsupported encryption/decryption method specified in crypt filter dictionary"},
        {"no /CF", "/V 4 " + r4keys + " /StrF /StdCF", "(x)", id(r4), true, ERR_MALFORMED_DOCUMENT,
         L"Crypt Filter dictionary not found"},
        {"AES string of 15 bytes", "/V 4 " + r4keys + " " + aes, HexOf(std::string(15, 's')), id(r4), true,
         ERR_MALFORMED_DOCUMENT, L"Encrypted string is too short"},
        {"AES string without its padding block", "/V 4 " + r4keys + " " + aes, HexOf(std::string(16, 's')), id(r4),
         true, ERR_CIPHER_FAILED, L"Error finalizing cipher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = HandMade(c.encrypt, c.probe, c.trailer);
        PDFFile file;
        if (!c.opens) {
            const auto failure = FailureOf([&] { file.OpenBuffer(pdftest::Array(bytes)); });
            EXPECT_EQ(failure.first, c.number);
            EXPECT_EQ(failure.second, c.text);
            continue;
        }
        file.OpenBuffer(pdftest::Array(bytes));
        // Opening has not read the catalog's strings yet. Loading the catalog decrypts /Probe, and
        // that is where errors in the crypt filter or the string itself appear.
        const auto failure = FailureOf([&] { file.m_doc->GetRoot(-1); });
        EXPECT_EQ(failure.first, c.number);
        EXPECT_EQ(failure.second, c.text);
    }
}

// Crypt filter "Identity" passes strings through; AES encryption draws a new
// vector every time, and both outputs decrypt to the input.
TEST(PdfSecurityHandler, IdentityFilterAndFreshAesVectors) {
    const KeyMaterial r4 = KeyMaterialOf("r4-aesv2");
    const std::string keys =
        "/V 4 /R 4 /Length 128 /O " + HexOf(r4.owner) + " /U " + HexOf(r4.user) + " /P " + std::to_string(r4.p);
    const std::string id = "/ID [" + HexOf(r4.id) + HexOf(r4.id) + "]";
    {
        PDFFile file;
        // No /CF is given: Identity is a predefined name and needs no definition, unlike StdCF,
        // which fails without one in the test above. The probe would come out changed if any
        // cipher had been applied.
        file.OpenBuffer(pdftest::Array(HandMade(keys + " /StrF /Identity", "(as stored)", id)));
        EXPECT_EQ(TextOf(file.m_doc->GetRoot(-1), L"Probe"), "as stored");
    }
    PDFFile file;
    file.OpenBuffer(pdftest::Array(HandMade(keys + " /CF << /StdCF << /CFM /AESV2 >> >> /StrF /StdCF", "<>", id)));
    PDFDoc* doc = file.m_doc;
    PDFSecurityHandler* handler = doc->GetSecurityHandler();
    PDFLiteralString* s = PDFLiteralString::CreateDirect(QORStringW(L"plain"), PDFString::ASCIIString);
    // The key for AESV2 is mixed with the object and generation number, so the string needs a
    // number of its own before it can be encrypted.
    doc->CreateIndirectObj(s);
    const ByteArray plain = s->GetByteString();
    const ByteArray first = handler->EncryptObject(s);
    const ByteArray second = handler->EncryptObject(s);
    // The 5 bytes of "plain" are padded to one block of 16, and the 16-byte vector stands in
    // front: 16 + 16 = 32.
    EXPECT_EQ(first.GetSize(), 32u);
    // The same string under the same key must give different bytes, which only a new vector can
    // cause. A fixed vector would reveal which stored strings are equal.
    EXPECT_FALSE(first == second);
    // The string object is passed along to supply the object key; the bytes to decrypt come from
    // the second argument.
    EXPECT_EQ(handler->DecryptData(s, first), plain);
    EXPECT_EQ(handler->DecryptData(s, second), plain);
    // Without /StmF, streams go through the Identity filter unchanged.
    PDFStreamContent* stream = new PDFStreamContent(0, 0, nullptr);
    doc->CreateIndirectObj(stream);
    stream->SetData(pdftest::Array("stream bytes"));
    EXPECT_EQ(pdftest::Bytes(handler->EncryptObject(stream)), "stream bytes");
}

// The permission bits as qpdf reports them, and whether a signature field
// may be added: form filling or annotations must be allowed.
TEST(PdfSecurityHandler, PermissionsForANewSignatureField) {
    const std::string dir = pdftest::ScratchDir("permissions");
    const std::string plain = Fixture("pdf-encrypted/plain.pdf");
    const struct {
        const char* what;
        // Goes into the qpdf command after the two passwords: first the key length, then the
        // restrictions. The 40-bit form has a coarser set of options, so its case uses a shorter
        // list.
        std::string arguments;
        bool allowed;
    } cases[] = {
        {"everything", "128 --use-aes=y", true},
        {"forms only", "128 --use-aes=y --annotate=n --modify-other=n --assemble=n", true},
        {"annotations only", "128 --use-aes=y --form=n --modify-other=n --assemble=n", true},
        {"neither", "128 --use-aes=y --annotate=n --form=n --modify-other=n --assemble=n", false},
        {"neither, revision 3", "128 --use-aes=n --annotate=n --form=n --modify-other=n --assemble=n", false},
        {"neither, revision 2", "40 --annotate=n --modify=n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes to the same path. The file object is local to the loop body, so the
        // document of one round is gone before qpdf writes the next.
        const std::string path = dir + "/permissions.pdf";
        std::string out;
        // The user password is empty and the owner password is "owner", so the file opens without
        // a password but only with the user's restricted rights. qpdf refuses to write these older
        // ciphers unless weak ones are allowed.
        ASSERT_EQ(pdftest::Run("qpdf --allow-weak-crypto --encrypt '' owner " + c.arguments + " -- '" + plain + "' '" +
                                   path + "'",
                               &out),
                  0)
            << out;
        ASSERT_EQ(pdftest::Run("qpdf --show-encryption '" + path + "'", &out), 0) << out;
        std::smatch p;
        ASSERT_TRUE(std::regex_search(out, p, std::regex("P = (-?\\d+)")));
        PDFFile file;
        file.OpenFile(Wide(path));
        EXPECT_TRUE(file.m_doc->IsOpenedWithEmptyUserPassword());
        // qpdf prints /P as a signed number, while GetPermissions returns the same 32 bits
        // unsigned. The conversion wraps around, so -4 for example becomes 4294967292, or
        // 0xFFFFFFFC.
        EXPECT_EQ(file.m_doc->GetPermissions(), static_cast<unsigned int>(std::stoll(p[1])));
        EXPECT_EQ(file.m_doc->IsSignatureFieldAllowed(), c.allowed);
        // The query and the throwing check have to agree: the check stays silent exactly where the
        // query says yes.
        const auto failure = FailureOf([&] { file.m_doc->CheckSignatureFieldAllowed(); });
        if (c.allowed) {
            EXPECT_EQ(failure.first, 0);
        } else {
            EXPECT_EQ(failure.first, ERR_PASSWORD_REQUIRED);
        }
    }
    PDFFile open;
    open.OpenFile(Wide(plain));
    EXPECT_FALSE(open.m_doc->IsOpenedWithEmptyUserPassword());
    // Without encryption nothing is restricted, so all 32 bits are set. No password was involved
    // either, hence the false above.
    EXPECT_EQ(open.m_doc->GetPermissions(), 0xFFFFFFFFu);
    EXPECT_TRUE(open.m_doc->IsSignatureFieldAllowed());
}

// The revision 5 password check, against the /U that qpdf wrote for the
// empty user password; the document itself is refused (see above).
TEST(PdfSecurityHandler, Revision5PasswordCheck) {
    std::string shown;
    const std::string path = Encrypted("r5-aes256");
    // The trailer is shown first because it alone tells which object holds the encryption
    // dictionary.
    ASSERT_EQ(pdftest::Run("qpdf --show-object=trailer '" + path + "'", &shown), 0) << shown;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shown, m, std::regex("/Encrypt (\\d+) 0 R")));
    // The command string is complete before Run overwrites shown. From then on the old match is
    // stale, and the next search fills it again.
    ASSERT_EQ(pdftest::Run("qpdf --show-object=" + m[1].str() + " '" + path + "'", &shown), 0) << shown;
    ASSERT_TRUE(std::regex_search(shown, m, std::regex("/U <([0-9a-f]+)>")));
    ByteArray user;
    // Two hex digits make one byte, so the 96 digits of the entry give 48 bytes.
    for (size_t i = 0; i + 1 < m[1].str().size(); i += 2)
        user.Add(static_cast<unsigned char>(std::stoi(m[1].str().substr(i, 2), nullptr, 16)));
    // The layout is 32 bytes of hash, 8 of validation salt and 8 of key salt. The offsets 32 and
    // 40 used below rest on this size.
    ASSERT_EQ(user.GetSize(), 48u);

    // The handler gets a pointer to this dictionary, which is declared first and so is destroyed
    // after it.
    PDFStandardEncryptionDictionary dict(0, 0, nullptr);
    dict.SetDictEntry<PDFInteger, int>(QORStringW(L"R"), 5, true);
    dict.SetDictEntry(QORStringW(L"U"), PDFHexString::CreateDirect(user), true);
    // Built directly, since opening a revision 5 document is refused before its password check
    // could be reached.
    PDFStandardSecurityHandlerRev5 handler(&dict);
    EXPECT_TRUE(handler.AuthenticateUserPassword(ByteArray()));
    EXPECT_FALSE(handler.AuthenticateUserPassword(pdftest::Array("user")));
    EXPECT_EQ(pdftest::Bytes(handler.GetValidationSalt(user)), pdftest::Bytes(user).substr(32, 8));
    EXPECT_EQ(pdftest::Bytes(handler.GetKeySalt(user)), pdftest::Bytes(user).substr(40, 8));

    // One byte short of 48, so the last salt is incomplete.
    const ByteArray shorter(user.GetData(), 47);
    // The handler is not rebuilt: it reads /U from the dictionary at each call, so the shorter
    // value takes effect in the next check.
    dict.SetDictEntry(QORStringW(L"U"), PDFHexString::CreateDirect(shorter), true);
    pdftest::ExpectPDFException([&] { handler.AuthenticateUserPassword(ByteArray()); },
                                L"Incorrect size of the U entry or O entry in the encryption dictionary",
                                ERR_MALFORMED_DOCUMENT, "PDFStandardSecurityHandlerRev5", "GetValidationSalt");
}

// Which parsed dictionaries become standard encryption dictionaries.
TEST(PdfEncryptionDictionaries, TypingOfParsedDictionaries) {
    const std::string base = "/Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4";
    // The cases separate the typing from the checks at open. A /Length of 41 is not a multiple of
    // 8 and prevents the type, whereas 0 is accepted here and refused only when the document is
    // opened. The case with /V 2.0 writes that key twice, a real after the integer, and expects no
    // standard dictionary.
    const struct {
        std::string entries;
        bool standard;
    } cases[] = {
        {base, true},
        {"/Filter /Standard /V 2 /R 3 /O <00> /U <00>", false},        // no /P
        {"/Filter /Standard /V 2 /R 3 /O 5 /U <00> /P -4", false},     // /O not a string
        {"/Filter /Standard /R 3 /O (o) /U (u) /P -4", true},          // literal strings
        {"/Filter /standard /V 2 /R 3 /O <00> /U <00> /P -4", false},  // the name is case-sensitive
        {"/Filter /Adobe.PubSec /V 2 /R 3 /O <00> /U <00> /P -4", false},
        {base + " /Length 40", true},
        {base + " /Length 128", true},
        {base + " /Length 0", true},
        {base + " /Length 41", false},
        {base + " /Length 12.5", false},
        {base + " /CF [1]", false},
        {base + " /CF << /StdCF << /CFM /V2 >> >>", true},
        {base + " /StmF (StdCF)", false},
        {base + " /EncryptMetadata false", true},
        {base + " /EncryptMetadata 0", false},
        {base + " /V 2.0", false},
    };
    pdftest::TestDoc doc;
    doc.Finish();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        std::istringstream input("<< " + c.entries + " >>");
        PDFObjectParser parser(&input, &doc);
        std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(0, false));
        // A dictionary that does not qualify must still parse as an ordinary one; being refused
        // the special type is not a parse error.
        ASSERT_NE(dynamic_cast<PDFDictionary*>(obj.get()), nullptr);
        EXPECT_EQ(dynamic_cast<PDFStandardEncryptionDictionary*>(obj.get()) != nullptr, c.standard);
    }
}

// A dictionary made in memory, its copies, its mandatory entries and its
// getters through references.
TEST(PdfEncryptionDictionaries, DefaultsCopiesAndGetters) {
    // Declared before the dictionary that later points to it, so it is destroyed last.
    pdftest::TestDoc doc(1);
    std::unique_ptr<PDFStandardEncryptionDictionary> dict(new PDFStandardEncryptionDictionary(0, 0, nullptr));
    EXPECT_EQ(Narrow(dict->GetDictEntryValue<PDFName, QORStringW>(QORStringW(L"Filter"))), "Standard");
    EXPECT_EQ(dict->GetR(), 0);
    EXPECT_EQ(dict->GetPValue(), 0);
    EXPECT_TRUE(dict->GetOValue().IsEmpty());
    EXPECT_TRUE(dict->GetUValue().IsEmpty());
    // The starting count: with /SubFilter added below, the copy must have six.
    EXPECT_EQ(dict->GetDict().size(), 5u);
    // Load is expected to throw because the new dictionary has revision 0. The delete only matters
    // if it does return a handler, which would otherwise leak.
    const auto refused = FailureOf([&] { delete PDFSecurityHandler::Load(dict.get()); });
    EXPECT_EQ(refused.first, ERR_INVALID_ARGUMENT);
    EXPECT_EQ(refused.second, L"Unsupported revision of standard security handler");

    // An ordinary dictionary is refused by its type, before any entry could be of use. Only the
    // number is checked here, not the text.
    const auto plain = FailureOf([&] {
        PDFDictionary other(0, 0, nullptr);
        delete PDFSecurityHandler::Load(&other);
    });
    EXPECT_EQ(plain.first, ERR_INVALID_ARGUMENT);

    dict->SetDictEntry<PDFName, QORStringW>(QORStringW(L"SubFilter"), QORStringW(L"x"), true);
    std::unique_ptr<PDFObj> copy(dict->MakeCopy());
    PDFStandardEncryptionDictionary* typed = dynamic_cast<PDFStandardEncryptionDictionary*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetDict().size(), 6u);
    // The copy is destroyed first on purpose: anything it shared with the original would be gone
    // when the original is used next.
    copy.reset();
    EXPECT_EQ(dict->GetR(), 0);  // the original keeps its own logger and entries

    // Delete and Remove are separate ways to take an entry out, and both must protect the
    // mandatory ones. An optional entry such as /SubFilter can still be deleted, as shown below.
    EXPECT_EQ(FailureOf([&] { dict->Delete(QORStringW(L"P")); }).second,
              L"This entry is mandatory and cannot be deleted");
    EXPECT_EQ(FailureOf([&] { dict->Remove(QORStringW(L"U")); }).second,
              L"This entry is mandatory and cannot be removed");
    dict->Delete(QORStringW(L"SubFilter"));
    EXPECT_EQ(dict->GetDictEntry(QORStringW(L"SubFilter")), nullptr);
    // The setter applies the same rule as the typing of parsed dictionaries: 41 is not a multiple
    // of 8, so the value is refused with an exception.
    EXPECT_EQ(FailureOf([&] { dict->SetDictEntry<PDFInteger, int>(QORStringW(L"Length"), 41, true); }).first, 3);

    // /O through a reference.
    doc.Put(7, 0, PDFHexString::CreateDirect(pdftest::Array("owner bytes")));
    doc.Finish();
    // The dictionary was created without a document, and a reference can only be resolved through
    // one, so this has to come before /O is read.
    dict->SetDoc(&doc);
    dict->SetDictEntry(QORStringW(L"O"), PDFReferenceObj::CreateDirect(7, 0), true);
    // The getter must follow the reference to object 7 and return the string's bytes, just as it
    // does for a direct string.
    EXPECT_EQ(pdftest::Bytes(dict->GetOValue()), "owner bytes");
}
