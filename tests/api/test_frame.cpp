// The frame shared by every export: statuses and their messages, the
// exception mapping, start-up with its directory, logging and the handle check.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cwchar>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

#include "../support/LogRecorder.h"
#include "ApiFrame.h"
#include "ApiTestSupport.h"
#include "pelmora.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorgetonecrl/QORGetOneCrl.h"
#include "qorocsp2/QOROcsp2.h"
#include "qorpades2/PadesLogger.h"
#include "qorpdfcore/QORPDFCore.h"
#include "qortsp2/QORTsp2.h"

using namespace Pelmora;
using apitest::CryptStatus;
using apitest::PadesStatus;
using apitest::PdfCoreStatus;
using apitest::TspStatus;

namespace {

// --- messages -----------------------------------------------------------

struct MessageCase {
    uint32_t status;
    int language;
    PelStatus result;
    const wchar_t* text;  // null: no text expected
};
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << std::hex << "0x" << c.status << std::dec << "/" << c.language;
}

const wchar_t kPdfCoreText[] = L"QORPDFCore:No error description available, PDFCore error";

class ErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTest, TextOfStatus) {
    const MessageCase& c = GetParam();
    wchar_t* text = reinterpret_cast<wchar_t*>(0x1);  // must be overwritten either way
    EXPECT_EQ(PelGetErrorMessage(c.status, c.language, &text), c.result);
    if (c.text == nullptr) {
        EXPECT_EQ(text, nullptr);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
    PelFreeBuffer(c.text != nullptr ? text : nullptr);
}

// Hosts store these codes: the table writes them as published, so a renumbered
// component error shows here and not only in the component's own tests.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorMessageTest,
    ::testing::Values(
        // One fixed text for the whole PDF core facility.
        MessageCase{0x87860000u, 2, PEL_OK, kPdfCoreText}, MessageCase{0x8786FFFFu, 0, PEL_OK, kPdfCoreText},
        MessageCase{0x8786000Au, 1, PEL_OK, kPdfCoreText},
        // The PAdES table in English, whatever the language asked.
        MessageCase{0x87850083u, 2, PEL_OK, L"QORPades2:Deinitialiaztion failed."},
        MessageCase{0x87850082u, 0, PEL_OK, L"QORPades2:Initialization failed."},
        MessageCase{0x87850064u, -3, PEL_OK, L"QORPades2:Invalid parameter value."},
        MessageCase{0x878503E7u, 2, PEL_OK, L"QORPades2:Unknown error."},
        // The certificate library and the time-stamp client in English.
        MessageCase{0x8781006Eu, 0, PEL_OK, L"QORCrypt2:Base64 encoding error."},
        MessageCase{0x878100B1u, 2, PEL_OK, L"QORCrypt2:Unspecified error"},
        MessageCase{0x87830069u, 1, PEL_OK, L"QORTsp2:Error while communicating with the server."},
        MessageCase{0x8783008Bu, 2, PEL_OK, L"QORTsp2:The reply of the server is larger than the client accepts."},
        MessageCase{0x87830064u, 2, PEL_OK, L"QORTsp2:Unspecified error"},
        // The PKCS#11 texts in the language asked; anything but Czech and
        // Slovak reads English.
        MessageCase{0x878401F5u, 0, PEL_OK, L"QORPkcs11:Zadané ID slotu není platné."},
        MessageCase{0x878401F5u, 1, PEL_OK, L"QORPkcs11:Zadané ID slotu nie je platné."},
        MessageCase{0x878401F5u, 2, PEL_OK, L"QORPkcs11:The specified slot ID is not valid."},
        MessageCase{0x878401F5u, 7, PEL_OK, L"QORPkcs11:The specified slot ID is not valid."},
        MessageCase{0x878401F5u, -1, PEL_OK, L"QORPkcs11:The specified slot ID is not valid."},
        MessageCase{0x8784FFFFu, 1, PEL_OK, L"QORPkcs11:Neznáma chyba."},
        // The C layer's own codes, success and unknown facilities have none.
        MessageCase{PEL_E_INVALID_HANDLE, 2, PEL_E_NOT_FOUND, nullptr},
        MessageCase{PEL_E_OUT_OF_MEMORY, 2, PEL_E_NOT_FOUND, nullptr}, MessageCase{0u, 2, PEL_E_NOT_FOUND, nullptr},
        MessageCase{0x87870001u, 2, PEL_E_NOT_FOUND, nullptr}, MessageCase{0xFFFFFFFFu, 2, PEL_E_NOT_FOUND, nullptr}));

