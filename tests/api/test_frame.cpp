// The frame shared by every export: statuses and their messages, the
// exception mapping, start-up with its directory, logging and the handle check.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "../support/LogRecorder.h"
#include "ApiFrame.h"
#include "ApiTestSupport.h"
#include "CrlException.h"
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
    // The high 16 bits name the component and the low 16 bits hold its own error number.
    // 0x87860003 is error 3 of the PDF core, 0x878503E7 is error 999 of the PAdES library and
    // 0x8782008A is error 138 of the OCSP library.
    uint32_t status;
    // 0 asks for Czech, 1 for Slovak and 2 for English. The rows with -3, -1 and 7 show that a
    // number outside these is no error: the text is then English.
    int language;
    PelStatus result;
    const wchar_t* text;  // null: no text expected
};
// The status prints in hexadecimal, as hosts see it, and the stream goes back to decimal before
// the language, so a row reads 0x878401f5/1.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << std::hex << "0x" << c.status << std::dec << "/" << c.language;
}

// Three rows share this text: 0, 9 and 0xFFFF are numbers for which the PDF core has no sentence
// of its own, and they still succeed with PEL_OK.
const wchar_t kPdfCoreText[] = L"QORPDFCore:No error description available, PDFCore error";

class ErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

// A row checks the returned status and the output together. PEL_E_NOT_FOUND goes with a NULL text,
// so a host that looks only at the pointer cannot take an old value for a message.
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
    // In a row without a text the pointer could still be the 0x1 from above if the check on it
    // failed, and releasing that would crash the run. NULL is passed instead, which PelFreeBuffer
    // accepts.
    PelFreeBuffer(c.text != nullptr ? text : nullptr);
}

// Hosts store these codes: the table writes them as published, so a renumbered
// component error shows here and not only in the component's own tests.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorMessageTest,
    ::testing::Values(
        // The PDF core: each number a host can meet says why, in English
        // whatever the language asked; a number it does not use has the
        // facility's fixed text.
        MessageCase{0x87860000u, 2, PEL_OK, kPdfCoreText}, MessageCase{0x8786FFFFu, 0, PEL_OK, kPdfCoreText},
        MessageCase{0x87860009u, 2, PEL_OK, kPdfCoreText},
        MessageCase{0x8786000Au, 1, PEL_OK,
                    L"QORPDFCore:The document cannot take the signature: it is certified with no changes permitted, "
                    L"its certification cannot be read, or an earlier step left it unfit for signing."},
        MessageCase{0x87860001u, 2, PEL_OK,
                    L"QORPDFCore:The data is in a format that is not supported (an image of another kind)."},
        MessageCase{0x87860002u, 2, PEL_OK,
                    L"QORPDFCore:The document is malformed, ambiguous (readers could read it in more than one way) or "
                    L"too large: it is not signed."},
        MessageCase{0x87860003u, 2, PEL_OK, L"QORPDFCore:A value given for the document is invalid or out of range."},
        MessageCase{0x87860004u, 2, PEL_OK, L"QORPDFCore:The document is already open."},
        MessageCase{0x87860005u, 2, PEL_OK,
                    L"QORPDFCore:A file could not be opened, read or written (the document, a font or an image)."},
        MessageCase{0x87860006u, 2, PEL_OK,
                    L"QORPDFCore:The document could not be processed (an unexpected failure; the log names it)."},
        MessageCase{0x87860007u, 2, PEL_OK, L"QORPDFCore:No document is open."},
        MessageCase{0x87860008u, 2, PEL_OK,
                    L"QORPDFCore:The document already received its signature; open it again to add one."},
        MessageCase{0x8786000Bu, 2, PEL_OK, L"QORPDFCore:The page asked for is not in the document."},
        MessageCase{0x8786000Du, 2, PEL_OK,
                    L"QORPDFCore:The signature is larger than the room reserved for it in the document."},
        MessageCase{0x8786000Eu, 2, PEL_OK, L"QORPDFCore:There is nothing to write: the document was not changed."},
        MessageCase{0x8786000Fu, 2, PEL_OK,
                    L"QORPDFCore:The document is encrypted: it needs its password, or its permissions allow no "
                    L"signature field to be added."},
        MessageCase{
            0x87860013u, 2, PEL_OK,
            L"QORPDFCore:The visible signature is incomplete: its rectangle, or the font for its text, is missing."},
        MessageCase{0x87860016u, 2, PEL_OK, L"QORPDFCore:Computing a digest of the document failed."},
        MessageCase{0x87860017u, 2, PEL_OK, L"QORPDFCore:The digest algorithm is unknown or not supported."},
        MessageCase{0x87860018u, 2, PEL_OK, L"QORPDFCore:Decrypting or encrypting the document's data failed."},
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
        MessageCase{0x87830064u, 2, PEL_OK,
                    L"QORTsp2:No time-stamp options are set: the time-stamping authority was never named."},
        MessageCase{0x878300FFu, 2, PEL_OK, L"QORTsp2:Unspecified error"},
        // The OCSP and CRL libraries in English; the CRL library shares the
        // OCSP library's numbers up to 138 and has its own above.
        MessageCase{0x8782008Au, 2, PEL_OK, L"QOROcsp2:Response is not time valid."},
        MessageCase{0x8782008Bu, 0, PEL_OK, L"QOROcsp2:Not yet implemented."},
        MessageCase{0x87880075u, 2, PEL_OK, L"QORGetOneCrl:Invalid signature."},
        MessageCase{0x8788008Bu, 2, PEL_OK, L"QORGetOneCrl:Required XML element is not found."},
        MessageCase{0x87880064u, 2, PEL_OK, L"QORGetOneCrl:Unspecified error"},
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

// The status in the first call has a text, as the table above shows, so the null output is the
// only reason to refuse it. Releasing NULL succeeds, which lets callers release a result without
// asking first whether it was empty.
TEST(LibraryFamilyTest, NullOutPointersAndBufferRelease) {
    EXPECT_EQ(PelGetErrorMessage(0x87850083u, 2, nullptr), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelGetVersionLibrary(nullptr), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelFreeBuffer(nullptr), PEL_OK);
}

// The whole text is compared, so a new version number has to be entered here as well. The buffer
// belongs to the caller and goes back through PelFreeBuffer, like the narrow results.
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
    // Becomes part of the test's name through the lambda at the end of the table, so it must be
    // unique among the rows and hold only letters and digits.
    const char* name;
    // Must leave by an exception. A function that returned would make the lambda in the test
    // return PEL_OK, which no row expects.
    void (*raise)();
    uint32_t status;
};
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

