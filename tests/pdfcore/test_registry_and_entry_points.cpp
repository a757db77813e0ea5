// The typed-dictionary registry and the library's entry points.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CryptCipher.h"
#include "PDFDictionaryTypeDetector.h"
#include "PdfCoreTestSupport.h"
#include "QORMutex.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/QORPDFCore.h"

using namespace QORPDFCoreLib;
using pdftest::TestDoc;

namespace {

// Accepts a map whose /Owner, a reference resolved through the document the
// check runs for, holds the integer under /Want: the answer depends on the
// prototype carrying the right document.
class OwnedDictionary : public PDFDictionary {
public:
    OwnedDictionary(unsigned int o, unsigned int s, PDFToken* t) : PDFDictionary(o, s, t) {}
    bool VerifyDict(const PDFDictMap& entries) override {
        if (!PDFDictionary::VerifyDict(entries)) return false;
        auto owner = entries.find(QORStringW(L"Owner"));
        auto want = entries.find(QORStringW(L"Want"));
        if (owner == entries.end() || want == entries.end()) return false;
        if (!PDFObjHelper::IsTypeof<PDFInteger>(owner->second, GetDoc(), 0)) return false;
        return PDFInteger::ResolveInteger(owner->second, GetDoc())->GetValue() ==
               static_cast<PDFInteger*>(want->second)->GetValue();
    }
};

// Its /Inner entry is checked against the same class first, on the same
// thread, as the parser does when a rule loads another object.
class NestingDictionary : public PDFDictionary {
public:
    NestingDictionary(unsigned int o, unsigned int s, PDFToken* t) : PDFDictionary(o, s, t) {}
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override {
        if (key == L"Inner") {
            // Only running the nested check matters here, not its answer:
            // the outer check must still see its own document afterwards.
            PDFDictMap inner;
            PDFDictionaryTypeDetector<NestingDictionary>::Accepts(inner, nullptr);
            return true;
        }
        if (key == L"Ref") return PDFObjHelper::IsTypeof<PDFInteger>(value, GetDoc(), 0);
        return true;
    }
};

class OtherDictionary : public PDFDictionary {
public:
    OtherDictionary(unsigned int o, unsigned int s, PDFToken* t) : PDFDictionary(o, s, t) {}
};

struct Entries {
    PDFDictMap map;
    ~Entries() {
        for (auto& e : map) delete e.second;
    }
};

size_t DetectorCount() {
    AbstractPDFDictionaryTypeDetector::AddReader();
    const size_t n = AbstractPDFDictionaryTypeDetector::GetChilds()->size();
    AbstractPDFDictionaryTypeDetector::SubReader();
    return n;
}

}  // namespace