TEST(LibraryFamilyTest, NullOutPointersAndBufferRelease) {
    EXPECT_EQ(PelGetErrorMessage(0x87850083u, 2, nullptr), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelGetVersionLibrary(nullptr), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelFreeBuffer(nullptr), PEL_OK);
}

TEST(LibraryFamilyTest, VersionTextComesInAWideBuffer) {
    wchar_t* text = nullptr;
    ASSERT_EQ(PelGetVersionLibrary(&text), PEL_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, L"Pelmora Version 1.0.0.0");
    EXPECT_EQ(PelFreeBuffer(text), PEL_OK);
}

// --- exception mapping ----------------------------------------------------
// Every component's exception gives its own status, whatever the export:
// out of memory is kept for what is one.

struct MappingCase {
    const char* name;
    void (*raise)();
    uint32_t status;
};
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

void RaisePades() { QORPades2Lib::PadesException::Throw(QORPades2Lib::kBase64DecodingError, L"detail"); }
void RaisePadesWide() { QORPades2Lib::PadesException::Throw(0x12345, nullptr); }
void RaisePdfCore() { throw QORPDFCoreLib::PDFCoreException(QORPDFCoreLib::ERR_SIGNATURE_TOO_LARGE, L"too large"); }
void RaiseCrypt() {
    QORCrypt2Lib::CryptException::Throw(QORCrypt2Lib::CryptException::IncorrectPassword, L"wrong password");
}
void RaiseTsp() { QORTsp2Lib::TspException::Throw(QORTsp2Lib::kNoTsaCertificate, nullptr); }
void RaisePkcs11() { QORPKCS11Lib::PKCS11Exception::Throw(0x10221, "C_Login"); }
void RaiseOutOfBounds() { qorstd::StdLibException::Throw(qorstd::StdLibException::OutOfBounds, nullptr); }
void RaiseOutOfMemory() { qorstd::StdLibException::Throw(qorstd::StdLibException::OutOfMemory, nullptr); }
void RaiseStdOutOfRange() { throw std::out_of_range("index"); }
void RaiseBadAlloc() { throw std::bad_alloc(); }
void RaiseInt() { throw 42; }

class MappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MappingTest, StatusOfEscapingException) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(Guarded([&]() -> uint32_t {
                  c.raise();
                  return PEL_OK;
              }),
              c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MappingTest,
    ::testing::Values(MappingCase{"PadesMapped", RaisePades, PadesStatus(QORPades2Lib::kBase64DecodingError)},
                      MappingCase{"PadesKeepsLow16Bits", RaisePadesWide, 0x87852345u},
                      MappingCase{"PdfCoreMapped", RaisePdfCore, PdfCoreStatus(QORPDFCoreLib::ERR_SIGNATURE_TOO_LARGE)},
                      MappingCase{"CryptMapped", RaiseCrypt,
                                  CryptStatus(QORCrypt2Lib::CryptException::IncorrectPassword)},
                      MappingCase{"TspMapped", RaiseTsp, TspStatus(QORTsp2Lib::kNoTsaCertificate)},
                      MappingCase{"Pkcs11KeepsLow16Bits", RaisePkcs11, 0x87840221u},
                      MappingCase{"IndexOutOfBounds", RaiseOutOfBounds, PEL_E_INVALID_PARAMETER},
                      MappingCase{"ContainerOutOfMemory", RaiseOutOfMemory, PEL_E_OUT_OF_MEMORY},
                      MappingCase{"StdOutOfRange", RaiseStdOutOfRange, PEL_E_INVALID_PARAMETER},
                      MappingCase{"BadAlloc", RaiseBadAlloc, PEL_E_OUT_OF_MEMORY},
                      MappingCase{"Anything", RaiseInt, PEL_E_OUT_OF_MEMORY}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// --- start-up and its directory ---------------------------------------------

TEST(LibraryStartupTest, DirectoryIsKeptWithItsTerminatorAndTooLongOnesAreRefused) {
    ASSERT_EQ(PelInitializeLibrary(L"/opt/engines", 0), PEL_OK);
    EXPECT_STREQ(HomePath(), L"/opt/engines");

    // NULL and empty leave the directory as it was.
    ASSERT_EQ(PelInitializeLibrary(nullptr, 0), PEL_OK);
    ASSERT_EQ(PelInitializeLibrary(L"", 7), PEL_OK);
    EXPECT_STREQ(HomePath(), L"/opt/engines");

    // The longest directory that fits with its terminator.
    const std::wstring longest(4095, L'd');
    ASSERT_EQ(PelInitializeLibrary(longest.c_str(), 0), PEL_OK);
    EXPECT_EQ(std::wcslen(HomePath()), 4095u);

    // A shorter one afterwards leaves nothing of the longer one behind.
    ASSERT_EQ(PelInitializeLibrary(L"/usr/lib", 0), PEL_OK);
    EXPECT_STREQ(HomePath(), L"/usr/lib");

    for (size_t length : {size_t(4096), size_t(4097), size_t(10000)}) {
        const std::wstring tooLong(length, L'x');
        EXPECT_EQ(PelInitializeLibrary(tooLong.c_str(), 0), PEL_E_INVALID_PARAMETER) << length;
        EXPECT_STREQ(HomePath(), L"/usr/lib") << length;
    }
    EXPECT_EQ(PelFinalizeLibrary(), PEL_OK);
    EXPECT_EQ(PelFinalizeLibrary(), PEL_OK);
}

// A component of the host that starts and stops the library around its own
// work leaves the host's start in force; a stop of the host's start and a
// new one sign as the first start did. pdfsig judges each signature.
TEST(LibraryStartupTest, PdfIsSignedAfterANestedOrAFullStopAndStart) {
    const std::string pdf = apitest::ReadFile(apitest::Fixture("pdfs/one-page.pdf"));
    const std::string pem = apitest::ReadFile(apitest::Fixture("pki/signer-rsa.pem"));
    for (const char* steps : {"+-", "+-+-", "-+"}) {
        SCOPED_TRACE(steps);
        ASSERT_EQ(PelInitializeLibrary(nullptr, 0), PEL_OK);
        for (const char* step = steps; *step != '\0'; ++step)
            EXPECT_EQ(*step == '+' ? PelInitializeLibrary(nullptr, 0) : PelFinalizeLibrary(), PEL_OK);
        CERTSTORE__* store = apitest::OpenSignerStore();
        PelPadesOptions options = {};
        options.signatureType = PEL_PADES_PROFILE_BES;
        options.signerName = L"Pelmora Test Signer RSA";
        char* out = nullptr;
        EXPECT_EQ(PelSignPades(&options, store, pem.c_str(), apitest::Base64Of(pdf).c_str(), &out), PEL_OK);
        PelCloseCertStore(store);
        const std::string signedPdf = apitest::BytesOf(apitest::TakeText(out));

        apitest::TempDir dir;
        apitest::WriteFile(dir.File("signed.pdf"), signedPdf);
        const std::string report = apitest::RunCommand("pdfsig '" + dir.File("signed.pdf") + "' 2>&1");
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
        PADES__* pades = nullptr;
        ASSERT_EQ(PelOpenPades(apitest::Base64Of(signedPdf).c_str(), &pades), PEL_OK);
        size_t count = 0;
        EXPECT_EQ(PelGetPadesCountSignatures(pades, &count), PEL_OK);
        EXPECT_EQ(count, 1u);
        PelClosePades(pades);
        EXPECT_EQ(PelFinalizeLibrary(), PEL_OK);
    }
}

// The time-stamp, OCSP and CRL libraries started and stopped by a host
// while the library runs leave the certificate library's extension methods
// in place.
struct LowerLibrary {
    const char* name;
    int (*start)(int flags);
    int (*stop)();
};

int StartTsp(int flags) { return QORTsp2_Initialize(static_cast<unsigned long>(flags)); }

TEST(LibraryStartupTest, LowerLibraryStopKeepsTheCertificateExtensions) {
    const LowerLibrary kLibraries[] = {{"QORTsp2", StartTsp, QORTsp2_Uninitialize},
                                       {"QOROcsp2", QOROcsp2_Initialize, QOROcsp2_Uninitialize},
                                       {"QORGetOneCrl", QORGetOneCrl_Initialize, QORGetOneCrl_Uninitialize}};
    ASSERT_EQ(PelInitializeLibrary(nullptr, 0), PEL_OK);
    const int twin = OBJ_txt2nid("2.25.285958022309911883298043201628905907542.4.3");
    ASSERT_NE(twin, NID_undef);
    for (const LowerLibrary& library : kLibraries) {
        SCOPED_TRACE(library.name);
        for (int flags : {0, 1}) {
            EXPECT_EQ(library.start(flags), 1);
            EXPECT_EQ(library.stop(), 1);
            EXPECT_NE(X509V3_EXT_get_nid(twin), nullptr) << flags;
        }
    }
    EXPECT_EQ(PelFinalizeLibrary(), PEL_OK);
}

TEST(LibraryStartupTest, LoggingBindsTheEngineAndLogsItsVersion) {
    Recorder rec;
    Recorder::current = &rec;
    const QOR_LogInterface table = rec.Table();
    ASSERT_EQ(PelInitializeLogging(&table), PEL_OK);
    bool version = false;
    for (const auto& line : rec.written)
        version = version || line.rfind(L"D|QORPades2.VersionLogger|Version: Version:v1.0.0.0", 0) == 0;
    EXPECT_TRUE(version);
    // A NULL table is passed on as it is: logging stops.
    ASSERT_EQ(PelInitializeLogging(nullptr), PEL_OK);
    rec.written.clear();
    QORPades2Lib::PadesLogger(L"SignedPdf").Log().Error(L"dropped");
    EXPECT_TRUE(rec.written.empty());
    QORPDFCore_InitializeLogging(nullptr, nullptr);
    QORCrypt2_UnInitializeLogging();
    Recorder::current = nullptr;
}

// --- handles ----------------------------------------------------------------

struct TestCert : Handle<TestCert, 'P', 'E', 'L', '1'> {
    int value = 1;
};
// Two kinds with one header, as the CAdES and PAdES handles have.
struct TestCades : Handle<TestCades, 'P', 'E', 'L', '4'> {
    void* document = nullptr;
};
struct TestPades : Handle<TestPades, 'P', 'E', 'L', '4'> {
    void* document = nullptr;
};

TEST(HandleTest, HeaderHoldsSizeAndTag) {
    TestCert* cert = TestCert::Publish(new TestCert());
    const HandleHeader* header = reinterpret_cast<const HandleHeader*>(cert);
    EXPECT_EQ(header->size, sizeof(TestCert));
    EXPECT_EQ(std::string(header->tag, 4), "PEL1");
    delete cert;
}

TEST(HandleTest, OnlyLiveHandlesOfTheRightKindPass) {
    TestCert* cert = TestCert::Publish(new TestCert());
    TestCades* cades = TestCades::Publish(new TestCades());
    TestPades* pades = TestPades::Publish(new TestPades());
    static_assert(sizeof(TestCades) == sizeof(TestPades), "the two kinds share their header");
    const void* certHandle = cert->HostHandle<void>();
    const void* cadesHandle = cades->HostHandle<void>();
    const void* padesHandle = pades->HostHandle<void>();

    EXPECT_EQ(TestCert::FromHandle(certHandle), cert);
    EXPECT_EQ(TestCades::FromHandle(cadesHandle), cades);
    EXPECT_EQ(TestPades::FromHandle(padesHandle), pades);
    EXPECT_EQ(TestCert::FromHandle(nullptr), nullptr);
    // Wrong kind, the shared header included.
    EXPECT_EQ(TestCert::FromHandle(cadesHandle), nullptr);
    EXPECT_EQ(TestPades::FromHandle(cadesHandle), nullptr);
    EXPECT_EQ(TestCades::FromHandle(padesHandle), nullptr);

    // The object's address is no handle; neither is a copy of a valid
    // header somewhere else.
    EXPECT_EQ(TestCert::FromHandle(cert), nullptr);
    unsigned char forged[sizeof(TestCert)];
    std::memcpy(forged, cert, sizeof(forged));
    EXPECT_EQ(TestCert::FromHandle(forged), nullptr);

    // A live handle whose size word was overwritten is refused.
    reinterpret_cast<HandleHeader*>(cades)->size += 1;
    EXPECT_EQ(TestCades::FromHandle(cadesHandle), nullptr);
    reinterpret_cast<HandleHeader*>(cades)->size -= 1;

    // Freed handles are refused without being read (ASan watches the memory).
    delete cert;
    delete cades;
    EXPECT_EQ(TestCert::FromHandle(certHandle), nullptr);
    EXPECT_EQ(TestCades::FromHandle(cadesHandle), nullptr);
    EXPECT_EQ(TestPades::FromHandle(padesHandle), pades);
    delete pades;
    EXPECT_EQ(TestPades::FromHandle(padesHandle), nullptr);
}

// A new object at the address of a closed one (which the allocator hands out
// again at once outside AddressSanitizer) gets a new handle: the closed one
// stays refused for the life of the library.
TEST(HandleTest, ClosedHandleStaysClosedWhenTheAddressComesBack) {
    alignas(TestCert) unsigned char storage[sizeof(TestCert)];
    TestCert* first = TestCert::Publish(new (storage) TestCert());
    const void* closed = first->HostHandle<void>();
    first->~TestCert();
    TestCert* second = TestCert::Publish(new (storage) TestCert());
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    EXPECT_NE(second->HostHandle<void>(), closed);
    EXPECT_EQ(TestCert::FromHandle(closed), nullptr);
    EXPECT_EQ(TestCert::FromHandle(second->HostHandle<void>()), second);
    second->~TestCert();
}

TEST(HandleTest, UnpublishedObjectIsNoHandle) {
    TestCert unpublished;
    EXPECT_EQ(TestCert::FromHandle(&unpublished), nullptr);
}

// --- result buffers ---------------------------------------------------------

TEST(ResultBufferTest, EmptyResultsAreNullAndOthersCopies) {
    char* narrow = reinterpret_cast<char*>(0x1);
    ASSERT_EQ(PutNarrow("", 0, &narrow), PEL_OK);
    EXPECT_EQ(narrow, nullptr);
    ASSERT_EQ(PutNarrow("abc", 3, &narrow), PEL_OK);
    EXPECT_STREQ(narrow, "abc");
    PelFreeBuffer(narrow);

    unsigned char* bytes = reinterpret_cast<unsigned char*>(0x1);
    size_t length = 99;
    ASSERT_EQ(PutBinary(nullptr, 0, &bytes, &length), PEL_OK);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    const unsigned char data[] = {0, 1, 2};
    ASSERT_EQ(PutBinary(data, 3, &bytes, &length), PEL_OK);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(bytes, data, 3), 0);
    PelFreeBuffer(bytes);

    wchar_t* wide = reinterpret_cast<wchar_t*>(0x1);
    ASSERT_EQ(PutWide(L"", &wide), PEL_OK);
    EXPECT_EQ(wide, nullptr);
}

// Bytes handed over become their own text in their own buffer: the same text
// as the copying form, whether the buffer is exactly the bytes, has some room
// or far more than the text needs, and the host frees it as any result.
TEST(ResultBufferTest, HandedOverBytesBecomeTheirText) {
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(100), size_t(40000)}) {
        for (size_t spare : {size_t(0), size_t(7), size_t(200000)}) {
            qorstd::QORArray<unsigned char> bytes(size + spare);
            for (size_t i = 0; i < size; ++i) bytes.Add(static_cast<unsigned char>(i * 31 + i / 7));
            char* want = reinterpret_cast<char*>(0x1);
            ASSERT_EQ(PutBase64(bytes.GetData(), bytes.GetSize(), &want), PEL_OK);
            char* got = reinterpret_cast<char*>(0x1);
            ASSERT_EQ(PutBase64(std::move(bytes), &got), PEL_OK);
            EXPECT_TRUE(bytes.IsEmpty());
            if (size == 0) {
                EXPECT_EQ(got, nullptr);
                continue;
            }
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, want) << size << " bytes, " << spare << " spare";
            PelFreeBuffer(got);
            PelFreeBuffer(want);
        }
    }
}

}  // namespace
