// Shared pieces of the libFuzzer targets over the C helper libraries
// (lib_qor_common, lib_qor_bt, lib_qor_openssl): one-time start-up, a trace
// frame per input, and a reader that splits the fuzzer's bytes into the
// arguments of a call.
//
// Seeds are in fuzz/corpus/<target>; the DER targets take the dictionary of
// the identifiers the libraries look at:
//   ./build-fuzz/fuzz/fuzz_der_cert -dict=fuzz/fuzz_der_oids.dict \
//       -rss_limit_mb=2048 -timeout=10 work-dir fuzz/corpus/fuzz_der_cert
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>

#include "qor_bt/qor_bt.h"
#include "qor_openssl/qor_der.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_param.h"
#include "qor_openssl/qor_x509ext.h"

namespace fuzzder {

// Text of the newest OpenSSL error for the trace; it leaves the queue as it
// is, so the code under test sees the same queue as without a trace.
inline char* OpenSslErrorText(const char* sep) {
    (void)sep;
    unsigned long e = ERR_peek_last_error();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    return strdup(buf);
}

// Starts OpenSSL and the library once. With `extensions` the library's
// objects and extension methods are registered (regular QC variant). The
// trace core is started as well, so that the trace texts built from hostile
// values are exercised too.
inline void StartUp(bool extensions) {
    static bool started = false;
    if (started) return;
    started = true;
    qor_bt_init("/tmp", "pelmora-fuzz", nullptr, 0);
    qor_bt_register_ext(QOR_BT_EXT_OPENSSL, "openssl", OpenSslErrorText, nullptr);
    QOR_OpenSSL_Crypto_Startup();
    if (extensions) QOR_X509Ext_AddAll();
}

// One trace frame around the handling of one input: whatever the code
// records is dropped again at the end, and OpenSSL's error queue is emptied,
// so state never piles up from one input to the next. With `dump` the trace
// is rendered first.
class TraceScope {
public:
    explicit TraceScope(bool dump = false) : dump_(dump), frame_(qor_bt_enter()) {}
    ~TraceScope() {
        if (dump_) std::free(qor_bt_dump_mem());
        qor_bt_errclear();
        qor_bt_logmsg_set(nullptr);
        if (frame_ != nullptr) qor_bt_leave(frame_, 1);
        ERR_clear_error();
    }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    bool dump_;
    qor_bt* frame_;
};

// Splits the fuzzer's input into typed pieces; reading past the end gives
// zeros and empty pieces.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    uint8_t Byte() {
        if (left_ == 0) return 0;
        left_--;
        return *p_++;
    }

    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v = v << 8 | Byte();
        return v;
    }

    std::vector<uint8_t> Bytes(size_t n) {
        if (n > left_) n = left_;
        std::vector<uint8_t> v(p_, p_ + n);
        p_ += n;
        left_ -= n;
        return v;
    }

    // A piece whose length is given by the next byte.
    std::vector<uint8_t> ShortBytes() { return Bytes(Byte()); }

    // A piece whose length is given by the next two bytes (low byte first).
    std::vector<uint8_t> SizedBytes() {
        size_t n = Byte();
        n |= static_cast<size_t>(Byte()) << 8;
        return Bytes(n);
    }

    // A NUL-free text up to the next NUL byte (consumed) or the end.
    std::string Text() {
        const void* nul = std::memchr(p_, 0, left_);
        size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p_) : left_;
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        left_ -= n;
        if (nul != nullptr) {
            p_++;
            left_--;
        }
        return s;
    }

    std::vector<uint8_t> Rest() { return Bytes(left_); }
    size_t Left() const { return left_; }

private:
    const uint8_t* p_;
    size_t left_;
};

// The whole input as a NUL-terminated text (embedded NULs end it early, as
// they would for a C caller).
inline std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Everything a memory BIO holds, for checks on printed output.
inline std::string BioText(BIO* bio) {
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// Stops the process with a message: a broken property is a finding.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

// The DER of an object of template `it`; empty when it does not encode.
inline std::vector<uint8_t> Encode(const ASN1_ITEM* it, const void* value) {
    unsigned char* der = nullptr;
    int n = ASN1_item_i2d(static_cast<const ASN1_VALUE*>(value), &der, it);
    std::vector<uint8_t> out;
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    return out;
}

// Whether DER holds an end-of-contents element or something the library's
// reader cannot walk. OpenSSL reads a constructed [UNIVERSAL 0] inside ANY
// and writes it back as end-of-contents, which no decoder accepts again:
// such values are OpenSSL's own limit, not the templates'.
inline bool HasEndOfContents(const uint8_t* p, size_t n, int depth = 0) {
    while (n > 0) {
        QorDer el;
        if (depth > 64 || !QORint_Der_Read(p, n, &el)) return true;
        if (el.tag == 0x00) return true;
        if ((el.tag & 0x20) && HasEndOfContents(el.content, el.len, depth + 1)) return true;
        p += el.total;
        n -= el.total;
    }
    return false;
}

// Decodes `der` with template `it`; what decodes must encode the same way
// twice and as its copy, and that encoding must decode and encode again to
// the same bytes. With `print` the value is also printed.
inline void CheckStableEncoding(const ASN1_ITEM* it, const std::vector<uint8_t>& der, bool print) {
    const unsigned char* p = der.data();
    ASN1_VALUE* v = ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), it);
    if (v == nullptr) return;
    std::vector<uint8_t> first = Encode(it, v);
    if (Encode(it, v) != first) Fail("encodes differently the second time");
    ASN1_VALUE* dup = static_cast<ASN1_VALUE*>(ASN1_item_dup(it, v));
    if (dup != nullptr && Encode(it, dup) != first) Fail("copy encodes differently");
    ASN1_item_free(dup, it);
    if (print) {
        BIO* out = BIO_new(BIO_s_mem());
        ASN1_item_print(out, v, 0, it, nullptr);
        BIO_free(out);
    }
    ASN1_item_free(v, it);
    if (first.empty()) return;
    p = first.data();
    ASN1_VALUE* again = ASN1_item_d2i(nullptr, &p, static_cast<long>(first.size()), it);
    if (again == nullptr && HasEndOfContents(first.data(), first.size())) return;
    if (again == nullptr) Fail("own encoding does not decode");
    if (Encode(it, again) != first) Fail("re-encoding is not stable");
    ASN1_item_free(again, it);
}

// A parameter block over the caller's bytes, read as `format`.
inline qor_param MemoryBlock(const std::vector<uint8_t>& bytes, int format) {
    qor_param p;
    p.data = const_cast<uint8_t*>(bytes.data());
    p.len = bytes.size();
    p.type = QOR_PARAM_MEMORY | format;
    return p;
}

// An empty memory block for output in `format` (QOR_Param_MemFree after).
inline qor_param OutputBlock(int format) {
    qor_param p;
    p.data = nullptr;
    p.len = 0;
    p.type = QOR_PARAM_MEMORY | format;
    return p;
}

}  // namespace fuzzder
