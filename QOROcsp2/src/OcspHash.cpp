/*
 * Maps digest algorithms between enum value, name, OID and OpenSSL digest through one table, and
 * runs a digest over data given in pieces. A constructed object is ready for Update; Finish
 * delivers the value, and Reset must come before the same object digests anything else.
 */
#include "OcspHash.h"

#include <cstring>
#include <string>

#include "Utils.h"

namespace QOROcsp2Lib {

namespace {
struct Row {
    const char* name;
    const char* oid;
    // Detail text for the exception when OpenSSL lacks the digest; null makes GetHashEVP return
    // null instead of throwing.
    const wchar_t* missing;
};
// Row order follows the enum, shifted by one: ocspHashSHA256 is 3 and uses kRows[2]. The bounds in
// RowOf and in both searches must grow with the table.
const Row kRows[] = {
    {"SHA1", "1.3.14.3.2.26", nullptr},
    {"SHA224", "2.16.840.1.101.3.4.2.4", L"OcspHash - SHA224 not supported by this version of OpenSSL"},
    {"SHA256", "2.16.840.1.101.3.4.2.1", L"OcspHash - SHA256 not supported by this version of OpenSSL"},
    {"SHA384", "2.16.840.1.101.3.4.2.2", L"OcspHash - SHA384 not supported by this version of OpenSSL"},
    {"SHA512", "2.16.840.1.101.3.4.2.3", L"OcspHash - SHA512 not supported by this version of OpenSSL"},
};
const Row* RowOf(int algorithm) {
    if (algorithm < 1 || algorithm > 5) return nullptr;
    return &kRows[algorithm - 1];
}
}  // namespace

StlString OcspHash::GetHashAlgorithmName(ocspHashAlgorithm algorithm) {
    const Row* row = RowOf(algorithm);
    return StlString(row ? row->name : "");
}

// Returns null for a value outside the table, ocspHashNone included. The digest belongs to OpenSSL
// and is not freed.
const EVP_MD* OcspHash::GetHashEVP(ocspHashAlgorithm algorithm) {
    const Row* row = RowOf(algorithm);
    if (row == nullptr) return nullptr;
    const EVP_MD* md = EVP_get_digestbyname(row->name);
    if (md == nullptr && row->missing != nullptr) OcspException::Throw(109, row->missing);
    return md;
}

OcspHash::ocspHashAlgorithm OcspHash::GetHashAlgorithmByOID(const char* oid) {
    if (oid == nullptr) OcspException::Throw(102, L"OcspHash - pszOID == NULL");
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(oid, kRows[i].oid) == 0) return static_cast<ocspHashAlgorithm>(i + 1);
    OcspException::Throw(109, nullptr);
}

// An unknown name throws 109, so it never yields ocspHashNone.
OcspHash::ocspHashAlgorithm OcspHash::GetHashAlgorithmByName(const char* name) {
    if (name == nullptr) OcspException::Throw(102, L"OcspHash - pszName == NULL");
    const std::string key = Utils::ToUpper(name);
    for (int i = 0; i < 5; ++i)
        if (key == kRows[i].name) return static_cast<ocspHashAlgorithm>(i + 1);
    OcspException::Throw(109, nullptr);
}

const EVP_MD* OcspHash::GetHashEVPByName(const char* name) { return GetHashEVP(GetHashAlgorithmByName(name)); }

OcspHash::OcspHash(ocspHashAlgorithm algorithm) : m_pCtx(nullptr), m_pMd(nullptr), m_eAlgorithm(algorithm) {
    m_pMd = GetHashEVP(algorithm);
    if (m_pMd == nullptr) OcspException::Throw(130, L"OcspHash - Error loading Message Digest");
    m_pCtx = EVP_MD_CTX_new();
    if (m_pCtx == nullptr) OcspException::Throw(104, nullptr);
    if (EVP_DigestInit_ex(m_pCtx, m_pMd, nullptr) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed by hand.
        EVP_MD_CTX_free(m_pCtx);
        OcspException::Throw(130, L"OcspHash - Error loading Message Digest");
    }
}

OcspHash::~OcspHash() { EVP_MD_CTX_free(m_pCtx); }

void OcspHash::Update(const unsigned char* data, unsigned long length) {
    if (EVP_DigestUpdate(m_pCtx, data, length) != 1) OcspException::Throw(130, L"OcspHash - Error updating Message Digest");
}

void OcspHash::Update(const OcspArray<unsigned char>& data) { Update(data.GetData(), data.GetSize()); }

void OcspHash::Finish(OcspArray<unsigned char>& out) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(m_pCtx, value, &n) != 1) OcspException::Throw(130, L"OcspHash - Error finalizing Message Digest");
    // Only the n bytes written are copied: 32 for SHA256, although the buffer holds the largest
    // digest.
    out = OcspArray<unsigned char>(value, n);
}

// Starts again with the same digest in the existing context and drops any data not yet finished.
void OcspHash::Reset() {
    if (EVP_DigestInit_ex(m_pCtx, m_pMd, nullptr) != 1) OcspException::Throw(130, L"OcspHash - Error loading Message Digest");
}

}  // namespace QOROcsp2Lib
