#include "CryptHash.h"

#include <cstring>

#include <openssl/objects.h>

#include "CryptException.h"
#include "CryptUtils.h"

namespace QORCrypt2Lib {

namespace {

struct HashRow {
    CryptHash::cptHashAlgorithm algorithm;
    const char* name;
    const char* oid;
    int nid;
    const wchar_t* missing;
};

const HashRow kHashes[] = {
    {CryptHash::cptHashSHA1, "SHA1", "1.3.14.3.2.26", NID_sha1, nullptr},
    {CryptHash::cptHashSHA224, "SHA224", "2.16.840.1.101.3.4.2.4", NID_sha224,
     L"CryptHash - SHA224 not supported by this version of OpenSSL"},
    {CryptHash::cptHashSHA256, "SHA256", "2.16.840.1.101.3.4.2.1", NID_sha256,
     L"CryptHash - SHA256 not supported by this version of OpenSSL"},
    {CryptHash::cptHashSHA384, "SHA384", "2.16.840.1.101.3.4.2.2", NID_sha384,
     L"CryptHash - SHA384 not supported by this version of OpenSSL"},
    {CryptHash::cptHashSHA512, "SHA512", "2.16.840.1.101.3.4.2.3", NID_sha512,
     L"CryptHash - SHA512 not supported by this version of OpenSSL"},
};

const HashRow* Row(CryptHash::cptHashAlgorithm algorithm) {
    for (const HashRow& row : kHashes)
        if (row.algorithm == algorithm) return &row;
    return nullptr;
}

}  // namespace

CryptHash::CryptHash(cptHashAlgorithm algorithm) : m_pContext(nullptr), m_pDigest(nullptr), m_eAlgorithm(algorithm) {
    m_pDigest = GetHashEVP(algorithm);
    if (m_pDigest == nullptr) CryptException::Throw(CryptException::HashError, L"CryptHash - Error loading Message Digest");
    m_pContext = EVP_MD_CTX_new();
    if (m_pContext == nullptr || EVP_DigestInit(m_pContext, m_pDigest) != 1) {
        EVP_MD_CTX_free(m_pContext);
        CryptException::Throw(CryptException::HashError, L"CryptHash - Error loading Message Digest");
    }
}

CryptHash::~CryptHash() { EVP_MD_CTX_free(m_pContext); }

void CryptHash::Update(const unsigned char* data, unsigned long length) {
    if (EVP_DigestUpdate(m_pContext, data, length) != 1)
        CryptException::Throw(CryptException::HashError, L"CryptHash - Error updating Message Digest");
}

void CryptHash::Update(const qorstd::QORArray<unsigned char>& data) {
    Update(data.GetData(), static_cast<unsigned long>(data.GetSize()));
}

unsigned long CryptHash::Finish(qorstd::QORArray<unsigned char>& digest) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal(m_pContext, value, &n) != 1)
        CryptException::Throw(CryptException::HashError, L"CryptHash - Error finalizing Message Digest");
    digest.Assign(value, n);
    return static_cast<unsigned long>(digest.GetSize());
}

void CryptHash::Reset() {
    EVP_MD_CTX_reset(m_pContext);
    if (EVP_DigestInit(m_pContext, m_pDigest) != 1)
        CryptException::Throw(CryptException::HashError, L"CryptHash - Error loading Message Digest");
}

qorstd::QORString CryptHash::GetHashAlgorithmName(cptHashAlgorithm algorithm) {
    const HashRow* row = Row(algorithm);
    return qorstd::QORString(row ? row->name : "");
}

qorstd::QORString CryptHash::GetHashAlgorithmOID(cptHashAlgorithm algorithm) {
    const HashRow* row = Row(algorithm);
    return qorstd::QORString(row ? row->oid : "");
}

const EVP_MD* CryptHash::GetHashEVP(cptHashAlgorithm algorithm) {
    const HashRow* row = Row(algorithm);
    if (row == nullptr) return nullptr;
    const EVP_MD* md = EVP_get_digestbyname(row->name);
    if (md == nullptr && row->missing != nullptr) CryptException::Throw(CryptException::AlgorithmNotSupported, row->missing);
    return md;
}

CryptHash::cptHashAlgorithm CryptHash::GetHashAlgorithmByName(const char* name) {
    if (name == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"CryptHash - pszName == NULL");
    const std::string upper = Utils::ToUpper(name);
    for (const HashRow& row : kHashes)
        if (upper == row.name) return row.algorithm;
    CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
}

const EVP_MD* CryptHash::GetHashEVPByName(const char* name) { return GetHashEVP(GetHashAlgorithmByName(name)); }

CryptHash::cptHashAlgorithm CryptHash::GetHashAlgorithmByOID(const char* oid) {
    if (oid == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"CryptHash - pszOID == NULL");
    for (const HashRow& row : kHashes)
        if (std::strcmp(oid, row.oid) == 0) return row.algorithm;
    CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
}

CryptHash::cptHashAlgorithm CryptHash::GetHashAlgorithmByNID(int nid) {
    if (nid == NID_undef) CryptException::Throw(CryptException::InvalidParameter, L"CryptHash - nid == NID_undef");
    for (const HashRow& row : kHashes)
        if (row.nid == nid) return row.algorithm;
    CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
}

qorstd::QORArray<unsigned char> CryptHash::Digest(cptHashAlgorithm algorithm, const unsigned char* data,
                                                  unsigned long length) {
    CryptHash hash(algorithm);
    hash.Update(data, length);
    qorstd::QORArray<unsigned char> out;
    hash.Finish(out);
    return out;
}

}  // namespace QORCrypt2Lib
