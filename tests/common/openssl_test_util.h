// Helpers shared by the tests of the C libraries: fixtures, temporary
// directories, the openssl command line, texts the libraries hand over and
// OpenSSL object ownership.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "qor_openssl/qor_param.h"

namespace qortest {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;
using CBytes = std::unique_ptr<unsigned char, FreeDeleter>;

// A text the library allocated, freed; "<null>" for none.
inline std::string Take(char* p) {
    CText t(p);
    return p ? std::string(p) : std::string("<null>");
}

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Deleter>;
struct ExtDeleter {
    void operator()(X509_EXTENSION* x) const { X509_EXTENSION_free(x); }
};
using Ext = std::unique_ptr<X509_EXTENSION, ExtDeleter>;
struct NameDeleter {
    void operator()(X509_NAME* x) const { X509_NAME_free(x); }
};
using Name = std::unique_ptr<X509_NAME, NameDeleter>;
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

inline std::string Fixture(const std::string& rel) { return std::string(PELMORA_FIXTURE_DIR) + "/" + rel; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// A memory parameter block holding a copy of data, and an empty one for
// output; Text is what a block holds.
inline qor_param Mem(const std::string& data, int format) {
    qor_param p;
    p.data = OPENSSL_memdup(data.data(), data.size() ? data.size() : 1);
    p.len = data.size();
    p.type = QOR_PARAM_MEMORY | format;
    return p;
}

inline qor_param Out(int format) { return qor_param{nullptr, 0, QOR_PARAM_MEMORY | format}; }

inline std::string Text(const qor_param& p) { return std::string(static_cast<const char*>(p.data), p.len); }

inline Cert LoadCert(const std::string& rel) {
    Bio bio(BIO_new_file(Fixture(rel).c_str(), "r"));
    if (!bio) return nullptr;
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

inline Key LoadKey(const std::string& rel) {
    Bio bio(BIO_new_file(Fixture(rel).c_str(), "r"));
    if (!bio) return nullptr;
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qor_openssl_XXXXXX";
        char* p = mkdtemp(tmpl);
        path_ = p ? p : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // The names in the directory, without the dot entries.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        DIR* d = opendir(path_.c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        if (d) closedir(d);
        return names;
    }

private:
    std::string path_;
};

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string RunCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// DER made by `openssl asn1parse -genconf` from a configuration text whose
// top-level field is "asn1".
inline std::string GenConfDer(const std::string& conf) {
    TempDir dir;
    WriteFile(dir.File("gen.cnf"), conf);
    int status = 0;
    RunCommand(
        "openssl asn1parse -genconf '" + dir.File("gen.cnf") + "' -noout -out '" + dir.File("gen.der") + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << conf;
    return ReadFile(dir.File("gen.der"));
}

inline std::string ExtValue(const X509_EXTENSION* ext) {
    const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(ext));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                       static_cast<size_t>(ASN1_STRING_length(v)));
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string MemBio(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
}

// Reasons (library, reason) on OpenSSL's error queue, emptying it.
inline std::vector<std::pair<int, int>> DrainErrors() {
    std::vector<std::pair<int, int>> out;
    while (unsigned long e = ERR_get_error()) out.emplace_back(ERR_GET_LIB(e), ERR_GET_REASON(e));
    return out;
}

}  // namespace qortest

namespace qortest {

struct StackDeleter {
    void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};
using Certs = std::unique_ptr<STACK_OF(X509), StackDeleter>;

inline Certs CertList(std::initializer_list<const char*> rels) {
    Certs sk(sk_X509_new_null());
    for (const char* r : rels) sk_X509_push(sk.get(), LoadCert(r).release());
    return sk;
}

// A memory BIO holding a copy of `data`, read to its end once.
inline Bio MemIn(const std::string& data) {
    Bio bio(BIO_new(BIO_s_mem()));
    BIO_write(bio.get(), data.data(), static_cast<int>(data.size()));
    BIO_set_mem_eof_return(bio.get(), 0);
    return bio;
}

inline std::string Der(const ASN1_ITEM* it, const void* x) {
    unsigned char* der = nullptr;
    int len = ASN1_item_i2d(static_cast<const ASN1_VALUE*>(x), &der, it);
    std::string s = len > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len)) : "";
    OPENSSL_free(der);
    return s;
}

// A DER element built by hand (definite length, low tag numbers).
inline std::string Tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string len;
        for (size_t v = n; v > 0; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xFF));
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + content;
}

// The value of a revocation attribute (CAdES revocation values, PDF
// revocation archival): SEQUENCE { [0] EXPLICIT SEQUENCE OF CRL, [1]
// EXPLICIT SEQUENCE OF OCSP answer }, a field only where it has items.
inline std::string RevocationAttributeValue(const std::vector<std::string>& crls,
                                            const std::vector<std::string>& ocsps = {}) {
    std::string fields;
    const std::vector<std::string>* lists[] = {&crls, &ocsps};
    for (unsigned char i = 0; i < 2; ++i) {
        if (lists[i]->empty()) continue;
        std::string items;
        for (const std::string& item : *lists[i]) items += item;
        fields += Tlv(static_cast<unsigned char>(0xA0 + i), Tlv(0x30, items));
    }
    return Tlv(0x30, fields);
}

// Splits the content of a constructed DER element into its elements.
inline std::vector<std::string> Elements(const std::string& content) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos + 2 <= content.size()) {
        size_t hdr = 2, len = static_cast<unsigned char>(content[pos + 1]);
        if (len & 0x80) {
            size_t n = len & 0x7F;
            len = 0;
            for (size_t i = 0; i < n; i++) len = (len << 8) | static_cast<unsigned char>(content[pos + 2 + i]);
            hdr += n;
        }
        out.push_back(content.substr(pos, hdr + len));
        pos += hdr + len;
    }
    return out;
}

// The content of one DER element.
inline std::string Content(const std::string& element) {
    size_t hdr = 2, len = static_cast<unsigned char>(element[1]);
    if (len & 0x80) hdr += len & 0x7F;
    return element.substr(hdr);
}

inline std::string DigestOf(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace qortest
