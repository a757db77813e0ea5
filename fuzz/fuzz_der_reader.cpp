// The library's own DER reader and header writer (used to re-encode CMS
// structures OpenSSL cannot walk) over hostile bytes: every element it
// accepts lies inside the input, and writing a parsed tree back gives the
// very same bytes.
#include <cstring>
#include <vector>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_der.h"

namespace {

constexpr int kMaxDepth = 64;

// Appends the element at p (already read as `el`) re-encoded from its parts.
void Rewrite(const QorDer& el, const uint8_t* base, size_t base_len, int depth, std::vector<uint8_t>& out) {
    if (el.start < base || el.total > base_len || static_cast<size_t>(el.start - base) > base_len - el.total)
        fuzzder::Fail("element outside the input");
    if (el.content != el.start + (el.total - el.len)) fuzzder::Fail("content does not end the element");
    unsigned char hdr[QOR_DER_HEADER_MAX];
    size_t h = QORint_Der_Header(el.tag, el.len, hdr);
    if (h != el.total - el.len || std::memcmp(hdr, el.start, h) != 0)
        fuzzder::Fail("header written differs from the header read");
    out.insert(out.end(), hdr, hdr + h);

    // A constructed element whose content is a whole sequence of elements is
    // rebuilt child by child; anything else is copied.
    if ((el.tag & 0x20) && depth < kMaxDepth) {
        std::vector<QorDer> kids;
        const uint8_t* p = el.content;
        size_t left = el.len;
        while (left > 0) {
            QorDer kid;
            if (!QORint_Der_Read(p, left, &kid)) {
                kids.clear();
                break;
            }
            if (kid.total == 0 || kid.total > left) fuzzder::Fail("child longer than its parent's content");
            kids.push_back(kid);
            p += kid.total;
            left -= kid.total;
        }
        if (!kids.empty() || el.len == 0) {
            for (const QorDer& kid : kids) Rewrite(kid, base, base_len, depth + 1, out);
            return;
        }
    }
    out.insert(out.end(), el.content, el.content + el.len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so any read past it is caught.
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* p = buf.data();
    size_t left = buf.size();
    while (left > 0) {
        QorDer el;
        if (!QORint_Der_Read(p, left, &el)) break;
        std::vector<uint8_t> out;
        Rewrite(el, buf.data(), buf.size(), 0, out);
        if (out.size() != el.total || std::memcmp(out.data(), p, el.total) != 0)
            fuzzder::Fail("rewritten element differs from the input");
        p += el.total;
        left -= el.total;
    }
    // Headers for lengths the reader accepts read back as written.
    if (size >= 4) {
        size_t len = (static_cast<size_t>(data[0]) << 24 | static_cast<size_t>(data[1]) << 16 |
                      static_cast<size_t>(data[2]) << 8 | data[3]);
        len &= 0x1FFFF;  // small buffers, still every header form up to three length bytes
        std::vector<uint8_t> elem(QOR_DER_HEADER_MAX + len, 0xA5);
        size_t h = QORint_Der_Header(0x30, len, elem.data());
        elem.resize(h + len);
        QorDer el;
        if (!QORint_Der_Read(elem.data(), elem.size(), &el) || el.len != len || el.total != h + len)
            fuzzder::Fail("written header does not read back");
        if (QORint_Der_Read(elem.data(), elem.size() - 1, &el)) fuzzder::Fail("element read from one byte too few");
    }
    return 0;
}
