// Handing a newly made object to its owner (a dictionary, an array, the
// document). The object stays ours, and is deleted, until the receiving call
// returns; only then does the owner hold it.
#pragma once

#include <memory>
#include <utility>

namespace QORPDFCoreLib {

// Calls give(obj) and returns obj; when give throws, obj is deleted and the
// exception goes on.
template <class T, class Give>
T* HandOver(T* obj, Give&& give) {
    std::unique_ptr<T> pending(obj);
    std::forward<Give>(give)(obj);
    return pending.release();
}

}  // namespace QORPDFCoreLib
