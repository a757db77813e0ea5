// The readers' table (pdfcore/src/ReaderPaths.md) and the code point at each
// other: every row id the code names is a row of the table's error
// branches, and every fixture such a row names is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "PdfCoreTestSupport.h"

namespace {

std::string Source(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error branches: from their heading to the next section's.
std::string ErrorBranches() {
    const std::string table = Source(std::filesystem::path(PELMORA_SOURCE_DIR) / "pdfcore/src/ReaderPaths.md");
    const size_t at = table.find("\n## Error branches");
    if (at == std::string::npos) return std::string();
    const size_t next = table.find("\n## ", at + 1);
    return table.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// The ids of the rows: the first cell of each, one or more ids split by
// commas.
std::set<std::string> RowIds(const std::string& branches) {
    std::set<std::string> ids;
    const std::regex row(R"(\n\| ([A-Z][A-Z0-9-]*(?:, [A-Z][A-Z0-9-]*)*) \|)");
    for (std::sregex_iterator it(branches.begin(), branches.end(), row), end; it != end; ++it) {
        const std::string cell = (*it)[1];
        const std::regex id(R"([A-Z][A-Z0-9-]*)");
        for (std::sregex_iterator i(cell.begin(), cell.end(), id); i != end; ++i) ids.insert(i->str());
    }
    return ids;
}

}  // namespace

TEST(ReaderPaths, EveryRowTheCodeNamesIsInTheTable) {
    const std::string branches = ErrorBranches();
    ASSERT_FALSE(branches.empty()) << "ReaderPaths.md has no section of error branches";
    const std::set<std::string> ids = RowIds(branches);
    ASSERT_FALSE(ids.empty());
    const std::regex named(R"(ReaderPaths\.md((?:[\s/]*[A-Z][A-Z0-9]*-[A-Z0-9-]+,?)+))");
    const std::regex id(R"([A-Z][A-Z0-9]*-[A-Z0-9-]+)");
    size_t namedCount = 0;
    for (const char* dir : {"pdfcore/src", "pdfcore/signature"})
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(PELMORA_SOURCE_DIR) / dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string code = Source(entry.path());
            for (std::sregex_iterator it(code.begin(), code.end(), named), end; it != end; ++it) {
                const std::string list = (*it)[1];
                for (std::sregex_iterator i(list.begin(), list.end(), id); i != end; ++i) {
                    ++namedCount;
                    EXPECT_EQ(1u, ids.count(i->str())) << entry.path().filename() << " names " << i->str();
                }
            }
        }
    EXPECT_GT(namedCount, 0u);
}

TEST(ReaderPaths, EveryFixtureARowNamesIsMade) {
    const std::string branches = ErrorBranches();
    ASSERT_FALSE(branches.empty());
    // Fixture names stand in backquotes, lower case and dashes; the grammar's
    // fixtures are meant unless another directory is given.
    const std::regex fixture(R"(`([a-z0-9]+(?:-[a-z0-9]+)+)`)");
    size_t checked = 0;
    for (std::sregex_iterator it(branches.begin(), branches.end(), fixture), end; it != end; ++it) {
        const std::string name = (*it)[1];
        const bool grammar = std::filesystem::exists(pdftest::Fixture("pdf-grammar/" + name + ".pdf"));
        const bool shapes = std::filesystem::exists(pdftest::Fixture("pdf-shapes/" + name + ".pdf"));
        EXPECT_TRUE(grammar || shapes) << name;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}