void RaisePades() { QORPades2Lib::PadesException::Throw(QORPades2Lib::kBase64DecodingError, L"detail"); }
// 0x12345 needs more than 16 bits. Only 0x2345 fits beside the component's half, so the row
// expects 0x87852345; without the cut the extra bit would spill into the half that names the
// component.
void RaisePadesWide() { QORPades2Lib::PadesException::Throw(0x12345, nullptr); }
void RaisePdfCore() { throw QORPDFCoreLib::PDFCoreException(QORPDFCoreLib::ERR_SIGNATURE_TOO_LARGE, L"too large"); }
void RaiseCrypt() {
    QORCrypt2Lib::CryptException::Throw(QORCrypt2Lib::CryptException::IncorrectPassword, L"wrong password");
}
void RaiseTsp() { QORTsp2Lib::TspException::Throw(QORTsp2Lib::kNoTsaCertificate, nullptr); }
void RaiseOcsp() { QOROcsp2Lib::OcspException::Throw(QOROcsp2Lib::kResponseNotTimeValid, L"thisUpdate"); }
// This type comes from the certificate library but carries an OCSP error number. The row expects
// the OCSP half, 0x8782, with 0x75, so the mapping must go by the family of the number and not by
// the library that threw.
void RaiseTimeStampOcsp() {
    throw QORCrypt2Lib::TimeStampOcspException(nullptr, QOROcsp2Lib::kInvalidSignature, nullptr);
}
// A core exception that no container raises: the C layer has no number for it.
class CoreOnly : public qorstd::QORException {
public:
    // The number 7 must not reach the host: with no component to go with it, it would be
    // ambiguous. The row expects the general PEL_E_OUT_OF_MEMORY.
    CoreOnly() : qorstd::QORException(7, L"core") {}
    qorstd::QORStringW GetErrorDescription() const override { return L"core"; }
    // Clone and ReThrow name the derived class, so both a kept copy and a second throw keep the
    // full type. Going through the base class here would slice the object.
    qorstd::QORException* Clone() const override { return new CoreOnly(*this); }
    [[noreturn]] void ReThrow() const override { throw CoreOnly(*this); }
};
void RaiseCore() { throw CoreOnly(); }
void RaiseCrl() { QORGetOneCrlLib::CrlException::Throw(QORGetOneCrlLib::kXmlParsingError, nullptr); }
// What a store of first errors keeps and throws again: its own type.
void RaiseStored() {
    // The first line inside Guard raises the OCSP error, which the store holds until ReThrow. The
    // expected status equals that of a direct RaiseOcsp; an exception cut down to its base type
    // would end at the general status, as RaiseCore does.
    QORCrypt2Lib::QORExceptionStore store;
    store.Guard([] { RaiseOcsp(); });
    store.ReThrow();
}
// The same cut as in RaisePadesWide, for PKCS#11: 0x10221 keeps 0x0221 and gives 0x87840221.
void RaisePkcs11() { QORPKCS11Lib::PKCS11Exception::Throw(0x10221, "C_Login"); }
// This function and the next throw the same type with different codes and expect different
// statuses, so the mapping has to look at the code: a bad index is the caller's invalid parameter,
// while failed memory is reported as such.
void RaiseOutOfBounds() { qorstd::StdLibException::Throw(qorstd::StdLibException::OutOfBounds, nullptr); }
void RaiseOutOfMemory() { qorstd::StdLibException::Throw(qorstd::StdLibException::OutOfMemory, nullptr); }
// The standard library's exceptions must map like the container's: out_of_range as an invalid
// parameter and bad_alloc as out of memory.
void RaiseStdOutOfRange() { throw std::out_of_range("index"); }
void RaiseBadAlloc() { throw std::bad_alloc(); }
// An int has no class to catch it by, so only a catch-all handler can keep it from crossing the C
// interface into the host.
void RaiseInt() { throw 42; }

class MappingTest : public ::testing::TestWithParam<MappingCase> {};

// The row's function runs directly inside Guarded, so an exception type can be tested without an
// export that happens to raise it. An exception that got past Guarded would fail the test instead
// of giving a status.
TEST_P(MappingTest, StatusOfEscapingException) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(Guarded([&]() -> uint32_t {
                  c.raise();
                  return PEL_OK;
              }),
              c.status);
}

