// Text and file helpers, the settings file and the PIN texts of the C layer.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "IniFile.h"
#include "ResourceString.h"
#include "TextUtils.h"

using namespace Pelmora;

namespace {

// One row of the table: TrimLeft, TrimRight and Trim each get the text in `in` with the characters
// of `set`, and must leave `left`, `right` and `both`. A null `set` is allowed and strips nothing.
struct TrimCase {
    const char* in;
    const char* set;
    const char* left;
    const char* right;
    const char* both;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TrimCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesRunsAtTheEnds) {
    const TrimCase& c = GetParam();
    // The three functions change their argument in place, so each needs its own copy of the input.
    std::string l = c.in, r = c.in, b = c.in;
    TrimLeft(l, c.set);
    TrimRight(r, c.set);
    Trim(b, c.set);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(b, c.both);
}

// In the last row the set "x" turns "xyx" into "yx", "xy" and "y": a run stops at the first
// character outside the set. The second row is stripped to nothing from either end.
INSTANTIATE_TEST_SUITE_P(Table, TrimTest,
                         ::testing::Values(TrimCase{" \ta b\t ", " \t", "a b\t ", " \ta b", "a b"},
                                           TrimCase{" \t ", " \t", "", "", ""}, TrimCase{"", " ", "", "", ""},
                                           TrimCase{"  x  ", nullptr, "  x  ", "  x  ", "  x  "},
                                           TrimCase{"xyx", "x", "yx", "xy", "y"}));

TEST(TextUtilsTest, UpperCase) { EXPECT_EQ(ToUpper("sk-En 1"), "SK-EN 1"); }

TEST(TextUtilsTest, ConversionsAreAllOrNothing) {
    EXPECT_EQ(MultiByteToWideChar("Žluťoučký kůň", 0, "UTF-8"), L"Žluťoučký kůň");
    // The byte 0xFF cannot occur in UTF-8, and the three good letters before it are dropped too:
    // the result is empty, not L"abc". An unknown codeset and a null text give the same empty
    // result.
    EXPECT_EQ(MultiByteToWideChar(std::string("abc\xff"), "UTF-8"), L"");
    EXPECT_EQ(MultiByteToWideChar("abc", 0, "NO-SUCH-CODESET"), L"");
    EXPECT_EQ(MultiByteToWideChar(nullptr, 0, "UTF-8"), L"");
    // A length reads that many bytes of a longer text.
    EXPECT_EQ(MultiByteToWideChar("abcdef", 3, "UTF-8"), L"abc");
    // In ISO-8859-2 the byte 0xE8 is č. As UTF-8 it would open a three-byte sequence that 0x69
    // cannot continue, so this passes only if the codeset argument is used.
    EXPECT_EQ(MultiByteToWideChar("\xe8\x69", 0, "ISO-8859-2"), L"či");

    EXPECT_EQ(WideCharToString(L"Žluťoučký kůň", false), "Žluťoučký kůň");
    EXPECT_EQ(WideCharToString(L"plain", true), "plain");
    // With true as the second argument the text must be pure ASCII, and one ů empties the whole
    // result. With false the same kind of letter comes out as UTF-8.
    EXPECT_EQ(WideCharToString(L"almost ascii ů", true), "");
    EXPECT_EQ(WideCharToString(L"x", "NO-SUCH-CODESET"), "");
    EXPECT_EQ(WideCharToString(static_cast<const wchar_t*>(nullptr), false), "");
    // 0x110000 is one past the last Unicode code point, 0x10FFFF, so it has no encoding.
    const std::wstring invalid(1, static_cast<wchar_t>(0x110000));
    EXPECT_EQ(WideCharToString(invalid.c_str(), false), "");
}

TEST(TextUtilsTest, FileExistsCountsUnreadableFilesAsPresent) {
    char dir[] = "/tmp/pelmora-files-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/font.ttf";
    std::ofstream(file) << "x";
    EXPECT_EQ(FileExists(file.c_str()), 1);
    EXPECT_EQ(FileExists(dir), 1);
    // Mode 0 takes the owner's read permission away, yet the file must still count as present.
    chmod(file.c_str(), 0);
    EXPECT_EQ(FileExists(file.c_str()), 1);
    EXPECT_EQ(FileExists((std::string(dir) + "/missing").c_str()), 0);
    // A path that runs through a regular file fails with a different system error from a missing
    // name, but also has to give 0.
    EXPECT_EQ(FileExists((file + "/below-a-file").c_str()), 0);
    EXPECT_EQ(FileExists(""), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
    // The file goes first because rmdir removes an empty directory only.
    std::remove(file.c_str());
    rmdir(dir);
}

TEST(TextUtilsTest, HomeFromTheEnvironmentElseThePasswordDatabase) {
    const char* saved = getenv("HOME");
    // The value is copied because setenv and unsetenv may invalidate the pointer from getenv.
    // Afterwards `saved` is compared with null but not read through.
    const std::string keep = saved != nullptr ? saved : "";
    setenv("HOME", "/home/somebody", 1);
    EXPECT_STREQ(GetUserHomePath(), "/home/somebody");
    unsetenv("HOME");
    const struct passwd* entry = getpwuid(getuid());
    // A user id may have no entry in the password database, and then there is no home directory to
    // compare with.
    if (entry != nullptr) {
        EXPECT_STREQ(GetUserHomePath(), entry->pw_dir);
    }
    if (saved != nullptr) setenv("HOME", keep.c_str(), 1);
}

// --- settings file ------------------------------------------------------------

const char kSettings[] =
    "orphan=before any section\n"
    "  [Signing]  \n"
    "Key = padded value \r\n"
    "=no name\n"
    "no equals sign\n"
    "\n"
    "[signing]\n"
    "KEY=last wins\n"
    "Other=1\n"
    "[Alpha]\n"
    "z=2\n"
    "a=1\n";

// "[Signing]" and "[signing]" merge into one section under the first spelling, and "KEY" replaces
// the value of "Key" while the first name stays. The orphan line, the line without a name and the
// one without an equals sign add nothing, which leaves two sections and two keys in Signing.
TEST(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCase) {
    IniFile ini;
    std::istringstream in(kSettings);
    in >> ini;
    ASSERT_EQ(ini.GetSections().size(), 2u);
    const IniFile::IniSection* signing = ini.GetSection("SIGNING");
    ASSERT_NE(signing, nullptr);
    EXPECT_EQ(signing->GetSectionName(), "Signing");
    EXPECT_EQ(signing->GetKeys().size(), 2u);
    const IniFile::IniSection::IniKey* key = signing->GetKey("key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetKeyName(), "Key");
    EXPECT_EQ(key->GetValue(), "last wins");
    EXPECT_EQ(ini.GetKeyValue("Alpha", "Z"), "2");
    EXPECT_EQ(ini.GetKeyValue("Alpha", "missing"), "");
    EXPECT_EQ(ini.GetKeyValue("missing", "a"), "");
}

TEST(IniFileTest, ValueKeepsItsBlanksAndSectionLineItsTrailingOnes) {
    IniFile ini;
    std::istringstream in("[ S ]   \nname = v \n");
    ini.Load(in, false);
    EXPECT_EQ(ini.GetSection("S")->GetSectionName(), "S");
    // The blank before the equals sign is cut from the name, while both blanks around "v" belong
    // to the value.
    EXPECT_EQ(ini.GetKeyValue("S", "name"), " v ");
}

TEST(IniFileTest, SavesInCaseInsensitiveOrder) {
    IniFile ini;
    std::istringstream in(kSettings);
    in >> ini;
    std::ostringstream out;
    out << ini;
    EXPECT_EQ(out.str(), "[Alpha]\na=1\nz=2\n[Signing]\nKey=last wins\nOther=1\n");
}

TEST(IniFileTest, LoadReplacesAndMergeAdds) {
    IniFile ini;
    ini.SetKeyValue("Old", "k", "v");
    std::istringstream first("[New]\nk=1\n");
    // IniMerge makes the same operator add to the contents of `ini`; the plain extraction below
    // discards them first.
    first >> IniFile::IniMerge(ini);
    EXPECT_NE(ini.GetSection("Old"), nullptr);
    EXPECT_EQ(ini.GetKeyValue("new", "K"), "1");
    std::istringstream second("[Third]\n");
    second >> ini;
    EXPECT_EQ(ini.GetSection("Old"), nullptr);
    // "[Third]" has no keys but still counts as a section.
    EXPECT_EQ(ini.GetSections().size(), 1u);
}

TEST(IniFileTest, RenamesRefuseTakenNames) {
    IniFile ini;
    ini.SetKeyValue("A", "one", "1");
    ini.SetKeyValue("A", "two", "2");
    ini.SetKeyValue("B", "x", "y");
    // "b" is taken because "B" exists and names compare without regard to case; "TWO" below
    // collides with "two" in the same way.
    EXPECT_FALSE(ini.RenameSection("A", "b"));
    EXPECT_FALSE(ini.RenameSection("missing", "C"));
    EXPECT_TRUE(ini.RenameSection("A", "C"));
    EXPECT_EQ(ini.GetSection("A"), nullptr);
    EXPECT_EQ(ini.GetKeyValue("c", "one"), "1");
    EXPECT_FALSE(ini.RenameKey("C", "one", "TWO"));
    EXPECT_FALSE(ini.RenameKey("C", "missing", "three"));
    EXPECT_TRUE(ini.RenameKey("C", "one", "first"));
    EXPECT_EQ(ini.GetKeyValue("C", "first"), "1");
    EXPECT_EQ(ini.GetKeyValue("C", "one"), "");
    // The renamed key still sorts by its new name.
    std::ostringstream out;
    ini.Save(out);
    EXPECT_EQ(out.str(), "[B]\nx=y\n[C]\nfirst=1\ntwo=2\n");
    ini.GetSection("C")->RemoveKey("FIRST");
    ini.RemoveSection("b");
    std::ostringstream after;
    ini.Save(after);
    EXPECT_EQ(after.str(), "[C]\ntwo=2\n");
}

TEST(IniFileTest, FilesRoundTripAndMissingOnesFail) {
    char dir[] = "/tmp/pelmora-ini-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/settings.ini";
    IniFile ini;
    EXPECT_FALSE(ini.Load(path, false));
    ini.SetKeyValue("Tsa", "Url", "http://127.0.0.1:1/");
    ASSERT_TRUE(ini.Save(path));
    IniFile again;
    ASSERT_TRUE(again.Load(path, false));
    EXPECT_EQ(again.GetKeyValue("tsa", "url"), "http://127.0.0.1:1/");
    // Save does not create missing directories; it reports failure.
    EXPECT_FALSE(ini.Save(std::string(dir) + "/no/such/dir.ini"));
    std::remove(path.c_str());
    rmdir(dir);
}

// --- PIN texts ------------------------------------------------------------------

TEST(ResourceStringTest, LanguagesAndTexts) {
    // The instance is shared, so the language set here carries over to the later checks and their
    // order matters. The first check needs a process in which the language is still EN.
    ResourceString& r = ResourceString::GetInstance();
    EXPECT_EQ(r.GetLanguageStr(), "EN");
    EXPECT_TRUE(r.SetLanguageStr("sk"));
    EXPECT_EQ(r.GetLanguageStr(), "SK");
    EXPECT_EQ(r.GetString(0), "Zadaný špatný PIN. Prajete si skúsiť zadať PIN znovu?");
    EXPECT_EQ(r.GetStringW(1), L"PIN bol zablokovaný. PIN lze odblokovat prostredníctvom aplikácie Tokmira Manager.");
    EXPECT_FALSE(r.SetLanguageStr("DE"));
    EXPECT_FALSE(r.SetLanguage(3));
    // Both refused changes must leave the earlier choice in place.
    EXPECT_EQ(r.GetLanguageStr(), "SK");
    // A language index out of range, above or below, falls back to the English text and not to the
    // current language, which is SK here.
    EXPECT_EQ(r.GetString(1, 5), "PIN is blocked. The Unblock PIN operation can be performed via Tokmira Manager.");
    EXPECT_EQ(r.GetString(1, -1), "PIN is blocked. The Unblock PIN operation can be performed via Tokmira Manager.");
    EXPECT_EQ(r.GetString(0, 0), "Zadán špatný PIN. Přejete si zadat PIN znovu?");
    // Texts 0 and 1 exist; the number 2 yields an empty string.
    EXPECT_EQ(r.GetString(2, 2), "");
    // Index 2 is English, so this also puts back the language the test started with.
    EXPECT_TRUE(r.SetLanguage(2));
    EXPECT_EQ(r.GetFormatedString(0), "Entered incorred PIN. Do you wish to try to enter PIN once more?");
    EXPECT_EQ(r.GetFormatedStringW(1),
              L"PIN is blocked. The Unblock PIN operation can be performed via Tokmira Manager.");
}

}  // namespace
