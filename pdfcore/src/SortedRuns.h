// Ordering items that come in runs already in order, as the rows of
// cross-reference sections do (each lists its rows by number, the newest
// section first): a few runs are merged where they meet, in linear time;
// more are sorted once. Stable either way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace QORPDFCoreLib {

template <typename T, typename Less>
void SortRuns(std::vector<T>& items, Less less) {
    // Each merge costs the items before it: past a few runs one sort costs less.
    const size_t mostRuns = 8;
    std::vector<size_t> starts;  // where each run after the first begins
    for (size_t i = 1; i < items.size(); ++i) {
        if (!less(items[i], items[i - 1])) continue;
        if (starts.size() == mostRuns) {
            std::stable_sort(items.begin(), items.end(), less);
            return;
        }
        starts.push_back(i);
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : items.size();
        std::inplace_merge(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           items.begin() + static_cast<std::ptrdiff_t>(end), less);
    }
}

}  // namespace QORPDFCoreLib
