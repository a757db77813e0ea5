/*
 * Checks what callers and hosts see when the PDF core fails: error numbers, exception texts and
 * clones, and the lines that reach the host's log, then locale conversions and file loading. The
 * logging tests share a fixture whose host object collects each line as level letter, channel and
 * text joined by bars, and whose answer about enabled levels can be changed in mid-test. An
 * exception raised in one of them therefore shows up both in a catch block and in that list. The
 * text tests depend on the process locale, which one of them switches and sets back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "PdfCoreTestSupport.h"
#include "StringUtils.h"
#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFCoreException.h"

using namespace QORPDFCoreLib;

using PdfCoreLogTest = pdftest::HostLogTest;

// The published numbers: the C interface hands them to hosts inside status
// codes that hosts store, so a name keeps its number for good. The only place
// the numbers are written out.
TEST(PdfCoreErrors, PublishedNumbers) {
    // Numbers 9, 12, 16 to 18, 20 and 21 have no row, so nothing here notices if a name takes one
    // of them. A new name is covered only once it gets a row.
    const struct {
        e_errCodes name;
        int number;
    } numbers[] = {
        {ERR_UNSUPPORTED_FORMAT, 1},
        {ERR_MALFORMED_DOCUMENT, 2},
        {ERR_INVALID_ARGUMENT, 3},
        {ERR_DOCUMENT_ALREADY_OPEN, 4},
        {ERR_FILE_OPEN, 5},
        {ERR_GENERAL, 6},
        {ERR_NO_DOCUMENT, 7},
        {ERR_SIGNATURE_ALREADY_SET, 8},
        {ERR_SIGNATURE_PREPARATION, 10},
        {ERR_PAGE_NOT_FOUND, 11},
        {ERR_SIGNATURE_TOO_LARGE, 13},
        {ERR_NOTHING_TO_WRITE, 14},
        {ERR_PASSWORD_REQUIRED, 15},
        {ERR_APPEARANCE_SETTING, 19},
        {ERR_DIGEST_FAILED, 22},
        {ERR_UNKNOWN_DIGEST, 23},
        {ERR_CIPHER_FAILED, 24},
    };
    for (const auto& n : numbers) EXPECT_EQ(static_cast<int>(n.name), n.number);
}

TEST_F(PdfCoreLogTest, PDFExceptionTextNumberAndInnerChain) {
    // Only the inner exception is given a number. The 2 travels outward through the pointer, so
    // both halves of the expected text show errCode=2.
    PDFException inner(QORStringW(L"bad xref"), ERR_MALFORMED_DOCUMENT, QORString("XRefTable"), QORString("Load"));
    PDFException outer(QORStringW(L"open failed"), QORString("PDFDoc"), QORString("Open"), &inner);
    EXPECT_EQ(outer.GetErrorNumber(), ERR_MALFORMED_DOCUMENT);  // taken from the inner exception
    EXPECT_EQ(outer.ToString(),
              L"PDFException (text=open failed, errCode=2, sourceClass=PDFDoc, sourceMethod=Open), innerException= "
              L"PDFException (text=bad xref, errCode=2, sourceClass=XRefTable, sourceMethod=Load)");
    // With neither a number nor an inner exception to take one from, the general error is used.
    PDFException alone(QORStringW(L"x"), QORString("A"), QORString("B"));
    EXPECT_EQ(alone.GetErrorNumber(), ERR_GENERAL);
    // Made exceptions log themselves at information level on their own channel.
    EXPECT_TRUE(Logged(L"I|QORPDFCore.PDFException|" + std::wstring(alone.ToString().c_str())));
    PDFException copy(outer);
    // A copy has to carry the whole chain. The text comparison below would also fail without it,
    // as ToString appends the inner exception.
    ASSERT_NE(copy.GetInnerException(), nullptr);
    EXPECT_EQ(copy.ToString(), outer.ToString());
    EXPECT_EQ(copy.GetErrorDescription(), L"No error description available");
}

// Clone keeps number and message but drops the per-class type, so code that stores an exception
// and rethrows it later has to catch PDFCoreException.
TEST_F(PdfCoreLogTest, PerClassExceptionsCloneAsPlainCoreExceptions) {
    PDFObjException e(L"not editable");
    EXPECT_EQ(e.GetErrorNumber(), ERR_GENERAL);
    EXPECT_EQ(e.ToString(),
              L"QORPDFCoreLib::PDFObjException (ErrorNumber: 6, ErrorMessage: not editable, ErrorDescription: No error "
              L"description available)");
    std::unique_ptr<qorstd::QORException> kept(e.Clone());
    // typeid gives the dynamic type when applied to a reference to a polymorphic object. The named
    // reference keeps the unique_ptr's operator call out of the typeid operand.
    const qorstd::QORException& keptRef = *kept;
    EXPECT_EQ(typeid(keptRef), typeid(PDFCoreException));
    EXPECT_EQ(kept->GetErrorMessage(), L"not editable");
    bool caughtAsObj = false, caughtAsCore = false;
    // Handlers are tried in the order written, so the per-class one stands first. Behind a handler
    // for its base class it could not be reached, and the check would prove nothing.
    try {
        kept->ReThrow();
    } catch (const PDFObjException&) {
        caughtAsObj = true;
    } catch (const PDFCoreException&) {
        caughtAsCore = true;
    }
    EXPECT_FALSE(caughtAsObj);
    EXPECT_TRUE(caughtAsCore);
}

// Guard lets a PDFException out with its number and turns the rest into a PDFCoreException with
// the general number and a fixed message. The second case shows the loss: ERR_MALFORMED_DOCUMENT
// goes in, ERR_GENERAL comes out, and the original text is found only in the log.
TEST_F(PdfCoreLogTest, GuardKeepsPDFExceptionNumbersOnlyAndLogsMangledTypes) {
    Logger log(L"QORPDFCore.PDFDoc");
    struct Case {
        std::function<void()> raise;
        int expected;
        bool pdfException;
    } cases[] = {
        {[] { throw PDFException(QORStringW(L"m"), ERR_MALFORMED_DOCUMENT, QORString("C"), QORString("M")); },
         ERR_MALFORMED_DOCUMENT, true},
        {[] { throw PDFCoreException(ERR_MALFORMED_DOCUMENT, L"core"); }, ERR_GENERAL, false},
        {[] { throw PDFObjException(L"per class"); }, ERR_GENERAL, false},
        {[] { throw std::bad_alloc(); }, ERR_GENERAL, false},
        {[] { throw 42; }, ERR_GENERAL, false},
    };
    for (const Case& c : cases) {
        try {
            PDFErrorHandling::Guard(log, [&] { c.raise(); });
            // Reached only if Guard swallowed the exception.
            ADD_FAILURE() << "no exception";
        } catch (const PDFException& e) {
            EXPECT_TRUE(c.pdfException);
            EXPECT_EQ(e.GetErrorNumber(), c.expected);
        } catch (const PDFCoreException& e) {
            EXPECT_FALSE(c.pdfException);
            EXPECT_EQ(e.GetErrorNumber(), c.expected);
            EXPECT_EQ(e.GetErrorMessage(), L"PDFCore error");
        }
    }
    // St9bad_alloc is the mangled name under the Itanium C++ ABI, which GCC and Clang use, so this
    // expectation holds for those compilers only.
    EXPECT_TRUE(
        Logged(L"E|QORPDFCore.PDFDoc|Exception occured. Exception type=St9bad_alloc, exception text=std::bad_alloc"));
    // The thrown int carries no text to report, hence the fixed wording.
    EXPECT_TRUE(Logged(L"E|QORPDFCore.PDFDoc|Error 6 | Additional information: Unknown exception occured"));
    // The library's own exceptions are named with their text.
    EXPECT_TRUE(
        Logged(L"E|QORPDFCore.PDFDoc|Error 6 | Additional information: Unexpected exception: per class "
               L"(QORPDFCoreLib::PDFObjException)"));
    EXPECT_TRUE(
        Logged(L"E|QORPDFCore.PDFDoc|Error 6 | Additional information: Unexpected exception: core "
               L"(QORPDFCoreLib::PDFCoreException)"));
    // On success the callable's result is handed through unchanged.
    EXPECT_EQ(PDFErrorHandling::Guard(log, [] { return 7; }), 7);
}

TEST_F(PdfCoreLogTest, LoggerLevelsAndFormatting) {
    Logger log(L"QORPDFCore.Test");
    log.Log(Logger::LOG_INFO, "narrow");
    // 0 and 6 lie just outside the accepted levels. That neither line reaches the host shows in
    // the count of four below.
    log.Log(static_cast<Logger::logLevel>(0), L"dropped");
    log.Log(static_cast<Logger::logLevel>(6), L"dropped");
    // The cast picks the wide overload, as a bare nullptr would fit the narrow one too. A null
    // format gives false and writes nothing.
    EXPECT_FALSE(log.Logf(Logger::LOG_DEBUG, static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(log.Logf(Logger::LOG_WARN, L"%d-%ls", 5, L"x"));
    // Longer than one line may be: 9000 characters come out cut to 8191, wide and narrow alike,
    // and are not refused.
    std::wstring big(9000, L'z');
    log.Logf(Logger::LOG_DEBUG, L"%ls", big.c_str());
    std::string bigNarrow(9000, 'n');
    log.Logf(Logger::LOG_DEBUG, "%s", bigNarrow.c_str());
    ASSERT_EQ(host.lines.size(), 4u);
    EXPECT_EQ(host.lines[0], L"I|QORPDFCore.Test|narrow");
    EXPECT_EQ(host.lines[1], L"W|QORPDFCore.Test|5-x");
    EXPECT_EQ(host.lines[2], L"D|QORPDFCore.Test|" + std::wstring(8191, L'z'));
    EXPECT_EQ(host.lines[3], L"D|QORPDFCore.Test|" + std::wstring(8191, L'n'));

    host.levelAnswer = 2;  // anything but exactly 1 is "off" for the PDF core
    EXPECT_FALSE(log.IsErrorEnabled());
    log.Error(L"dropped");
    // A line that is not written is not formatted: its arguments are never
    // read (reading this one would crash).
    const char* unreadable = reinterpret_cast<const char*>(1);
    // True does not mean that a line was written: a disabled level also gives true.
    EXPECT_TRUE(log.Logf(Logger::LOG_ERROR, "%s", unreadable));
    EXPECT_TRUE(log.Logf(Logger::LOG_ERROR, L"%s", unreadable));
    EXPECT_EQ(host.lines.size(), 4u);
}

TEST(PdfCoreTextTest, LocaleConversions) {
    // The default C locale knows ASCII only.
    EXPECT_EQ(StringUtils::MultiByte2WideChar(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(StringUtils::MultiByte2WideChar("plain"), L"plain");
    // These two bytes are UTF-8 for U+00E9. What the locale cannot convert gives an empty string,
    // not an error.
    EXPECT_EQ(StringUtils::MultiByte2WideChar("\xC3\xA9"), L"");
    EXPECT_TRUE(StringUtils::WString2String(QORStringW(L"\u00e9")).empty());
    // This conversion ignores the locale, so it works while the C locale is still set.
    EXPECT_EQ(StringUtils::WString2Utf8(QORStringW(L"\u00e9")), "\xC3\xA9");
    // C.UTF-8 is always there on Debian: its absence is a fault of the machine.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr) << "the C.UTF-8 locale is missing";
    EXPECT_EQ(StringUtils::WString2String(QORStringW(L"\u00e9")), "\xC3\xA9");
    EXPECT_EQ(StringUtils::MultiByte2WideChar("\xC3\xA9"), L"\u00e9");
    // The locale belongs to the whole process, so later tests would otherwise see UTF-8.
    std::setlocale(LC_ALL, "C");
}

TEST(PdfCoreTextTest, LoadFromFile) {
    const std::string dir = ::testing::TempDir();
    // A hex escape takes every hex digit that follows it; the dot ends this one.
    const std::string nonAscii = dir + "load-\xC3\xA9.bin";
    std::string content(70000, 'q');  // more than one read block
    // A zero byte inside shows that the length does not come from a string terminator.
    content[123] = '\0';
    FILE* f = std::fopen(nonAscii.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    const std::string empty = dir + "load-empty.bin";
    std::fclose(std::fopen(empty.c_str(), "wb"));

    // The path comes in as wide text and is opened as UTF-8 whatever the locale.
    std::wstring wide(dir.begin(), dir.end());
    // Widening the directory character by character is right only while the temporary path is
    // ASCII.
    qorstd::QORArray<unsigned char> bytes = FileUtils::LoadFromFile(QORStringW((wide + L"load-\u00e9.bin").c_str()));
    ASSERT_EQ(bytes.GetSize(), content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), content);
    // An empty file is a success with no bytes; only the missing one below throws.
    EXPECT_EQ(FileUtils::LoadFromFile(QORStringW((wide + L"load-empty.bin").c_str())).GetSize(), 0u);
    try {
        FileUtils::LoadFromFile(QORStringW((wide + L"does-not-exist").c_str()));
        ADD_FAILURE();
    } catch (const PDFException& e) {
        // The number is the general one, not ERR_FILE_OPEN.
        EXPECT_EQ(e.GetErrorNumber(), ERR_GENERAL);
        EXPECT_EQ(e.GetErrorMessage(), L"Error occured in loading file.");
    }
    std::remove(nonAscii.c_str());
    std::remove(empty.c_str());
}
