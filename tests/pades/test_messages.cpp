#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "qorpades2/PadesException.h"

using QORPades2Lib::Language;
using QORPades2Lib::PadesException;
using QORPades2Lib::PadesResource;

namespace {

struct MessageCase {
    int code;
    int language;
    const wchar_t* text;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.code << "/" << c.language; }

class PadesMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PadesMessageTest, TextOfCodeInLanguage) {
    const MessageCase& c = GetParam();
    const std::wstring got =
        PadesResource::GetErrorMessages().GetString(c.code, static_cast<Language::LangID>(c.language)).c_str();
    EXPECT_EQ(got, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PadesMessageTest,
    ::testing::Values(MessageCase{103, 0, L"Nebyl nalezen žádný podpis."},
                      MessageCase{103, 1, L"Nebol nájdený žiadny podpis."}, MessageCase{103, 2, L"No signature found."},
                      MessageCase{103, 7, L"No signature found."},
                      // Outside the enumeration below zero: English, not a read before the row.
                      MessageCase{103, -1, L"No signature found."},
                      MessageCase{103, -2147483647 - 1, L"No signature found."}, MessageCase{999, 1, L"Neznáma chyba."},
                      MessageCase{999, 0, L"Neznámá chyba."}, MessageCase{-5, 2, L"Unknown error."},
                      MessageCase{0, 2, L"No error occured."}, MessageCase{124, 0, L"Chyba dekódování Base 64."},
                      MessageCase{131, 2, L"Deinitialiaztion failed."},
                      MessageCase{132, 1, L"Nebol nájdený podepsany dokument."},
                      MessageCase{141, 2, L"Operation can not be performed under the current state."},
                      // Codes between the rows have none of their own.
                      MessageCase{108, 2, L"Unknown error."}, MessageCase{125, 2, L"Unknown error."},
                      MessageCase{142, 2, L"Unknown error."}));

TEST(PadesResourceTest, LaterRowWithSameCodeReplacesEarlier) {
    static const QORPades2Lib::ResourceString rows[] = {{7, {L"a0", L"a1", L"a2"}}, {7, {L"b0", L"b1", L"b2"}}};
    static const wchar_t* const fallback[3] = {L"f0", L"f1", L"f2"};
    const PadesResource table(rows, 2, fallback);
    EXPECT_STREQ(table.GetString(7, Language::Slovak).c_str(), L"b1");
    EXPECT_STREQ(table.GetString(8, Language::English).c_str(), L"f2");
}

TEST(PadesExceptionTest, DescriptionDetailAndLanguages) {
    const PadesException e(102, nullptr);
    EXPECT_EQ(e.GetErrorNumber(), 102);
    EXPECT_STREQ(e.GetErrorMessage().c_str(), L"");
    EXPECT_STREQ(e.GetErrorDescription().c_str(), L"Not enough space for signature allocated.");
    EXPECT_STREQ(e.GetErrorDescription(Language::Czech).c_str(),
                 L"Nebyl alokován dostatečně velký prostor pro podpis.");
    const std::wstring text = e.ToString().c_str();
    EXPECT_NE(text.find(L"PadesException"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"ErrorNumber: 102"), std::wstring::npos) << text;
}

TEST(PadesExceptionTest, CloneAndReThrowKeepTypeCodeAndDetail) {
    const PadesException original(106, L"doc == null");
    const qorstd::QORException& base = original;
    qorstd::QORException* clone = base.Clone();
    ASSERT_NE(dynamic_cast<PadesException*>(clone), nullptr);
    try {
        clone->ReThrow();
        FAIL() << "ReThrow returned";
    } catch (const PadesException& e) {
        EXPECT_EQ(e.GetErrorNumber(), 106);
        EXPECT_STREQ(e.GetErrorMessage().c_str(), L"doc == null");
    }
    delete clone;
    try {
        PadesException::Throw(140, nullptr);
    } catch (const qorstd::QORException& e) {
        EXPECT_EQ(e.GetErrorNumber(), 140);
        EXPECT_STREQ(e.GetErrorDescription().c_str(), L"Operation not supported.");
    }
}

}  // namespace
