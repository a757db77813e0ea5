// Pages rendered by pdftoppm as binary PPM images, and the box of pixels in
// which two renders differ: the visible-signature tests judge where an
// appearance was drawn by what an independent renderer shows.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

namespace testraster {

struct Raster {
    int width = 0, height = 0;
    std::string pixels;  // RGB rows from the top
};

// A P6 image from its file's bytes; an empty raster when they are none.
inline Raster ParsePpm(const std::string& bytes) {
    Raster r;
    int maxValue = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxValue, &consumed) != 3 ||
        static_cast<size_t>(consumed) >= bytes.size())
        return Raster();
    r.pixels = bytes.substr(static_cast<size_t>(consumed) + 1);
    return r;
}

// The smallest pixel box (top-left origin) holding every pixel in which two
// renders differ; empty (left > right) when they are the same.
struct PixelBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

// Renders of different sizes differ everywhere.
inline PixelBox Difference(const Raster& a, const Raster& b) {
    PixelBox box;
    const size_t size = static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 3;
    if (a.width != b.width || a.height != b.height || a.pixels.size() < size || b.pixels.size() < size) {
        box.left = box.top = 0;
        box.right = std::max(std::max(a.width, b.width) - 1, 0);
        box.bottom = std::max(std::max(a.height, b.height) - 1, 0);
        return box;
    }
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
            if (a.pixels.compare(at, 3, b.pixels, at, 3) == 0) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

}  // namespace testraster
