// A long table of cases run as several CTest tests, each one share of its
// rows: on a machine whose every core is busy a single test over the whole
// table would run close to its time limit, while each share ends well
// inside it. Row i belongs to share i % Count; the shares' names read
// "k_of_Count".
//
//   class PdfSomethingTable : public tabletest::TableShares<4> {};
//   TEST_P(PdfSomethingTable, EveryRowHolds) {
//       for (size_t i = 0; i < std::size(kRows); ++i) {
//           if (!Mine(i)) continue;
//           ...
//       }
//   }
//   PELMORA_TABLE_SHARES(PdfSomethingTable);
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tabletest {

template <int Count>
class TableShares : public ::testing::TestWithParam<int> {
public:
    static constexpr int kCount = Count;

    // Whether row `row` of the table is this test's to check.
    bool Mine(size_t row) const { return static_cast<int>(row % static_cast<size_t>(Count)) == GetParam(); }
    // A name for what this share writes (scratch directories).
    std::string ShareName() const { return std::to_string(GetParam()) + "_of_" + std::to_string(Count); }

    static std::string Name(const ::testing::TestParamInfo<int>& info) {
        return std::to_string(info.param) + "_of_" + std::to_string(Count);
    }
};

}  // namespace tabletest

#define PELMORA_TABLE_SHARES(suite) \
    INSTANTIATE_TEST_SUITE_P(Shares, suite, ::testing::Range(0, suite::kCount), suite::Name)