TEST(PdfRegistry, DetectorsAreMadeOnFirstUseAndFreedAtCleanUp) {
    QORPDFCore_Uninitialize();
    QORPDFCore_Uninitialize();  // twice does nothing
    Entries e;
    try {
        PDFDictionaryTypeDetector<PDFDictionary>::Accepts(e.map, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PDFException& ex) {
        EXPECT_EQ(ex.GetErrorMessage(), L"LibraryNotInitialized - s_childs = NULL");
        EXPECT_EQ(ex.GetErrorNumber(), ERR_GENERAL);
        EXPECT_STREQ(ex.GetSourceClass().c_str(), "AbstractPDFDictionaryTypeDetector");
    }
    EXPECT_EQ(QORPDFCore_Initialize(), 1);
    EXPECT_EQ(DetectorCount(), 0u);
    EXPECT_TRUE(PDFDictionaryTypeDetector<PDFDictionary>::Accepts(e.map, nullptr));
    EXPECT_TRUE(PDFDictionaryTypeDetector<PDFDictionary>::Accepts(e.map, nullptr));
    EXPECT_EQ(DetectorCount(), 1u);
    EXPECT_FALSE(PDFDictionaryTypeDetector<OwnedDictionary>::Accepts(e.map, nullptr));
    EXPECT_EQ(DetectorCount(), 2u);
    // A second start-up keeps what the first made.
    EXPECT_EQ(QORPDFCore_Initialize(), 1);
    EXPECT_EQ(DetectorCount(), 2u);
}

// A check that runs another check of the same class on the same thread
// keeps its document, and so its answer.
TEST(PdfRegistry, NestedCheckKeepsTheOuterDocument) {
    TestDoc doc(1);
    doc.Put(4, 0, PDFInteger::CreateDirect(1));
    doc.Finish();
    Entries e;
    e.map[QORStringW(L"Inner")] = PDFName::CreateDirect(QORStringW(L"x"));
    e.map[QORStringW(L"Ref")] = PDFReferenceObj::CreateDirect(4, 0);  // checked after Inner
    EXPECT_TRUE(PDFDictionaryTypeDetector<NestingDictionary>::Accepts(e.map, &doc));
    // A check that throws leaves the detector usable.
    Entries loop;
    PDFReferenceObj* self = PDFReferenceObj::CreateDirect(5, 0);
    TestDoc looping(1);
    looping.Put(5, 0, self->MakeCopy());
    looping.Finish();
    loop.map[QORStringW(L"Ref")] = self;
    EXPECT_THROW(PDFDictionaryTypeDetector<NestingDictionary>::Accepts(loop.map, &looping), PDFException);
    EXPECT_TRUE(PDFDictionaryTypeDetector<NestingDictionary>::Accepts(e.map, &doc));
}

// Eight threads check maps of their own documents against shared prototypes,
// detectors being created while they run.
TEST(PdfRegistry, EightThreadsAtOnce) {
    QORPDFCore_Uninitialize();
    QORPDFCore_Initialize();
    const int kThreads = 8;
    const int kRounds = 400;
    std::atomic<int> wrong(0);
    std::atomic<int> ready(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong, &ready] {
            TestDoc doc(1);
            doc.Put(1, 0, PDFInteger::CreateDirect(t));
            doc.Finish();
            Entries right, other;
            right.map[QORStringW(L"Owner")] = PDFReferenceObj::CreateDirect(1, 0);
            right.map[QORStringW(L"Want")] = PDFInteger::CreateDirect(t);
            other.map[QORStringW(L"Owner")] = PDFReferenceObj::CreateDirect(1, 0);
            other.map[QORStringW(L"Want")] = PDFInteger::CreateDirect(t + 100);
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                if (!PDFDictionaryTypeDetector<OwnedDictionary>::Accepts(right.map, &doc)) ++wrong;
                if (PDFDictionaryTypeDetector<OwnedDictionary>::Accepts(other.map, &doc)) ++wrong;
                if (!PDFDictionaryTypeDetector<OtherDictionary>::Accepts(right.map, &doc)) ++wrong;
                if (!PDFDictionaryTypeDetector<PDFDictionary>::Accepts(right.map, nullptr)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // At most one detector per class and thread that raced to make it.
    const size_t n = DetectorCount();
    EXPECT_GE(n, 3u);
    EXPECT_LE(n, 3u * kThreads);
}

namespace {

// Waits, a bounded time, until done() holds: a lock that never opens fails
// the test instead of hanging it.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Joins a thread that finished; one that is stuck is left behind, with what
// it uses, so that a failing case still ends.
void JoinOrAbandon(std::thread& t, bool finished) {
    if (finished)
        t.join();
    else
        t.detach();
}

}  // namespace

TEST(PdfRegistry, SemaphoreReleasedByAnotherThread) {
    auto* sem = new QORSemaphore(1);
    sem->Lock();
    std::thread([sem] { sem->Unlock(); }).join();
    std::atomic<bool> taken(false);
    std::thread taker([sem, &taken] {
        sem->Lock();
        taken = true;
    });
    const bool finished = Eventually([&] { return taken.load(); });
    EXPECT_TRUE(finished) << "a release by another thread did not open the semaphore";
    JoinOrAbandon(taker, finished);
    if (finished) delete sem;
}

// The owner may take the mutex again; another thread is kept out until the
// owner has released it as often as it took it.
TEST(PdfRegistry, MutexIsRecursiveAndKeepsOthersOut) {
    auto* mutex = new QORMutex;
    std::atomic<int> held(0), releases(0);
    std::atomic<bool> entered(false);
    std::thread owner([&] {
        mutex->Lock();
        mutex->Lock();
        held = 2;
        while (releases.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mutex->Unlock();
        held = 1;
        while (releases.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mutex->Unlock();
        held = 0;
    });
    const bool relocked = Eventually([&] { return held.load() == 2; });
    EXPECT_TRUE(relocked) << "the owner could not take the mutex a second time";
    if (!relocked) {
        owner.detach();
        return;
    }
    std::thread other([&] {
        mutex->Lock();
        entered = true;
        mutex->Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load()) << "another thread got in while the owner held the mutex";
    releases = 1;
    EXPECT_TRUE(Eventually([&] { return held.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load()) << "one release of two let another thread in";
    releases = 2;
    const bool finished = Eventually([&] { return entered.load(); });
    EXPECT_TRUE(finished) << "the mutex stayed locked after the owner released it";
    owner.join();
    JoinOrAbandon(other, finished);
    if (finished) delete mutex;
}

namespace {
std::vector<std::wstring> g_opened;
int Open(const wchar_t* name, void** h) {
    g_opened.push_back(name);
    *h = reinterpret_cast<void*>(1);
    return 1;
}
int Close(void*) { return 1; }
}  // namespace

TEST(PdfEntryPoints, VersionAndLogging) {
    qorstd::QORStringW version(L"old text");
    EXPECT_EQ(QORPDFCore_GetVersionString(version), 1);
    EXPECT_EQ(version,
              L"Version:v1.0.0.0,Revision:5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic),"
              L"Build date:Dec  1 2026,Build time:15:15:15");

    QOR_LogInterface table = {};
    table.pfnOpen = Open;
    table.pfnClose = Close;
    QOR_LogHelper::InitRootName(nullptr);
    EXPECT_EQ(QORPDFCore_InitializeLogging(&table, L"Host"), 1);
    { Logger a(L"QORPDFCore.PDFDoc"); }
    EXPECT_EQ(QORPDFCore_InitializeLogging(&table, L""), 1);
    { Logger b(L"QORPDFCore.PDFDoc"); }
    EXPECT_EQ(QORPDFCore_InitializeLogging(&table, nullptr), 1);
    { Logger c(L"QORPDFCore.PDFDoc"); }
    EXPECT_EQ(QORPDFCore_InitializeLogging(nullptr, nullptr), 1);
    { Logger d(L"QORPDFCore.PDFDoc"); }  // no table: nothing opened
    QOR_LogHelper::InitRootName(nullptr);
    const std::vector<std::wstring> expected(3, L"Host.QORPDFCore.PDFDoc");
    EXPECT_EQ(g_opened, expected);
}

// After start-up (also a repeated one, and one after a clean-up) the ciphers
// encrypted documents need are there and give the published answers: RC4
// with the key "Key" over "Plaintext", and AES-128-CBC from the first block
// of the NIST SP 800-38A example.
TEST(PdfEntryPoints, OpenSSLStartUpMakesTheDocumentCiphersWork) {
    QORPDFCore_InitOpenSSL();
    QORPDFCore_InitOpenSSL();
    QORPDFCore_UnInitOpenSSL();
    QORPDFCore_InitOpenSSL();

    for (const char* name : {"RC4", "AES-128-CBC", "AES-256-CBC"})
        EXPECT_NE(EVP_get_cipherbyname(name), nullptr) << name;
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EXPECT_NE(aes, nullptr);
    EVP_CIPHER_free(aes);

    RC4 rc4(pdftest::Array("Key"));
    EXPECT_EQ(pdftest::Hex(pdftest::Bytes(rc4.Encrypt(pdftest::Array("Plaintext")))), "BBF316E8D940AF0AD3");
    // RC4 lives in OpenSSL's legacy provider: the cipher object must also be
    // fetchable now, not only known by name.
    EVP_CIPHER* legacy = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EXPECT_NE(legacy, nullptr);
    EVP_CIPHER_free(legacy);

    const std::string key = pdftest::Unhex("2B7E151628AED2A6ABF7158809CF4F3C");
    const std::string iv = pdftest::Unhex("000102030405060708090A0B0C0D0E0F");
    const std::string plain = pdftest::Unhex("6BC1BEE22E409F96E93D7E117393172A");
    AES cipher(128, AES::CBC, pdftest::Array(key), pdftest::Array(iv));
    const std::string sealed = pdftest::Bytes(cipher.Encrypt(pdftest::Array(plain)));
    ASSERT_EQ(sealed.size(), 32u);  // the block and a block of padding
    EXPECT_EQ(pdftest::Hex(sealed.substr(0, 16)), "7649ABAC8119B246CEE98E9B12E9197D");
    EXPECT_EQ(pdftest::Bytes(cipher.Decrypt(pdftest::Array(sealed))), plain);
}