// Some rows build the expected status with the helpers and others write it out. The written ones
// also pin the component's half and the number, so a change made alike in the mapping and in the
// helper would still show there.
INSTANTIATE_TEST_SUITE_P(
    Table, MappingTest,
    ::testing::Values(MappingCase{"PadesMapped", RaisePades, PadesStatus(QORPades2Lib::kBase64DecodingError)},
                      MappingCase{"PadesKeepsLow16Bits", RaisePadesWide, 0x87852345u},
                      MappingCase{"PdfCoreMapped", RaisePdfCore, PdfCoreStatus(QORPDFCoreLib::ERR_SIGNATURE_TOO_LARGE)},
                      MappingCase{"CryptMapped", RaiseCrypt,
                                  CryptStatus(QORCrypt2Lib::CryptException::IncorrectPassword)},
                      MappingCase{"TspMapped", RaiseTsp, TspStatus(QORTsp2Lib::kNoTsaCertificate)},
                      MappingCase{"OcspMapped", RaiseOcsp, 0x8782008Au},
                      MappingCase{"TimeStampOcspMapped", RaiseTimeStampOcsp, 0x87820075u},
                      MappingCase{"StoredOcspKeepsItsFamily", RaiseStored, 0x8782008Au},
                      MappingCase{"CoreOutOfMemory", RaiseCore, PEL_E_OUT_OF_MEMORY},
                      MappingCase{"CrlMapped", RaiseCrl, 0x8788008Eu},
                      MappingCase{"Pkcs11KeepsLow16Bits", RaisePkcs11, 0x87840221u},
                      MappingCase{"IndexOutOfBounds", RaiseOutOfBounds, PEL_E_INVALID_PARAMETER},
                      MappingCase{"ContainerOutOfMemory", RaiseOutOfMemory, PEL_E_OUT_OF_MEMORY},
                      MappingCase{"StdOutOfRange", RaiseStdOutOfRange, PEL_E_INVALID_PARAMETER},
                      MappingCase{"BadAlloc", RaiseBadAlloc, PEL_E_OUT_OF_MEMORY},
                      MappingCase{"Anything", RaiseInt, PEL_E_OUT_OF_MEMORY}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// --- start-up and its directory ---------------------------------------------

TEST(LibraryStartupTest, DirectoryIsKeptWithItsTerminatorAndTooLongOnesAreRefused) {
    // HomePath reads state shared by the whole process, so each check follows directly after the
    // start it belongs to. The later steps build on the directory left by the earlier ones and
    // cannot be reordered freely.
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

    // 4096 leaves no place for the terminator, 4097 is past the limit even without one, and 10000
    // is far beyond it. A refusal must neither cut the directory short nor touch the one already
    // kept.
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
    // Each + is a start and each - a stop, run on top of the start at the head of the loop. With
    // that start counted, +- goes 1, 2, 1 and never stops fully, +-+- nests twice, and -+ goes 1,
    // 0, 1, a full stop and a fresh start. Each string holds as many stops as starts, so the last
    // stop of the loop body matches its first start.
    for (const char* steps : {"+-", "+-+-", "-+"}) {
        SCOPED_TRACE(steps);
        ASSERT_EQ(PelInitializeLibrary(nullptr, 0), PEL_OK);
        for (const char* step = steps; *step != '\0'; ++step)
            EXPECT_EQ(*step == '+' ? PelInitializeLibrary(nullptr, 0) : PelFinalizeLibrary(), PEL_OK);
        // The store is opened only after the steps, so it belongs to the start now in force and no
        // handle is carried across a full stop.
        CERTSTORE__* store = apitest::OpenSignerStore();
        PelPadesOptions options = {};
        options.signatureType = PEL_PADES_PROFILE_BES;
        options.signerName = L"Pelmora Test Signer RSA";
        char* out = nullptr;
        // The Base64 text of the document is a temporary that lives until the end of this
        // statement, long enough for the call but not for any later use of its pointer.
        EXPECT_EQ(PelSignPades(&options, store, pem.c_str(), apitest::Base64Of(pdf).c_str(), &out), PEL_OK);
        PelCloseCertStore(store);
        // The library hands the document out as Base64, while pdfsig reads a file, so the text is
        // turned back into bytes first.
        const std::string signedPdf = apitest::BytesOf(apitest::TakeText(out));

        apitest::TempDir dir;
        apitest::WriteFile(dir.File("signed.pdf"), signedPdf);
        // Standard error is merged into the report, so a failed check prints what pdfsig
        // complained about. The quotes keep the path one argument for the shell.
        const std::string report = apitest::RunCommand("pdfsig '" + dir.File("signed.pdf") + "' 2>&1");
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
        PADES__* pades = nullptr;
        // The library must also read its own output back. The count of exactly one shows that the
        // earlier rounds left nothing behind in the document, since each round signs the same
        // unsigned input.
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
    // start and stop return 1 for success, unlike the exports of the C layer, which return PEL_OK.
    int (*start)(int flags);
    int (*stop)();
};

// QORTsp2_Initialize takes an unsigned long, so it does not fit the table's function pointer; this
// wrapper converts the flags.
int StartTsp(int flags) { return QORTsp2_Initialize(static_cast<unsigned long>(flags)); }

TEST(LibraryStartupTest, LowerLibraryStopKeepsTheCertificateExtensions) {
    const LowerLibrary kLibraries[] = {{"QORTsp2", StartTsp, QORTsp2_Uninitialize},
                                       {"QOROcsp2", QOROcsp2_Initialize, QOROcsp2_Uninitialize},
                                       {"QORGetOneCrl", QORGetOneCrl_Initialize, QORGetOneCrl_Uninitialize}};
    ASSERT_EQ(PelInitializeLibrary(nullptr, 0), PEL_OK);
    // OBJ_txt2nid finds a number for this identifier only if OpenSSL already knows it, so it is
    // asked after the library's start. NID_undef here would make the lookups in the loop
    // meaningless, hence the assertion.
    const int twin = OBJ_txt2nid("2.25.285958022309911883298043201628905907542.4.3");
    ASSERT_NE(twin, NID_undef);
    for (const LowerLibrary& library : kLibraries) {
        SCOPED_TRACE(library.name);
        for (int flags : {0, 1}) {
            EXPECT_EQ(library.start(flags), 1);
            EXPECT_EQ(library.stop(), 1);
            // OpenSSL keeps the extension methods in one list for the whole process, and its
            // cleanup call empties the list of all added methods at once. A lower library that
            // made this call in its stop would take away methods it never added. The lookup
            // follows each stop, so a failure names the library and the flags.
            EXPECT_NE(X509V3_EXT_get_nid(twin), nullptr) << flags;
        }
    }
    EXPECT_EQ(PelFinalizeLibrary(), PEL_OK);
}

TEST(LibraryStartupTest, LoggingBindsTheEngineAndLogsItsVersion) {
    Recorder rec;
    // The recorder is a local object reached through a static pointer. It is set before logging
    // starts, because the version line is written during PelInitializeLogging, and it is cleared
    // at the end, before the object goes out of scope.
    Recorder::current = &rec;
    const QOR_LogInterface table = rec.Table();
    ASSERT_EQ(PelInitializeLogging(&table), PEL_OK);
    bool version = false;
    // rfind with position 0 succeeds only when the line begins with the text, so this is a prefix
    // test and whatever follows the version number does not matter. The parts of a line are its
    // level, its logger and its message.
    for (const auto& line : rec.written)
        version = version || line.rfind(L"D|QORPades2.VersionLogger|Version: Version:v1.0.0.0", 0) == 0;
    EXPECT_TRUE(version);
    // A NULL table is passed on as it is: logging stops.
    ASSERT_EQ(PelInitializeLogging(nullptr), PEL_OK);
    // Emptied after the stop, so that neither the version line nor anything written while stopping
    // counts in the check below.
    rec.written.clear();
    QORPades2Lib::PadesLogger(L"SignedPdf").Log().Error(L"dropped");
    EXPECT_TRUE(rec.written.empty());
    // The logging of the PDF core and of the certificate library is ended as well before the
    // recorder is let go, so that later tests start without it.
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
// The same tag and the same member as TestCades, so size and tag agree for both. Only a record of
// the kind kept apart from the header can tell a CAdES handle from a PAdES one.
struct TestPades : Handle<TestPades, 'P', 'E', 'L', '4'> {
    void* document = nullptr;
};

TEST(HandleTest, HeaderHoldsSizeAndTag) {
    // Publish takes the object over as a unique_ptr and gives back a plain pointer. From then on
    // the object must be deleted explicitly, as at the end of this test.
    TestCert* cert = TestCert::Publish(std::make_unique<TestCert>());
    // The header is read through the object's own address, so it has to be the first thing in the
    // object; a member or a virtual table in front of it would move it.
    const HandleHeader* header = reinterpret_cast<const HandleHeader*>(cert);
    // The size word covers the whole object with its members, not the header alone.
    EXPECT_EQ(header->size, sizeof(TestCert));
    // The tag is four characters with no terminator, so the length has to be given.
    EXPECT_EQ(std::string(header->tag, 4), "PEL1");
    delete cert;
}

TEST(HandleTest, OnlyLiveHandlesOfTheRightKindPass) {
    TestCert* cert = TestCert::Publish(std::make_unique<TestCert>());
    TestCades* cades = TestCades::Publish(std::make_unique<TestCades>());
    TestPades* pades = TestPades::Publish(std::make_unique<TestPades>());
    // If the sizes differed, the size word alone would separate the two kinds, and the checks of
    // mixed-up handles below would pass without testing the kind.
    static_assert(sizeof(TestCades) == sizeof(TestPades), "the two kinds share their header");
    // The handles are fetched while the objects live because they are used again after the
    // deletes, when the objects may no longer be asked.
    const void* certHandle = cert->HostHandle<void>();
    const void* cadesHandle = cades->HostHandle<void>();
    const void* padesHandle = pades->HostHandle<void>();

    EXPECT_EQ(TestCert::FromHandle(certHandle), cert);
    EXPECT_EQ(TestCades::FromHandle(cadesHandle), cades);
    EXPECT_EQ(TestPades::FromHandle(padesHandle), pades);
    // NULL gives NULL like every other refusal, so callers need a single check.
    EXPECT_EQ(TestCert::FromHandle(nullptr), nullptr);
    // Wrong kind, the shared header included.
    EXPECT_EQ(TestCert::FromHandle(cadesHandle), nullptr);
    EXPECT_EQ(TestPades::FromHandle(cadesHandle), nullptr);
    EXPECT_EQ(TestCades::FromHandle(padesHandle), nullptr);

    // The object's address is no handle; neither is a copy of a valid
    // header somewhere else.
    EXPECT_EQ(TestCert::FromHandle(cert), nullptr);
    unsigned char forged[sizeof(TestCert)];
    // The copy carries the right size and the right tag, so a check of the header alone would
    // accept it. What it lacks is a handle that Publish gave out.
    std::memcpy(forged, cert, sizeof(forged));
    EXPECT_EQ(TestCert::FromHandle(forged), nullptr);

    // A live handle whose size word was overwritten is refused.
    reinterpret_cast<HandleHeader*>(cades)->size += 1;
    EXPECT_EQ(TestCades::FromHandle(cadesHandle), nullptr);
    // The size word is put back so that the object is whole again when it is deleted below.
    reinterpret_cast<HandleHeader*>(cades)->size -= 1;

    // Freed handles are refused without being read (ASan watches the memory).
    delete cert;
    delete cades;
    EXPECT_EQ(TestCert::FromHandle(certHandle), nullptr);
    EXPECT_EQ(TestCades::FromHandle(cadesHandle), nullptr);
    // The PAdES object shares its header with the CAdES object just deleted and must still pass:
    // closing one handle withdraws that handle only.
    EXPECT_EQ(TestPades::FromHandle(padesHandle), pades);
    delete pades;
    EXPECT_EQ(TestPades::FromHandle(padesHandle), nullptr);
}

// A kind whose objects all land in one slot, as an allocator that hands a
// freed address out again at once places them.
struct RecycledCert : Handle<RecycledCert, 'P', 'E', 'L', '1'> {
    // A class's own operator new is used by every new expression for it, so the objects of this
    // test bypass the heap. Each call returns the same storage, so only one object may live at a
    // time. A type grown beyond 64 bytes throws bad_alloc instead of running past the slot.
    static void* operator new(size_t size) {
        // Static, so the storage outlives every object placed in it, and aligned for any ordinary
        // type.
        alignas(std::max_align_t) static unsigned char slot[64];
        return size <= sizeof(slot) ? slot : throw std::bad_alloc();
    }
    // Nothing is given back; the slot is simply used again by the next new. The destructor has
    // still run before this, and that is where the handle can be withdrawn.
    static void operator delete(void*) {}
    int value = 1;
};

// A handle owns its object from birth: only an object handed over as owned
// can be published, never one on the stack or inside another.
static_assert(!std::is_invocable<decltype(&TestCert::Publish), TestCert*>::value,
              "a raw pointer is no object to publish");

// A new object at the address of a closed one gets a new handle: the closed
// one stays refused for the life of the library.
TEST(HandleTest, ClosedHandleStaysClosedWhenTheAddressComesBack) {
    RecycledCert* first = RecycledCert::Publish(std::unique_ptr<RecycledCert>(new RecycledCert()));
    // Taken before the delete and kept as a bare value: it stands for a host that goes on using a
    // handle it has closed.
    const void* closed = first->HostHandle<void>();
    delete first;
    RecycledCert* second = RecycledCert::Publish(std::unique_ptr<RecycledCert>(new RecycledCert()));
    // Confirms that the address really came back. Were the two objects apart, the checks below
    // would pass even for handles that are nothing but addresses.
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    // The address is the same and the handle is not, so a handle cannot be worked out from the
    // address alone. A host holding the old one therefore never reaches the new object by
    // accident.
    EXPECT_NE(second->HostHandle<void>(), closed);
    EXPECT_EQ(RecycledCert::FromHandle(closed), nullptr);
    EXPECT_EQ(RecycledCert::FromHandle(second->HostHandle<void>()), second);
    delete second;
}

// The object is complete, with its header in place, but it never went through Publish, so its
// address is refused. Its destructor also runs here for an object that has no handle.
TEST(HandleTest, UnpublishedObjectIsNoHandle) {
    TestCert unpublished;
    EXPECT_EQ(TestCert::FromHandle(&unpublished), nullptr);
}

// --- result buffers ---------------------------------------------------------

TEST(ResultBufferTest, EmptyResultsAreNullAndOthersCopies) {
    char* narrow = reinterpret_cast<char*>(0x1);
    // An empty result is a success with a NULL buffer, not a buffer holding an empty text, so
    // hosts must expect NULL together with PEL_OK.
    ASSERT_EQ(PutNarrow("", 0, &narrow), PEL_OK);
    EXPECT_EQ(narrow, nullptr);
    ASSERT_EQ(PutNarrow("abc", 3, &narrow), PEL_OK);
    // The source is given with its length; comparing as a C string shows that the copy has a
    // terminator.
    EXPECT_STREQ(narrow, "abc");
    PelFreeBuffer(narrow);

    unsigned char* bytes = reinterpret_cast<unsigned char*>(0x1);
    size_t length = 99;
    // A null source is accepted as long as the length is 0, and both outputs are overwritten.
    ASSERT_EQ(PutBinary(nullptr, 0, &bytes, &length), PEL_OK);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    // The first byte is zero, so a copy that stopped at a terminator would lose everything. Only
    // the length tells the host where binary data ends.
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
    // 1, 2 and 3 bytes cover each form of padding. 40000 bytes need 53336 characters and a
    // terminator, which do not fit into their own 40000 places but do fit when 200000 are spare; 1
    // byte with 7 spare needs 5 of its 8 places.
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(100), size_t(40000)}) {
        for (size_t spare : {size_t(0), size_t(7), size_t(200000)}) {
            // The number only reserves room: the array holds nothing until Add is called, which is
            // why size 0 with spare room must still give an empty result.
            qorstd::QORArray<unsigned char> bytes(size + spare);
            for (size_t i = 0; i < size; ++i) bytes.Add(static_cast<unsigned char>(i * 31 + i / 7));
            char* want = reinterpret_cast<char*>(0x1);
            // The copying form goes first because the move below empties the array, and its text
            // is what the other form is measured against.
            ASSERT_EQ(PutBase64(bytes.GetData(), bytes.GetSize(), &want), PEL_OK);
            char* got = reinterpret_cast<char*>(0x1);
            ASSERT_EQ(PutBase64(std::move(bytes), &got), PEL_OK);
            // The array must have let go of its storage, since the buffer now belongs to the host
            // and would otherwise be released twice.
            EXPECT_TRUE(bytes.IsEmpty());
            // An empty result has no buffer, so there is no text to compare and nothing to
            // release.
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

// --- outputs ------------------------------------------------------------------
// Every export that hands out a handle or a buffer sets it on every return:
// NULL (and a length of 0) for an empty result and for any failure, never
// what the host's variable held before, which the host would take for a
// result.

struct Handed {
    // The status is kept beside the state of the output because both an empty success and a
    // failure must clear it, and the table below tells the two apart.
    PelStatus status;
    bool cleared;  // the output is NULL (and its length 0)
};

// A pointer that is neither NULL nor usable. It is only compared, never followed; an output left
// alone by a call still holds it and so cannot pass for a cleared one.
template <class T>
T* Poisoned() {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1234));
}

// Runs one call on a poisoned output. T is named by the row and Call is deduced from its lambda.
// It is meant for calls that give no result: one that did come back would only be reported as not
// cleared, not released.
template <class T, class Call>
Handed Out(Call&& call) {
    T* out = Poisoned<T>();
    const PelStatus status = call(&out);
    return {status, out == nullptr};
}

// The same for binary results, where the pointer and the length must both be cleared; a NULL with
// the old 77 beside it would lead the host to read from nowhere.
template <class T, class Call>
Handed OutWithLength(Call&& call) {
    T* out = Poisoned<T>();
    size_t length = 77;
    const PelStatus status = call(&out, &length);
    return {status, out == nullptr && length == 0};
}

// Real handles of several kinds are built first, so that each row can go wrong for the one reason
// in its name while its other arguments are valid. The assertions stop the test at once if that
// preparation fails, since the rows would then prove nothing.
TEST(OutputsTest, EmptyOrFailedResultsAreNullFromAPoisonedStart) {
    ASSERT_EQ(PelInitializeLibrary(nullptr, 0), PEL_OK);
    CERTSTORE__* store = apitest::OpenSignerStore();
    ASSERT_NE(store, nullptr);
    const std::string pem = apitest::ReadFile(apitest::Fixture("pki/signer-rsa.pem"));
    const std::string content64 = apitest::Base64Of("content of the signatures below");
    CERT__* cert = nullptr;
    ASSERT_EQ(PelGetCertificate(store, 0, &cert), PEL_OK);

    // A CMS and a CAdES-BES signature and a PAdES-BES document, none with a
    // time-stamp; a token with its authority's certificate and one without.
    char* text = nullptr;
    // One variable carries each signed text in turn: sign, open, release. The handles are used
    // long after their text is gone, so an opened signature must not depend on the text it came
    // from.
    ASSERT_EQ(PelSignCms(store, pem.c_str(), content64.c_str(), &text), PEL_OK);
    CMS__* cms = nullptr;
    ASSERT_EQ(PelOpenCms(text, &cms), PEL_OK);
    PelFreeBuffer(text);
    ASSERT_EQ(PelSignCades(PEL_CADES_PROFILE_BES, store, pem.c_str(), content64.c_str(), &text), PEL_OK);
    CADES__* cades = nullptr;
    ASSERT_EQ(PelOpenCades(text, &cades), PEL_OK);
    PelFreeBuffer(text);
    // The empty braces zero every option that is not set, which leaves this a plain signature with
    // only its profile chosen.
    PelPadesOptions bes = {};
    bes.signatureType = PEL_PADES_PROFILE_BES;
    const std::string pdf64 = apitest::Base64Of(apitest::ReadFile(apitest::Fixture("pdfs/one-page.pdf")));
    ASSERT_EQ(PelSignPades(&bes, store, pem.c_str(), pdf64.c_str(), &text), PEL_OK);
    PADES__* pades = nullptr;
    ASSERT_EQ(PelOpenPades(text, &pades), PEL_OK);
    PelFreeBuffer(text);
    TIMESTAMP__* tokens[2] = {nullptr, nullptr};
    const char* tokenFiles[2] = {"tsa/token-sha1.der", "tsa/token-nocert.der"};
    for (int i = 0; i < 2; ++i) {
        const std::string der = apitest::ReadFile(apitest::Fixture(tokenFiles[i]));
        ASSERT_EQ(PelLoadTimeStampDer(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &tokens[i]),
                  PEL_OK);
    }
    TIMESTAMP__* const noCert = tokens[1];
    const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    // The CMS and CAdES signatures and the document were each signed once above, so index 0 is
    // their only valid one and 99 lies well past it.
    const size_t past = 99;
    // A live handle of the wrong kind is a harder test than NULL or a random number, because it is
    // a handle the library did give out. The cast only changes the type; the test never follows
    // the pointer.
    CERT__* const wrongKind = reinterpret_cast<CERT__*>(cms);

    // kEmpty asks for PEL_OK and kFails for any other status, without fixing which. The line
    // between them differs by family: an index past the signatures is empty for the PAdES
    // certificate subject, but a failure for the CAdES and CMS certificates.
    enum Expect { kEmpty, kFails };
    const struct Case {
        const char* name;
        Expect expect;
        // Filled while the table is being built: every call runs once, in the order of the rows,
        // before the loop looks at any result. All handles used by the rows must therefore be open
        // by now.
        Handed got;
    } cases[] = {
        // Handles.
        {"PelLoadCertificateDer of no certificate", kFails,
         Out<CERT__>([&](CERT__** o) { return PelLoadCertificateDer(garbage, sizeof(garbage), o); })},
        {"PelLoadCertificatePem of no certificate", kFails,
         Out<CERT__>([&](CERT__** o) { return PelLoadCertificatePem("no PEM", o); })},
        {"PelOpenMemCertStore, wrong password", kFails, Out<CERTSTORE__>([&](CERTSTORE__** o) {
             // The store's data is a valid fixture and only the password is wrong, so the failure
             // comes from opening it and not from reading it. The file's text is a temporary that
             // lasts until the call returns.
             return PelOpenMemCertStore(apitest::ReadFile(apitest::Fixture("api/signer-rsa.p12.b64")).c_str(), L"wrong",
                                        o);
         })},
        {"PelOpenMemCertStorePem without text", kFails,
         Out<CERTSTORE__>([&](CERTSTORE__** o) { return PelOpenMemCertStorePem(nullptr, o); })},
        {"PelGetCertificate past the list", kFails,
         Out<CERT__>([&](CERT__** o) { return PelGetCertificate(store, past, o); })},
        {"PelGetCertificate of no store", kFails,
         Out<CERT__>([&](CERT__** o) { return PelGetCertificate(nullptr, 0, o); })},
        {"PelOpenPades of no PDF", kFails, Out<PADES__>([&](PADES__** o) { return PelOpenPades("QQ==", o); })},
        {"PelGetPadesSignatureTimeStamp without a time-stamp", kEmpty,
         Out<TIMESTAMP__>([&](TIMESTAMP__** o) { return PelGetPadesSignatureTimeStamp(pades, 0, o); })},
        {"PelGetPadesSignatureTimeStamp of a wrong handle", kFails, Out<TIMESTAMP__>([&](TIMESTAMP__** o) {
             return PelGetPadesSignatureTimeStamp(reinterpret_cast<PADES__*>(cms), 0, o);
         })},
        {"PelOpenCades of no SignedData", kFails,
         Out<CADES__>([&](CADES__** o) { return PelOpenCades(content64.c_str(), o); })},
        {"PelGetCadesSignatureTimeStamp without a time-stamp", kEmpty,
         Out<TIMESTAMP__>([&](TIMESTAMP__** o) { return PelGetCadesSignatureTimeStamp(cades, 0, 0, o); })},
        {"PelGetCadesSignatureTimeStamp past the signers", kFails,
         Out<TIMESTAMP__>([&](TIMESTAMP__** o) { return PelGetCadesSignatureTimeStamp(cades, past, 0, o); })},
        {"PelGetCadesSignatureCertificate past the signers", kFails,
         Out<CERT__>([&](CERT__** o) { return PelGetCadesSignatureCertificate(cades, past, o); })},
        {"PelOpenCms of no SignedData", kFails,
         Out<CMS__>([&](CMS__** o) { return PelOpenCms(content64.c_str(), o); })},
        {"PelGetCmsSignatureCertificate past the signers", kFails,
         Out<CERT__>([&](CERT__** o) { return PelGetCmsSignatureCertificate(cms, past, o); })},
        {"PelLoadTimeStampDer of no token", kFails,
         Out<TIMESTAMP__>([&](TIMESTAMP__** o) { return PelLoadTimeStampDer(garbage, sizeof(garbage), o); })},
        {"PelGetTimeStampCertificate of a token without one", kFails,
         Out<CERT__>([&](CERT__** o) { return PelGetTimeStampCertificate(noCert, o); })},
        {"PelGetTimeStampCertificate of a wrong handle", kFails,
         Out<CERT__>([&](CERT__** o) { return PelGetTimeStampCertificate(reinterpret_cast<TIMESTAMP__*>(cms), o); })},

        // Binary buffers.
        {"PelBase64Decode of no Base64", kFails,
         OutWithLength<unsigned char>([&](unsigned char** o, size_t* n) { return PelBase64Decode("@@@@", o, n); })},
        {"PelGetCertificateIssuer of a wrong handle", kFails,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetCertificateIssuer(wrongKind, o, n); })},
        {"PelGetCertificateSubject of a wrong handle", kFails,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetCertificateSubject(wrongKind, o, n); })},
        {"PelGetCertificateDer past the list", kFails, OutWithLength<unsigned char>([&](unsigned char** o, size_t* n) {
             return PelGetCertificateDer(store, past, o, n);
         })},
        {"PelGetPadesSignatureTimeStampDer without a time-stamp", kEmpty,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetPadesSignatureTimeStampDer(pades, 0, o, n); })},
        {"PelGetPadesSignatureCertificateSubject past the signatures", kEmpty,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetPadesSignatureCertificateSubject(pades, past, o, n); })},
        {"PelGetCadesSignatureTimeStampDer without a time-stamp", kEmpty,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetCadesSignatureTimeStampDer(cades, 0, 0, o, n); })},
        {"PelGetCadesSignatureCertificateDer past the signers", kFails,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetCadesSignatureCertificateDer(cades, past, o, n); })},
        {"PelGetCmsSignatureCertificateDer past the signers", kFails,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetCmsSignatureCertificateDer(cms, past, o, n); })},
        {"PelGetTimeStampCertificateDer of a token without one", kFails,
         OutWithLength<unsigned char>(
             [&](unsigned char** o, size_t* n) { return PelGetTimeStampCertificateDer(noCert, o, n); })},

        // Narrow texts.
        {"PelComputeHash with no digest", kFails,
         Out<char>([&](char** o) { return PelComputeHash(content64.c_str(), 99, o); })},
        {"PelGetCertificateHashAlgName of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetCertificateHashAlgName(wrongKind, o); })},
        {"PelGetCertificateSignatureAlgName of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetCertificateSignatureAlgName(wrongKind, o); })},
        {"PelGetCertificateSerialNumHex of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetCertificateSerialNumHex(wrongKind, o); })},
        {"PelGetCertificateSerialNumDec of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetCertificateSerialNumDec(wrongKind, o); })},
        {"PelGetCertificatePem past the list", kFails,
         Out<char>([&](char** o) { return PelGetCertificatePem(store, past, o); })},
        {"PelSignPades of no PDF", kFails,
         Out<char>([&](char** o) { return PelSignPades(&bes, store, pem.c_str(), "QQ==", o); })},
        {"PelTimeStampPades without an authority", kFails,
         Out<char>([&](char** o) { return PelTimeStampPades(pdf64.c_str(), o); })},
        {"PelSignCades with no store", kFails, Out<char>([&](char** o) {
             return PelSignCades(PEL_CADES_PROFILE_BES, nullptr, pem.c_str(), content64.c_str(), o);
         })},
        {"PelSignCadesDetached with no store", kFails, Out<char>([&](char** o) {
             return PelSignCadesDetached(PEL_CADES_PROFILE_BES, nullptr, pem.c_str(), content64.c_str(), o);
         })},
        {"PelCoSignCades of no SignedData", kFails, Out<char>([&](char** o) {
             // Store and key are the ones that signed successfully above; what is wrong is the
             // input, plain content where an existing signature is needed.
             return PelCoSignCades(PEL_CADES_PROFILE_BES, store, pem.c_str(), content64.c_str(), o);
         })},
        {"PelCoSignCadesDetached of no SignedData", kFails, Out<char>([&](char** o) {
             return PelCoSignCadesDetached(PEL_CADES_PROFILE_BES, store, pem.c_str(), content64.c_str(),
                                           content64.c_str(), o);
         })},
        {"PelUpgradeCades of no SignedData", kFails,
         Out<char>([&](char** o) { return PelUpgradeCades(PEL_CADES_PROFILE_T, content64.c_str(), o); })},
        {"PelUpgradeCadesDetached of no SignedData", kFails, Out<char>([&](char** o) {
             // The same text stands for the signature and for the detached content. It is valid
             // Base64 but no SignedData, so the upgrade has to fail on its input.
             return PelUpgradeCadesDetached(PEL_CADES_PROFILE_T, content64.c_str(), content64.c_str(), o);
         })},
        {"PelGetCadesSignatureCertificatePem past the signers", kFails,
         Out<char>([&](char** o) { return PelGetCadesSignatureCertificatePem(cades, past, o); })},
        {"PelSignCms with no store", kFails,
         Out<char>([&](char** o) { return PelSignCms(nullptr, pem.c_str(), content64.c_str(), o); })},
        {"PelSignCmsDetached with no store", kFails,
         Out<char>([&](char** o) { return PelSignCmsDetached(nullptr, pem.c_str(), content64.c_str(), o); })},
        {"PelCoSignCms of no SignedData", kFails,
         Out<char>([&](char** o) { return PelCoSignCms(store, pem.c_str(), content64.c_str(), o); })},
        {"PelCoSignCmsDetached of no SignedData", kFails, Out<char>([&](char** o) {
             return PelCoSignCmsDetached(store, pem.c_str(), content64.c_str(), content64.c_str(), o);
         })},
        {"PelGetCmsSignatureCertificatePem past the signers", kFails,
         Out<char>([&](char** o) { return PelGetCmsSignatureCertificatePem(cms, past, o); })},
        {"PelGetTimeStampGeneralizedTime of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetTimeStampGeneralizedTime(reinterpret_cast<TIMESTAMP__*>(cms), o); })},
        {"PelGetTimeStampPolicyOid of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetTimeStampPolicyOid(reinterpret_cast<TIMESTAMP__*>(cms), o); })},
        {"PelGetTimeStampNonceHex of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetTimeStampNonceHex(reinterpret_cast<TIMESTAMP__*>(cms), o); })},
        {"PelGetTimeStampSerialNumHex of a wrong handle", kFails,
         Out<char>([&](char** o) { return PelGetTimeStampSerialNumHex(reinterpret_cast<TIMESTAMP__*>(cms), o); })},
        {"PelGetTimeStampCertificatePem of a token without one", kFails,
         Out<char>([&](char** o) { return PelGetTimeStampCertificatePem(noCert, o); })},

        // Wide texts.
        {"PelGetErrorMessage of the C layer's own status", kFails,
         Out<wchar_t>([&](wchar_t** o) { return PelGetErrorMessage(PEL_E_INVALID_HANDLE, PEL_LANG_ENGLISH, o); })},
        {"PelGetCertificateIssuerStrX500 of a wrong handle", kFails,
         Out<wchar_t>([&](wchar_t** o) { return PelGetCertificateIssuerStrX500(wrongKind, o); })},
        {"PelGetCertificateSubjectStrX500 of a wrong handle", kFails,
         Out<wchar_t>([&](wchar_t** o) { return PelGetCertificateSubjectStrX500(wrongKind, o); })},
        {"PelGetCertificateIssuerName of no attribute", kEmpty,
         Out<wchar_t>([&](wchar_t** o) { return PelGetCertificateIssuerName(cert, 0, o); })},
        {"PelGetCertificateSubjectName of a wrong handle", kFails,
         Out<wchar_t>([&](wchar_t** o) { return PelGetCertificateSubjectName(wrongKind, PEL_NAME_COMMON_NAME, o); })},
    };
    for (const Case& c : cases) {
        // The status depends on the row, but the check on the output after it does not: empty or
        // failed, it must be cleared. These checks do not stop the loop, so one run names each row
        // that breaks the rule.
        if (c.expect == kEmpty)
            EXPECT_EQ(c.got.status, PEL_OK) << c.name << std::hex << " " << c.got.status;
        else
            EXPECT_NE(c.got.status, PEL_OK) << c.name;
        EXPECT_TRUE(c.got.cleared) << c.name << ": the output still holds what the host had there";
    }

    // The numbers a getter hands out are set on failure too.
    size_t count = 77;
    // The starting values are not zero, so the zeros checked below can only have been written by
    // the calls themselves.
    EXPECT_EQ(PelGetCountCertificates(nullptr, &count), PEL_E_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    int profile = 77;
    EXPECT_NE(PelGetCadesSignatureProfile(cades, past, &profile), PEL_OK);
    EXPECT_EQ(profile, 0);
    size_t index = 77;
    // 0 is also the index of a real certificate, the one fetched at the start of this test, so a
    // host must look at the status before it uses the index.
    EXPECT_EQ(PelFindCertificatePem(store, pem.c_str(), 99, 0, &index), PEL_E_NOT_FOUND);
    EXPECT_EQ(index, 0u);
    time_t when = 77;
    EXPECT_EQ(PelGetTimeStampTime(reinterpret_cast<TIMESTAMP__*>(cms), &when), PEL_E_INVALID_HANDLE);
    EXPECT_EQ(when, 0);

    // The CMS handle could be closed only now, since the wrong-kind rows and the time-stamp check
    // above borrow it. The stop of the library comes last, after every handle opened here has been
    // closed.
    for (TIMESTAMP__* token : tokens) PelFreeTimeStamp(token);
    PelCloseCms(cms);
    PelCloseCades(cades);
    PelClosePades(pades);
    PelFreeCertificate(cert);
    PelCloseCertStore(store);
    EXPECT_EQ(PelFinalizeLibrary(), PEL_OK);
}
