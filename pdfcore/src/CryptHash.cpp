/*
 * Computes message digests through OpenSSL and translates between algorithm values, names and
 * OIDs. A single table drives the translations and also supplies the name under which OpenSSL is
 * asked for the digest. An object is ready for Update once constructed; Finish closes the
 * computation, and Reset must come before the next one. The object owns its context, while the
 * digest method belongs to OpenSSL and is not freed here.
 */
#include "CryptHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstring>

#include "CryptProviders.h"
#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

namespace {

struct HashEntry {
    CryptHash::cptHashAlgorithm algorithm;
    const char* name;
    const char* oid;
};

// Names must stay in upper case, since GetHashAlgorithmByName raises its input to upper case
// before comparing, and must be names OpenSSL knows, since GetHashEVP passes them on.
const HashEntry kHashes[] = {
    {CryptHash::cptHashMD5, "MD5", "1.2.840.113549.2.5"},
    {CryptHash::cptHashSHA1, "SHA1", "1.3.14.3.2.26"},
    {CryptHash::cptHashSHA224, "SHA224", "2.16.840.1.101.3.4.2.4"},
    {CryptHash::cptHashSHA256, "SHA256", "2.16.840.1.101.3.4.2.1"},
    {CryptHash::cptHashSHA384, "SHA384", "2.16.840.1.101.3.4.2.2"},
    {CryptHash::cptHashSHA512, "SHA512", "2.16.840.1.101.3.4.2.3"},
};

const HashEntry* Find(CryptHash::cptHashAlgorithm algorithm) {
    for (const HashEntry& e : kHashes)
        if (e.algorithm == algorithm) return &e;
    return nullptr;
}

[[noreturn]] void Fail(const wchar_t* text, e_errCodes code, const char* method) {
    throw PDFException(QORStringW(text), code, QORString("CryptHash"), QORString(method));
}

}  // namespace

CryptHash::CryptHash(cptHashAlgorithm algorithm)
    : m_ctx(nullptr), m_md(nullptr), m_algorithm(algorithm), m_finished(false) {
    m_md = GetHashEVP(algorithm);
    // GetHashEVP returns null for a value outside the table, and for MD5 or SHA1 when OpenSSL
    // lacks them; a missing SHA-2 digest has already thrown there.
    if (m_md == nullptr) Fail(L"Error loading Message Digest", ERR_DIGEST_FAILED, "Constructor");
    m_ctx = EVP_MD_CTX_new();
    if (m_ctx == nullptr || EVP_DigestInit_ex(m_ctx, m_md, nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // EVP_MD_CTX_free accepts null.
        EVP_MD_CTX_free(m_ctx);
        m_ctx = nullptr;
        Fail(L"Error loading Message Digest", ERR_DIGEST_FAILED, "Constructor");
    }
}

CryptHash::~CryptHash() { EVP_MD_CTX_free(m_ctx); }

void CryptHash::Update(const unsigned char* data, unsigned long length) {
    // A null pointer is accepted with length 0, which adds nothing to the digest.
    if (m_finished || (data == nullptr && length != 0) || EVP_DigestUpdate(m_ctx, data, length) != 1)
        Fail(L"Error updating Message Digest", ERR_DIGEST_FAILED, "Update");
}

unsigned int CryptHash::Finish(qorstd::QORArray<unsigned char>& digest) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A second Finish stops at the flag and never reaches OpenSSL. On failure the caller's array
    // keeps its old contents, as it is assigned only after success.
    const bool finished = !m_finished && EVP_DigestFinal_ex(m_ctx, md, &n) == 1;
    if (finished) digest.Assign(md, n);
    // The digests of the security handler are key material: no copy is left
    // on the stack.
    OPENSSL_cleanse(md, sizeof(md));
    // Thrown only after the wipe above, so the failure path clears the stack buffer as well.
    if (!finished) Fail(L"Error finalizing Message Digest", ERR_DIGEST_FAILED, "Finish");
    m_finished = true;
    return n;
}

void CryptHash::Reset() {
    if (EVP_MD_CTX_reset(m_ctx) != 1 || EVP_DigestInit_ex(m_ctx, m_md, nullptr) != 1)
        Fail(L"Error loading Message Digest", ERR_DIGEST_FAILED, "Reset");
    // Cleared last: if the restart fails, a finished object keeps refusing data.
    m_finished = false;
}

std::string CryptHash::GetHashAlgorithmName(cptHashAlgorithm algorithm) {
    const HashEntry* e = Find(algorithm);
    return e != nullptr ? e->name : std::string();
}

CryptHash::cptHashAlgorithm CryptHash::GetHashAlgorithmByName(const char* name) {
    if (name == nullptr) Fail(L"pszName == NULL", ERR_INVALID_ARGUMENT, "GetHashAlgorithmByName");
    std::string upper(name);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const HashEntry& e : kHashes)
        if (upper == e.name) return e.algorithm;
    Fail(L"Unknown algorithm name", ERR_UNKNOWN_DIGEST, "GetHashAlgorithmByName");
}

CryptHash::cptHashAlgorithm CryptHash::GetHashAlgorithmByOID(const char* oid) {
    if (oid == nullptr) Fail(L"pszOID == NULL", ERR_INVALID_ARGUMENT, "GetHashAlgorithmByOID");
    for (const HashEntry& e : kHashes)
        if (std::strcmp(oid, e.oid) == 0) return e.algorithm;
    Fail(L"Unknown OID", ERR_UNKNOWN_DIGEST, "GetHashAlgorithmByOID");
}

const EVP_MD* CryptHash::GetHashEVP(cptHashAlgorithm algorithm) {
    const HashEntry* e = Find(algorithm);
    if (e == nullptr) return nullptr;
    EnsureCryptProviders();
    const EVP_MD* md = EVP_get_digestbyname(e->name);
    // The comparison relies on the enum order, with the SHA-2 family from SHA224 upward. These
    // throw with their name in the text, such as "SHA384 not supported by this version of
    // OpenSSL"; MD5 and SHA1 go back as null.
    if (md == nullptr && algorithm >= cptHashSHA224) {
        const std::wstring text =
            std::wstring(e->name, e->name + std::strlen(e->name)) + L" not supported by this version of OpenSSL";
        Fail(text.c_str(), ERR_UNKNOWN_DIGEST, "GetHashEVP");
    }
    return md;
}

}  // namespace QORPDFCoreLib
