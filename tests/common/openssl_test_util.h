// Helpers shared by the OpenSSL helper tests: fixtures, temporary
// directories, the openssl command line and OpenSSL object ownership.
#pragma once

#include <gtest/gtest.h>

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

namespace qortest {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;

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

inline std::string Fixture(const std::string& rel)
{
    return std::string(PELMORA_FIXTURE_DIR) + "/" + rel;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
}

inline Cert LoadCert(const std::string& rel)
{
    Bio bio(BIO_new_file(Fixture(rel).c_str(), "r"));
    if (!bio)
        return nullptr;
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

inline Key LoadKey(const std::string& rel)
{
    Bio bio(BIO_new_file(Fixture(rel).c_str(), "r"));
    if (!bio)
        return nullptr;
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/qor_openssl_XXXXXX";
        char* p = mkdtemp(tmpl);
        path_ = p ? p : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string Run(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// DER made by `openssl asn1parse -genconf` from a configuration text whose
// top-level field is "asn1".
inline std::string GenConfDer(const std::string& conf)
{
    TempDir dir;
    WriteFile(dir.File("gen.cnf"), conf);
    int status = 0;
    qortest::Run("openssl asn1parse -genconf '" + dir.File("gen.cnf") + "' -noout -out '" +
            dir.File("gen.der") + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << conf;
    return ReadFile(dir.File("gen.der"));
}

inline std::string ExtValue(const X509_EXTENSION* ext)
{
    const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(ext));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                       static_cast<size_t>(ASN1_STRING_length(v)));
}

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string MemBio(BIO* bio)
{
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
}

// Reasons (library, reason) on OpenSSL's error queue, emptying it.
inline std::vector<std::pair<int, int>> DrainErrors()
{
    std::vector<std::pair<int, int>> out;
    while (unsigned long e = ERR_get_error())
        out.emplace_back(ERR_GET_LIB(e), ERR_GET_REASON(e));
    return out;
}

} // namespace qortest
