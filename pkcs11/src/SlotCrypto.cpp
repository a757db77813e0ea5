// Signing, digest and key-pair generation on the token of a Slot.
#include <openssl/crypto.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Internal.h"
#include "qorpkcs11/PKCS11Slot.h"

namespace QORPKCS11Lib {

namespace {

bool Among(unsigned long value, const unsigned long* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == value) return true;
    return false;
}

// The PSS mechanisms take their hash, mask function and salt length from a parameter block, so
// Sign insists on a parameter for them.
const unsigned long kSignWithParameter[] = {CKM_RSA_PKCS_PSS, CKM_SHA1_RSA_PKCS_PSS, CKM_SHA256_RSA_PKCS_PSS,
                                            CKM_SHA384_RSA_PKCS_PSS, CKM_SHA512_RSA_PKCS_PSS};
// Mechanisms that Sign starts without a parameter block; a parameter passed along with one of
// these is not read.
const unsigned long kSignPlain[] = {CKM_RSA_PKCS,        CKM_RSA_X_509,       CKM_MD5_RSA_PKCS,
                                    CKM_SHA1_RSA_PKCS,   CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS,
                                    CKM_SHA512_RSA_PKCS, CKM_ECDSA,           CKM_ECDSA_SHA1};
const unsigned long kDigests[] = {CKM_MD2, CKM_MD5, CKM_SHA_1, CKM_SHA256, CKM_SHA384, CKM_SHA512};

// Fits the longest result in kDigests, the 64 bytes of SHA-512, so Digest needs no size query.
const CK_ULONG kDigestRoom = 64;
// Largest signature a failed operation is drained into.
const CK_ULONG kLargestSignature = 64 * 1024;

// Lets a unique_ptr own the block from GetParameter, which therefore has to come from the malloc
// family.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

// Called by Sign when anything fails after C_SignInit. An operation left active would make the
// next C_SignInit on this session fail with CKR_OPERATION_ACTIVE. If the failed call has already
// ended it, the module just reports that none is active, and the result is ignored.
void Slot::EndSignOperation(const PKCS11Array<unsigned char>& data) {
    // A C_Sign into a buffer, whatever its result other than "too small",
    // ends the active signing operation; its output is thrown away.
    CK_BYTE_PTR input = const_cast<CK_BYTE_PTR>(data.GetData());
    const CK_ULONG inputLength = data.GetSize();
    std::vector<CK_BYTE> scratch(1024);
    CK_ULONG length = scratch.size();
    CK_RV rv = m_pFunctions->C_Sign(m_Session.GetHandle(), input, inputLength, scratch.data(), &length);
    // "Too small" leaves the operation active, so one retry uses the reported length. A length of
    // 2048 passes and enlarges the buffer from 1024; 70000 exceeds the 65536 limit and is not
    // tried.
    if (rv == CKR_BUFFER_TOO_SMALL && length > scratch.size() && length <= kLargestSignature) {
        scratch.assign(length, 0);
        m_pFunctions->C_Sign(m_Session.GetHandle(), input, inputLength, scratch.data(), &length);
    }
    // The discarded output may be a valid signature, so it is wiped before the memory is released.
    OPENSSL_cleanse(scratch.data(), scratch.size());
}

// Checks arguments and mechanism first, so bad input never reaches the token. Then it starts the
// operation, logs in again if the key demands it, asks for the signature length and signs.
PKCS11Array<unsigned char> Slot::Sign(MechanismType::Type mechanism, const PrivateKey* key,
                                      const PKCS11Array<unsigned char>& data, const MechanismParameter* parameter) {
    if (data.IsEmpty() || key == nullptr) PKCS11Exception::Throw(ErrInvalidArgument, "Slot::Sign");
    // Going through unsigned int keeps a value with the top bit set from being sign-extended to a
    // 64-bit unsigned long.
    const unsigned long m = static_cast<unsigned int>(mechanism);
    const bool withParameter = Among(m, kSignWithParameter, sizeof kSignWithParameter / sizeof kSignWithParameter[0]);
    if (withParameter) {
        if (parameter == nullptr) PKCS11Exception::Throw(ErrInvalidArgument, "Slot::Sign");
    } else if (!Among(m, kSignPlain, sizeof kSignPlain / sizeof kSignPlain[0])) {
        PKCS11Exception::Throw(ErrAlgorithm, "Slot::Sign");
    }
    // Read before the operation starts: a token that does not report the
    // attribute gives a key that needs no login of its own.
    const bool alwaysAuthenticate = key->m_AlwaysAuthenticate.IsPresent() && key->m_AlwaysAuthenticate.GetValue() != 0;

    std::unique_ptr<void, FreeDeleter> block;
    unsigned long blockLength = 0;
    if (withParameter) {
        void* p = nullptr;
        parameter->GetParameter(&p, &blockLength);
        block.reset(p);
        // A null block must not travel with a non-zero length.
        if (!block) blockLength = 0;
    }
    // The session may be renewed here but not between C_SignInit and the last C_Sign, because the
    // active operation belongs to the session it was started on.
    m_Session.CheckState();
    CK_MECHANISM cryptokiMechanism = {m, block.get(), blockLength};
    CheckRv(m_pFunctions->C_SignInit(m_Session.GetHandle(), &cryptokiMechanism, key->GetHandle()), "C_SignInit");
    // The parameter is needed only by C_SignInit, so the block is freed before the login and the
    // signing calls.
    block.reset();

    CK_BYTE_PTR input = const_cast<CK_BYTE_PTR>(data.GetData());
    const CK_ULONG inputLength = data.GetSize();
    try {
        // Cryptoki accepts a context-specific login only while an operation is active, so it has
        // to stand after C_SignInit and before C_Sign. It is inside the try so that a failed login
        // also ends the operation.
        if (alwaysAuthenticate) Login(UserType::ContextSpecific);
        CK_ULONG length = 0;
        // With a null output C_Sign only reports the length and keeps the operation active for the
        // real call.
        CheckRv(m_pFunctions->C_Sign(m_Session.GetHandle(), input, inputLength, nullptr, &length), "C_Sign");
        PKCS11Array<unsigned char> signature(length);
        CheckRv(m_pFunctions->C_Sign(m_Session.GetHandle(), input, inputLength, signature.GetData(), &length),
                "C_Sign");
        // The first length may be an upper bound: if 512 was reported and 256 bytes were written,
        // the result is cut to 256.
        if (length < signature.GetSize()) signature = PKCS11Array<unsigned char>(signature.GetData(), length);
        return signature;
    } catch (...) {
        EndSignOperation(data);
        throw;
    }
}

// Hashes the data in a single call; empty input is refused with ErrInvalidArgument.
PKCS11Array<unsigned char> Slot::Digest(MechanismType::Type mechanism, const PKCS11Array<unsigned char>& data) {
    if (data.IsEmpty()) PKCS11Exception::Throw(ErrInvalidArgument, "Slot::Digest");
    const unsigned long m = static_cast<unsigned int>(mechanism);
    if (!Among(m, kDigests, sizeof kDigests / sizeof kDigests[0])) PKCS11Exception::Throw(ErrAlgorithm, "Slot::Digest");
    m_Session.CheckState();
    CK_MECHANISM cryptokiMechanism = {m, nullptr, 0};
    CheckRv(m_pFunctions->C_DigestInit(m_Session.GetHandle(), &cryptokiMechanism), "C_DigestInit");
    CK_BYTE digest[kDigestRoom];
    CK_ULONG length = kDigestRoom;
    CheckRv(m_pFunctions->C_Digest(m_Session.GetHandle(), const_cast<CK_BYTE_PTR>(data.GetData()), data.GetSize(),
                                   digest, &length),
            "C_Digest");
    // The reported length must not make the copy below read past the local buffer.
    if (length > kDigestRoom) length = kDigestRoom;
    return PKCS11Array<unsigned char>(digest, length);
}

// Creates an RSA key pair from two templates. Either output pointer may be null when the caller
// does not want that object; the key is still generated. Returned objects belong to the caller.
void Slot::GenerateKeyPair(MechanismType::Type mechanism, PublicKey* publicTemplate, PrivateKey* privateTemplate,
                           PublicKey** publicKey, PrivateKey** privateKey) {
    if (publicTemplate == nullptr || privateTemplate == nullptr)
        PKCS11Exception::Throw(ErrInvalidArgument, "Slot::GenerateKeyPair");
    if (static_cast<unsigned int>(mechanism) != CKM_RSA_PKCS_KEY_PAIR_GEN)
        PKCS11Exception::Throw(ErrAlgorithm, "Slot::GenerateKeyPair");
    m_Session.CheckState();
    // Both outputs are cleared before the token is asked, so an error further down leaves null in
    // them.
    if (publicKey != nullptr) *publicKey = nullptr;
    if (privateKey != nullptr) *privateKey = nullptr;

    AttributeTemplate publicAttributes, privateAttributes;
    publicTemplate->GetAttributes(publicAttributes);
    privateTemplate->GetAttributes(privateAttributes);
    CryptokiTemplate publicT(publicAttributes);
    CryptokiTemplate privateT(privateAttributes);
    CK_MECHANISM cryptokiMechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicHandle = 0, privateHandle = 0;
    CheckRv(m_pFunctions->C_GenerateKeyPair(m_Session.GetHandle(), &cryptokiMechanism, publicT.Get(), publicT.Count(),
                                            privateT.Get(), privateT.Count(), &publicHandle, &privateHandle),
            "C_GenerateKeyPair");
    // Both objects are loaded before either is handed out. If loading the private one throws, the
    // unique_ptr frees the public one and the caller's pointers stay null.
    std::unique_ptr<Object> loadedPublic, loadedPrivate;
    if (publicKey != nullptr) loadedPublic.reset(ObjectLoader::Load(publicHandle, m_Session.GetHandle(), m_pFunctions));
    if (privateKey != nullptr)
        loadedPrivate.reset(ObjectLoader::Load(privateHandle, m_Session.GetHandle(), m_pFunctions));
    // An object that the token reports as another class is not handed out.
    if (publicKey != nullptr) {
        *publicKey = dynamic_cast<PublicKey*>(loadedPublic.get());
        // Released only when the cast succeeds; otherwise the unique_ptr deletes the object and
        // the caller receives null.
        if (*publicKey != nullptr) loadedPublic.release();
    }
    if (privateKey != nullptr) {
        *privateKey = dynamic_cast<PrivateKey*>(loadedPrivate.get());
        if (*privateKey != nullptr) loadedPrivate.release();
    }
}

}  // namespace QORPKCS11Lib
