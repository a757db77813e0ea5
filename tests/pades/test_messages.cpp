/*
 * Checks the texts behind the library's numeric error codes and the exception type that carries
 * those codes. The table cases ask the shared message table for a code in a language, including
 * codes and languages it does not know. A small hand-built table then pins which row wins and what
 * the fallback gives. The exception tests read the texts through PadesException, copy and throw it
 * through its base type, and compare every listed code with a fixed number and English text. No
 * test depends on another having run first.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "qorpades2/PadesException.h"

using namespace QORPades2Lib;

namespace {

// The language is a plain int, not the enumeration, so that a case can hold values outside it,
// such as 7 or -1.
struct MessageCase {
    int code;
    int language;
    const wchar_t* text;
};
// GoogleTest finds this by argument-dependent lookup and names a failing case by it, for example
// 103/7; without it the raw bytes of the struct would be printed.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.code << "/" << c.language; }

class PadesMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PadesMessageTest, TextOfCodeInLanguage) {
    const MessageCase& c = GetParam();
    // Copying into a std::wstring makes the comparison below one of characters; two wchar_t
    // pointers would be compared by address.
    const std::wstring got =
        PadesResource::GetErrorMessages().GetString(c.code, static_cast<Language::LangID>(c.language)).c_str();
    EXPECT_EQ(got, c.text);
}

// Language 0 is Czech, 1 Slovak and 2 English; 7 has no texts of its own and reads as English. An
// unknown code still answers in the language asked for: 999 with 1 gives the Slovak text, 999 with
// 0 the Czech one.
INSTANTIATE_TEST_SUITE_P(
    Table, PadesMessageTest,
    ::testing::Values(MessageCase{kNoSignatureFound, 0, L"Nebyl nalezen žádný podpis."},
                      MessageCase{kNoSignatureFound, 1, L"Nebol nájdený žiadny podpis."},
                      MessageCase{kNoSignatureFound, 2, L"No signature found."},
                      MessageCase{kNoSignatureFound, 7, L"No signature found."},
                      // Outside the enumeration below zero: English, not a read before the row.
                      MessageCase{kNoSignatureFound, -1, L"No signature found."},
                      MessageCase{kNoSignatureFound, -2147483647 - 1, L"No signature found."},
                      MessageCase{999, 1, L"Neznáma chyba."}, MessageCase{999, 0, L"Neznámá chyba."},
                      MessageCase{-5, 2, L"Unknown error."}, MessageCase{kNoError, 2, L"No error occured."},
                      MessageCase{kBase64DecodingError, 0, L"Chyba dekódování Base 64."},
                      MessageCase{kDeinitializationFailed, 2, L"Deinitialiaztion failed."},
                      MessageCase{kNoMessagePresent, 1, L"Nebol nájdený podepsany dokument."},
                      MessageCase{kNotPossibleInCurrentState, 2,
                                  L"Operation can not be performed under the current state."},
                      // Codes between the rows have none of their own.
                      MessageCase{108, 2, L"Unknown error."}, MessageCase{125, 2, L"Unknown error."},
                      MessageCase{142, 2, L"Unknown error."}));

TEST(PadesResourceTest, LaterRowWithSameCodeReplacesEarlier) {
    // Static storage lets the rows outlive the table, whether or not it keeps pointers to them.
    static const QORPades2Lib::ResourceString rows[] = {{7, {L"a0", L"a1", L"a2"}}, {7, {L"b0", L"b1", L"b2"}}};
    static const wchar_t* const fallback[3] = {L"f0", L"f1", L"f2"};
    // The row count is passed by hand and must follow the array above.
    const PadesResource table(rows, 2, fallback);
    // Slovak is index 1, so the second row gives b1; a lookup that stopped at the first match
    // would give a1.
    EXPECT_STREQ(table.GetString(7, Language::Slovak).c_str(), L"b1");
    // No row has code 8, so the answer is the fallback at English's index 2.
    EXPECT_STREQ(table.GetString(8, Language::English).c_str(), L"f2");
}

TEST(PadesExceptionTest, DescriptionDetailAndLanguages) {
    const PadesException e(kNotEnoughSpaceForSignature, nullptr);
    EXPECT_EQ(e.GetErrorNumber(), kNotEnoughSpaceForSignature);
    // A null detail reads back as an empty string, not as a null pointer.
    EXPECT_STREQ(e.GetErrorMessage().c_str(), L"");
    // Without a language argument the description is in English.
    EXPECT_STREQ(e.GetErrorDescription().c_str(), L"Not enough space for signature allocated.");
    EXPECT_STREQ(e.GetErrorDescription(Language::Czech).c_str(),
                 L"Nebyl alokován dostatečně velký prostor pro podpis.");
    const std::wstring text = e.ToString().c_str();
    // Only fragments are searched for, so the layout around them is free to change; the number
    // must appear in decimal, here as ErrorNumber: 102.
    EXPECT_NE(text.find(L"PadesException"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"ErrorNumber: " + std::to_wstring(kNotEnoughSpaceForSignature)), std::wstring::npos) << text;
}

TEST(PadesExceptionTest, CloneAndReThrowKeepTypeCodeAndDetail) {
    const PadesException original(kSignatureAlreadyTimeStamped, L"doc == null");
    // Cloning through the base reference shows that the copy is made by the object's real type,
    // not by the type the caller knows.
    const qorstd::QORException& base = original;
    qorstd::QORException* clone = base.Clone();
    ASSERT_NE(dynamic_cast<PadesException*>(clone), nullptr);
    try {
        // ReThrow must throw the derived type: a base-class throw of *this would slice the object,
        // and the PadesException handler below would not match.
        clone->ReThrow();
        FAIL() << "ReThrow returned";
    } catch (const PadesException& e) {
        EXPECT_EQ(e.GetErrorNumber(), kSignatureAlreadyTimeStamped);
        EXPECT_STREQ(e.GetErrorMessage().c_str(), L"doc == null");
    }
    // The caller owns the clone, and deleting it through the base pointer relies on a virtual
    // destructor.
    delete clone;
    try {
        PadesException::Throw(kOperationNotSupported, nullptr);
    } catch (const qorstd::QORException& e) {
        // A handler that knows only the base type still gets the code and its description.
        EXPECT_EQ(e.GetErrorNumber(), kOperationNotSupported);
        EXPECT_STREQ(e.GetErrorDescription().c_str(), L"Operation not supported.");
    }
}

// Hosts keep status codes built from these numbers, so a name never moves
// to another number or text. The only place the tests write the numbers.
TEST(PadesExceptionTest, PublishedNumbersKeepTheirNamesAndTexts) {
    const struct {
        // Holds the enumerator's current value, while number is the literal it must equal; a code
        // moved from 101 to 108 would fail on that row.
        int name;
        int number;
        const wchar_t* english;
    } published[] = {
        {kNoError, 0, L"No error occured."},
        {kInvalidParameter, 100, L"Invalid parameter value."},
        {kSignError, 101, L"Sign error."},
        {kNotEnoughSpaceForSignature, 102, L"Not enough space for signature allocated."},
        {kNoSignatureFound, 103, L"No signature found."},
        {kSignatureTypeNotSupported, 104, L"Signature type not supported."},
        {kNotImplemented, 105, L"Not implemented yet."},
        {kSignatureAlreadyTimeStamped, 106, L"Signature already contains timestamp."},
        {kInvalidSignature, 107, L"Invalid signature."},
        {kFailedToLoadFile, 122, L"Failed to load requested file."},
        {kBase64EncodingError, 123, L"Base64 encoding error."},
        {kBase64DecodingError, 124, L"Base64 decoding error."},
        {kSignatureNotVerified, 126, L"Signature was not successfully verified"},
        {kWholeRevisionNotCovered, 128, L"Signature doesn't cover whole revision"},
        {kWholeDocumentNotCovered, 129, L"Signature doesn't cover whole document"},
        {kInitializationFailed, 130, L"Initialization failed."},
        {kDeinitializationFailed, 131, L"Deinitialiaztion failed."},
        {kNoMessagePresent, 132, L"No message is present."},
        {kNoSignatureDictionary, 133, L"No SignatureDictionary item is present."},
        {kIncorrectSubFilter, 134, L"Item SubFilter contains incorrect value."},
        {kNoSignedCades, 135, L"No SignedCades structure is present."},
        {kNoSignatureInfo, 136, L"No SignatureInfo item is present."},
        {kUnableToCreateValidationProcess, 137, L"Unable to create validation process."},
        {kUnsupportedValidationProcess, 138, L"Unsupported validation process."},
        {kPoeNotFound, 139, L"POE value was not found for the specified object."},
        {kOperationNotSupported, 140, L"Operation not supported."},
        {kNotPossibleInCurrentState, 141, L"Operation can not be performed under the current state."},
    };
    for (const auto& row : published) {
        // Adds the number to each failure message, since the assertions below are shared by all
        // rows; being non-fatal, they let the remaining rows be checked too.
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.name, row.number);
        EXPECT_STREQ(PadesException(row.name, nullptr).GetErrorDescription().c_str(), row.english);
    }
}

}  // namespace
