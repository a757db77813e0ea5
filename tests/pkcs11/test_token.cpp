// The library against a SoftHSM2 token: module, slots, objects, PINs,
// signing (checked by the openssl command), digest and key generation.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

#include "token_env.h"

using namespace QORPKCS11Lib;
using namespace pkcs11test;

namespace {

// The stream buffer iterators hand over raw bytes and skip no whitespace, which a DER file needs.
// A path that cannot be opened gives an empty vector, so a comparison with token data fails
// without an exception.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Copies the bytes into a type that gtest can compare and print. The copy also outlives the
// temporary array that a call such as Sign returns.
std::vector<unsigned char> ToVector(const PKCS11Array<unsigned char>& a) {
    return std::vector<unsigned char>(a.GetData(), a.GetData() + a.GetSize());
}

// OpensslVerifies and VerifiesWith read this text directly and do not take the message as an
// argument. A signature meant for either of them has to be made over exactly these bytes.
const std::string kData = "Pelmora signs this text.";

// CK_RSA_PKCS_PSS_PARAMS for SHA-256 with a 32-byte salt.
class PssSha256 : public MechanismParameter {
public:
    // The block comes from malloc and leaves through *block; this object keeps no pointer to it,
    // so it cannot release it later. Each call makes a new block.
    void GetParameter(void** block, unsigned long* length) const override {
        CK_RSA_PKCS_PSS_PARAMS* p = static_cast<CK_RSA_PKCS_PSS_PARAMS*>(std::malloc(sizeof(CK_RSA_PKCS_PSS_PARAMS)));
        p->hashAlg = CKM_SHA256;
        p->mgf = CKG_MGF1_SHA256;
        // The salt length is in bytes and has to agree with rsa_pss_saltlen:32 in
        // SignAndVerifyWithOpenssl, or openssl refuses a signature that is otherwise good.
        p->sLen = 32;
        *block = p;
        *length = sizeof *p;
    }
};

// Carries a plain PKCS#11 mechanism number into the library's enum, so the tests can also pass
// mechanisms that the library is expected to refuse.
MechanismType::Type Mech(CK_MECHANISM_TYPE m) { return static_cast<MechanismType::Type>(m); }

// Whether openssl accepts the signature over kData with the public key file.
bool OpensslVerifies(const std::string& dir, const std::string& publicKey, const std::vector<unsigned char>& signature,
                     const std::string& options) {
    // The two file names are fixed, so a second check in the same directory uses the same paths
    // again; the tests run their checks one after the other.
    WriteFile(dir + "/data.bin", reinterpret_cast<const unsigned char*>(kData.data()), kData.size());
    WriteFile(dir + "/sig.bin", signature.data(), signature.size());
    // openssl exits with 0 when the signature verifies. Any other outcome, a missing key file
    // included, also counts as "not verified", and its message is lost in /dev/null. The options
    // stay unquoted because they may hold several words, such as two -sigopt pairs.
    return Run("openssl dgst -sha256 -verify '" + publicKey + "' " + options + " -signature '" + dir + "/sig.bin' '" +
               dir + "/data.bin' >/dev/null 2>&1") == 0;
}

// Cryptoki returns an ECDSA signature as r followed by s, both of the same width, while openssl
// expects a DER sequence of two integers. With 64 bytes, half is 32: r is bytes 0 to 31 and s is
// bytes 32 to 63.
std::vector<unsigned char> EcdsaToDer(const std::vector<unsigned char>& rs) {
    const size_t half = rs.size() / 2;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes over both numbers, so freeing sig later frees them too; a BN_free of
    // their own would be a double free.
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), static_cast<int>(half), nullptr),
                   BN_bin2bn(rs.data() + half, static_cast<int>(half), nullptr));
    unsigned char* der = nullptr;
    // Because der is null, i2d_ECDSA_SIG allocates the buffer itself, and it must go back through
    // OPENSSL_free. An error gives a length of zero or less, which becomes an empty vector.
    int n = i2d_ECDSA_SIG(sig, &der);
    std::vector<unsigned char> out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

// PKCS#1 v1.5 SHA-256 signature check with the public key read off the token.
bool VerifiesWith(const RSAPublicKey& key, const std::vector<unsigned char>& signature) {
    // Both attributes are big-endian byte strings, the form that BN_bin2bn reads. The references
    // point into key, which has to stay alive during the call.
    const PKCS11Array<unsigned char>& n = key.m_Modulus.GetValue();
    const PKCS11Array<unsigned char>& e = key.m_PublicExponent.GetValue();
    BIGNUM* bn = BN_bin2bn(n.GetData(), static_cast<int>(n.GetSize()), nullptr);
    BIGNUM* be = BN_bin2bn(e.GetData(), static_cast<int>(e.GetSize()), nullptr);
    // The builder refers to the pushed numbers until OSSL_PARAM_BLD_to_param has run, so bn and be
    // may not be freed before that. Here they are released at the very end.
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // Starts as null so that EVP_PKEY_fromdata creates the key object, and so that a key that was
    // not built can be told apart below.
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // The comparison with 1 matters: OpenSSL reports a mismatch as 0 and some errors as a negative
    // number, which would count as true. No padding is set, so the RSA default, PKCS#1 v1.5,
    // applies; a PSS signature would fail here.
    bool ok = pkey != nullptr && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
              EVP_DigestVerify(md, signature.data(), signature.size(),
                               reinterpret_cast<const unsigned char*>(kData.data()), kData.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn);
    BN_free(be);
    return ok;
}

}  // namespace

// ModulePath is not overridden, so these tests run on the fixture's default module, whereas
// PKCS11ShimTest puts its own library in that place.
class PKCS11TokenTest : public TokenTest {};

TEST_F(PKCS11TokenTest, ModuleSlotsAndTokens) {
    ModuleInfo info = m_module->GetInfo();
    EXPECT_EQ(2, info.cryptokiVersion.major);
    EXPECT_STREQ(L"SoftHSM", info.manufacturer.c_str());
    EXPECT_FALSE(info.libraryDescription.empty());

    PKCS11Vector<Slot*> present = m_module->GetSlots(1, 0);
    // The first argument limits the list to slots with a token present. Without that limit the
    // list can only be as long or longer, hence the comparison below.
    PKCS11Vector<Slot*> all = m_module->GetSlots(0, 0);
    EXPECT_EQ(4u, present.GetSize());  // three tokens and the free slot's empty token
    EXPECT_GE(all.GetSize(), present.GetSize());
    // The same identifier gives the same Slot; without the vendor function
    // the flag changes nothing.
    PKCS11Vector<Slot*> again = m_module->GetSlots(1, 1);
    // The sizes must agree before the loop, which indexes both lists with the same i. The loop
    // compares pointers, so the order of the slots has to be the same as well.
    ASSERT_EQ(present.GetSize(), again.GetSize());
    for (size_t i = 0; i < present.GetSize(); ++i) EXPECT_EQ(present[i], again[i]);

    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    SlotInfo si = slot->GetSlotInfo();
    EXPECT_TRUE(si.IsTokenPresent());
    EXPECT_FALSE(si.description.empty());
    TokenInfo ti = slot->GetTokenInfo();
    EXPECT_STREQ(L"SoftHSM project", ti.manufacturer.c_str());
    // The serial number field of a Cryptoki token has room for 16 characters, and this token fills
    // it, so no padding was cut off.
    EXPECT_EQ(16u, ti.serialNumber.length());
    EXPECT_TRUE(ti.flags & CKF_TOKEN_INITIALIZED);
    EXPECT_TRUE(ti.flags & CKF_USER_PIN_INITIALIZED);
    EXPECT_FALSE(ti.HasProtectedAuthenticationPath());
    EXPECT_EQ(4u, ti.minPinLen);
    // The plain module has no vendor entry points to hand out, and the call throws instead of
    // returning empty pointers. PKCS11ShimTest covers the case where the entries exist.
    EXPECT_THROW(slot->GetGemaltoCardProperties(), PKCS11Exception);

    // No session has been asked for so far; this call opens one on demand. It is a read-write
    // session, and without a login its state is public.
    SessionInfo session = slot->GetSessionInfo();
    EXPECT_EQ(slot->GetSlotID(), session.slotID);
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), session.state);
    EXPECT_EQ(static_cast<unsigned int>(CKF_RW_SESSION | CKF_SERIAL_SESSION), session.flags);

    PKCS11Vector<MechanismInfo> mechanisms = slot->GetMechanisms();
    // The flags catch a mechanism that is missing from the list. Without them the checks inside
    // the loop would simply not run and the test would pass.
    bool rsa = false, sha512 = false;
    for (size_t i = 0; i < mechanisms.GetSize(); ++i) {
        const MechanismInfo& m = mechanisms[i];
        if (m.type == CKM_RSA_PKCS) {
            rsa = true;
            EXPECT_TRUE(m.flags & CKF_SIGN);
            // The reported key range has to cover at least 1024 to 4096 bits, so the lower bound
            // may be smaller and the upper bound larger.
            EXPECT_LE(m.minKeySize, 1024u);
            EXPECT_GE(m.maxKeySize, 4096u);
        }
        if (m.type == CKM_SHA512) sha512 = true;
    }
    EXPECT_TRUE(rsa);
    EXPECT_TRUE(sha512);
}

TEST_F(PKCS11TokenTest, LoadFailures) {
    // The last argument of the macro names the call that failed. Here no library is found, so the
    // failure belongs to dlopen and no symbol is looked up.
    EXPECT_P11_THROW(PKCS11Module(L"/nonexistent/libnothing.so"), ErrSystemCall, "dlopen");
    EXPECT_P11_THROW(PKCS11Module(L""), ErrSystemCall, "dlopen");
    // dlopen itself takes a null name to mean the running program and succeeds. Passing the null
    // through would move the failure on to dlsym, so the expected "dlopen" pins down that it is
    // refused earlier.
    EXPECT_P11_THROW(PKCS11Module(nullptr), ErrSystemCall, "dlopen");
    // This library loads, and the failure comes one step later, when its entry point is looked up.
    EXPECT_P11_THROW(PKCS11Module(L"" PELMORA_P11_NOFUNCTIONLIST), ErrSystemCall, "dlsym");
    // The fixture has already initialised this module, so a second call meets the token library's
    // own refusal.
    EXPECT_P11_THROW(m_module->Initialize(), ErrCryptokiAlreadyInitialized, "C_Initialize");
}

TEST_F(PKCS11TokenTest, CertificatesAndPublicObjects) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    // The list holds plain pointers that the caller must give back through FreeObjectList, as is
    // done after the loop.
    PKCS11Vector<Object*> certs = slot->FindObjects(Slot::Certificates);
    ASSERT_EQ(2u, certs.GetSize());
    // The token may return the certificates in either order, so the label picks the file to
    // compare with. The count is checked before files[label] is used, because operator[] would
    // quietly add an empty name for an unknown label.
    std::map<std::wstring, std::string> files = {{L"rsa", "rsa-cert.der"}, {L"ec", "ec-cert.der"}};
    for (size_t i = 0; i < certs.GetSize(); ++i) {
        X509Certificate* c = dynamic_cast<X509Certificate*>(certs[i]);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(static_cast<unsigned int>(CKO_CERTIFICATE), static_cast<unsigned int>(c->m_Class.GetValue()));
        EXPECT_EQ(0u, static_cast<unsigned int>(c->m_CertificateType.GetValue()));
        const std::wstring label = c->m_Label.GetValue().c_str();
        ASSERT_EQ(1u, files.count(label));
        EXPECT_EQ(ReadFile(FixtureDir() + "/" + files[label]), ToVector(c->m_Value.GetValue()));
        EXPECT_EQ(1u, c->m_Id.GetValue().GetSize());
        EXPECT_FALSE(c->m_Subject.GetValue().IsEmpty());
        EXPECT_FALSE(c->m_SerialNumber.GetValue().IsEmpty());
        EXPECT_EQ(1, c->m_Token.GetValue());
    }
    slot->FreeObjectList(certs);

    // Private keys are not visible before a login.
    PKCS11Vector<Object*> keys = slot->FindObjects(Slot::PrivateKeys);
    // An empty result is no error, even though the keys exist: PrivateKeysAfterLogin finds two of
    // them on the token with the same label.
    EXPECT_EQ(0u, keys.GetSize());

    PKCS11Vector<Object*> data = slot->FindObjects(Slot::DataObjects);
    ASSERT_EQ(1u, data.GetSize());
    DataObject* note = dynamic_cast<DataObject*>(data[0]);
    ASSERT_NE(nullptr, note);
    EXPECT_STREQ(L"pelmora", note->m_Application.GetValue().c_str());
    EXPECT_EQ(ToVector(Bytes("pelmora data")), ToVector(note->m_Value.GetValue()));
    slot->FreeObjectList(data);

    // A mask without any bit selects no class. It gives an empty list and does not fall back to
    // everything.
    EXPECT_EQ(0u, slot->FindObjects(static_cast<Slot::ObjectType>(0)).GetSize());
    PKCS11Vector<Object*> every = slot->FindObjects(static_cast<Slot::ObjectType>(0x3F));
    PKCS11Vector<Object*> grouped = slot->FindObjects(static_cast<Slot::ObjectType>(0x0F));
    EXPECT_EQ(5u, every.GetSize());  // 2 certificates, 2 public keys, 1 data object
    EXPECT_EQ(5u, grouped.GetSize());
    // Grouped by class in mask-bit order.
    EXPECT_NE(nullptr, dynamic_cast<DataObject*>(grouped[0]));
    // With one data object, two certificates and two public keys, the groups occupy index 0,
    // indexes 1 to 2 and indexes 3 to 4. Index 4 is therefore the last public key. No private key
    // follows, because nobody is logged in.
    EXPECT_NE(nullptr, dynamic_cast<Certificate*>(grouped[1]));
    EXPECT_NE(nullptr, dynamic_cast<PublicKey*>(grouped[4]));
    slot->FreeObjectList(every);
    slot->FreeObjectList(grouped);

    // The label alone is not unique: "rsa" names a certificate, a public key and a private key.
    // The class has to be part of the search.
    std::unique_ptr<Found> rsaCert = FindByLabel(slot, L"rsa", CKO_CERTIFICATE);
    EXPECT_EQ(1u, rsaCert->objects.GetSize());
    std::unique_ptr<Found> rsaPub = FindByLabel(slot, L"rsa", CKO_PUBLIC_KEY);
    ASSERT_EQ(1u, rsaPub->objects.GetSize());
    RSAPublicKey* pub = dynamic_cast<RSAPublicKey*>(rsaPub->objects[0]);
    ASSERT_NE(nullptr, pub);
    EXPECT_EQ(2048u, pub->m_ModulusBits.GetValue());
    // 2048 bits are 256 bytes, so the modulus comes without a leading zero byte.
    EXPECT_EQ(256u, pub->m_Modulus.GetValue().GetSize());
    std::unique_ptr<Found> ecPub = FindByLabel(slot, L"ec", CKO_PUBLIC_KEY);
    ASSERT_EQ(1u, ecPub->objects.GetSize());
    // An elliptic curve key is not loaded as an RSAPublicKey; its key type is read through the
    // common base PublicKey.
    EXPECT_EQ(nullptr, dynamic_cast<RSAPublicKey*>(ecPub->objects[0]));
    EXPECT_EQ(3u, static_cast<unsigned int>(dynamic_cast<PublicKey*>(ecPub->objects[0])->m_KeyType.GetValue()));

    // A list may contain a null entry, and FreeObjectList has to pass over it.
    PKCS11Vector<Object*> withNull;
    withNull.Add(nullptr);
    slot->FreeObjectList(withNull);
}

TEST_F(PKCS11TokenTest, TwentyFiveCertificates) {
    Slot* slot = SlotOf(L"many");
    ASSERT_NE(nullptr, slot);
    // PKCS11ShimTest shows the search fetching at most 10 handles a time, so this list has to be
    // put together from several pages.
    PKCS11Vector<Object*> certs = slot->FindObjects(Slot::Certificates);
    EXPECT_EQ(25u, certs.GetSize());
    // The set keeps distinct labels. 25 entries with 25 labels mean that no page was read twice
    // and none was skipped. The cast to a reference throws if an entry is not an X.509
    // certificate.
    std::set<std::wstring> labels;
    for (size_t i = 0; i < certs.GetSize(); ++i)
        labels.insert(dynamic_cast<X509Certificate&>(*certs[i]).m_Label.GetValue().c_str());
    EXPECT_EQ(25u, labels.size());
    EXPECT_EQ(1u, labels.count(L"cert25"));
    slot->FreeObjectList(certs);
}

TEST_F(PKCS11TokenTest, PrivateKeysAfterLogin) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    // Answers().pin is what the test's PIN dialog replies. The wrong PIN comes first, so the login
    // that follows also shows that a refused attempt leaves the session usable.
    Answers().pin = "0000";
    EXPECT_P11_THROW(slot->Login(UserType::User), ErrPinIncorrect, "C_Login");
    EXPECT_EQ(1u, Answers().dialogCalls.size());  // asked once, no second attempt
    EXPECT_EQ((PinCall{1, 1, 0}), Answers().dialogCalls[0]);
    Answers().pin = "1234";
    slot->Login(UserType::User);
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_USER_FUNCTIONS), slot->GetSessionInfo().state);

    PKCS11Vector<Object*> keys = slot->FindObjects(Slot::PrivateKeys);
    ASSERT_EQ(2u, keys.GetSize());
    int rsaKeys = 0, ecKeys = 0;
    for (size_t i = 0; i < keys.GetSize(); ++i) {
        // RSA keys have a class of their own. The other key falls into the else branch and is
        // checked through PrivateKey, since an RSA attribute would have no meaning for it.
        if (RSAPrivateKey* rsa = dynamic_cast<RSAPrivateKey*>(keys[i])) {
            ++rsaKeys;
            EXPECT_EQ(1, rsa->m_Sensitive.GetValue());
            EXPECT_FALSE(rsa->m_PrivateExponent.IsPresent());  // sensitive: stays absent
            EXPECT_FALSE(rsa->m_Prime1.IsPresent());
            // Sensitivity hides the private parts only; the modulus stays readable.
            EXPECT_EQ(256u, rsa->m_Modulus.GetValue().GetSize());
            // The attribute is present here with the value 0, in contrast to the shim test where
            // the token does not know it. Neither case makes Sign ask for the PIN again.
            EXPECT_EQ(0, rsa->m_AlwaysAuthenticate.GetValue());
        } else {
            PrivateKey* ec = dynamic_cast<PrivateKey*>(keys[i]);
            ASSERT_NE(nullptr, ec);
            ++ecKeys;
            EXPECT_EQ(3u, static_cast<unsigned int>(ec->m_KeyType.GetValue()));
            EXPECT_EQ(1, ec->m_Sign.GetValue());
        }
    }
    EXPECT_EQ(1, rsaKeys);
    EXPECT_EQ(1, ecKeys);
    slot->FreeObjectList(keys);
    slot->Logout();
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), slot->GetSessionInfo().state);

    Answers().cancel = true;
    EXPECT_P11_THROW(slot->Login(UserType::User), ErrCanceled, "Slot::Login");
    // Only the pad callback remains, and this token has no PIN pad, so the pad cannot stand in for
    // the dialog. The cancel flag is still set, yet the result is ErrNoCallback: the missing
    // callback is noticed before anybody is asked.
    QORPKCS11_SetCallbacks(nullptr, TestPad);
    EXPECT_P11_THROW(slot->Login(UserType::User), ErrNoCallback, "Slot::Login");
}

TEST_F(PKCS11TokenTest, SecretKeysAreNotLoaded) {
    Slot* slot = SlotOf(L"secret");
    ASSERT_NE(nullptr, slot);
    slot->Login(UserType::User);
    // A secret key makes the whole search fail and is not silently left out. The same holds for
    // AllObjects, so a caller gets no partial list from a token where such a key is found.
    EXPECT_P11_THROW(slot->FindObjects(Slot::SecretKeys), ErrNotImplemented, "ObjectLoader::LoadSecretKey");
    EXPECT_P11_THROW(slot->FindObjects(Slot::AllObjects), ErrNotImplemented, "ObjectLoader::LoadSecretKey");
    slot->Logout();
}

TEST_F(PKCS11TokenTest, SignAndVerifyWithOpenssl) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    slot->Login(UserType::User);
    // rsaKey and ecKey below point into these two results, so both must live until the last Sign
    // call.
    std::unique_ptr<Found> rsa = FindByLabel(slot, L"rsa", CKO_PRIVATE_KEY);
    std::unique_ptr<Found> ec = FindByLabel(slot, L"ec", CKO_PRIVATE_KEY);
    ASSERT_EQ(1u, rsa->objects.GetSize());
    ASSERT_EQ(1u, ec->objects.GetSize());
    const PrivateKey* rsaKey = dynamic_cast<PrivateKey*>(rsa->objects[0]);
    const PrivateKey* ecKey = dynamic_cast<PrivateKey*>(ec->objects[0]);
    const std::string dir = m_tokens.Path();

    // This mechanism hashes on the token, so the text itself is passed. The signature is as long
    // as the modulus, 256 bytes for a 2048-bit key.
    std::vector<unsigned char> pkcs1 = ToVector(slot->Sign(Mech(CKM_SHA256_RSA_PKCS), rsaKey, Bytes(kData), nullptr));
    EXPECT_EQ(256u, pkcs1.size());
    EXPECT_TRUE(OpensslVerifies(dir, FixtureDir() + "/rsa-pub.pem", pkcs1, ""));
    // Flipping one bit must turn the answer around. This guards against a check that accepts
    // everything and would make the other assertions worthless.
    pkcs1[10] ^= 1;
    EXPECT_FALSE(OpensslVerifies(dir, FixtureDir() + "/rsa-pub.pem", pkcs1, ""));

    // The parameter object carries the hash, the mask function and the salt length to the token.
    // openssl would assume PKCS#1 v1.5, so the padding and the salt have to be named on its side
    // too.
    PssSha256 pss;
    std::vector<unsigned char> pssSig = ToVector(slot->Sign(Mech(CKM_SHA256_RSA_PKCS_PSS), rsaKey, Bytes(kData), &pss));
    EXPECT_TRUE(OpensslVerifies(dir, FixtureDir() + "/rsa-pub.pem", pssSig,
                                "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"));

    // CKM_ECDSA signs a finished digest and hashes nothing, so the test computes SHA-256 first.
    // openssl dgst hashes data.bin the same way, and both sides end up with the same 32 bytes.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(kData.data()), kData.size(), digest);
    std::vector<unsigned char> rs =
        ToVector(slot->Sign(Mech(CKM_ECDSA), ecKey, PKCS11Array<unsigned char>(digest, sizeof digest), nullptr));
    // Two halves of 32 bytes, padded to full width, so the length does not vary with the values of
    // r and s.
    EXPECT_EQ(64u, rs.size());
    EXPECT_TRUE(OpensslVerifies(dir, FixtureDir() + "/ec-pub.pem", EcdsaToDer(rs), ""));
    // ECDSA with SHA-1 is handed to the token, which does not offer it.
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_ECDSA_SHA1), ecKey, Bytes(kData), nullptr), ErrMechanismInvalid, "C_SignInit");

    // Refusals before any Cryptoki call.
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_SHA256_RSA_PKCS_PSS), rsaKey, Bytes(kData), nullptr), ErrInvalidArgument,
                     "Slot::Sign");
    // The last argument tells who refused: "Slot::Sign" is the library's own check, while the
    // SHA-1 case above got as far as C_SignInit in the token.
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_SHA224_RSA_PKCS), rsaKey, Bytes(kData), nullptr), ErrAlgorithm, "Slot::Sign");
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_SHA256_RSA_PKCS), rsaKey, PKCS11Array<unsigned char>(), nullptr),
                     ErrInvalidArgument, "Slot::Sign");
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_SHA256_RSA_PKCS), nullptr, Bytes(kData), nullptr), ErrInvalidArgument,
                     "Slot::Sign");
    // A mechanism the key cannot do fails at the token (SoftHSM2 refuses it
    // only in C_Sign), and leaves no
    // operation behind: the next signature works.
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_ECDSA), rsaKey, Bytes(kData), nullptr), ErrGeneralError, "C_Sign");
    // The same key and the same session as in the failed attempt; a leftover operation would make
    // the token refuse this start.
    EXPECT_EQ(256u, slot->Sign(Mech(CKM_SHA256_RSA_PKCS), rsaKey, Bytes(kData), nullptr).GetSize());
    slot->Logout();
}

TEST_F(PKCS11TokenTest, Digest) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    const struct {
        CK_MECHANISM_TYPE mechanism;
        const EVP_MD* md;
    } cases[] = {
        {CKM_SHA_1, EVP_sha1()}, {CKM_SHA256, EVP_sha256()}, {CKM_SHA384, EVP_sha384()}, {CKM_SHA512, EVP_sha512()}};
    // A digest needs no login, so the whole loop runs in a public session.
    for (const auto& c : cases) {
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        // OpenSSL computes the expected value independently of the token. n receives the real
        // length, for example 20 for SHA-1 and 64 for SHA-512, and only that part of the buffer is
        // compared.
        EVP_Digest(kData.data(), kData.size(), expected, &n, c.md, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(expected, expected + n),
                  ToVector(slot->Digest(Mech(c.mechanism), Bytes(kData))));
    }
    // SHA-224 is refused by the library itself, as the name "Slot::Digest" shows, and so is empty
    // input.
    EXPECT_P11_THROW(slot->Digest(Mech(CKM_SHA224), Bytes(kData)), ErrAlgorithm, "Slot::Digest");
    EXPECT_P11_THROW(slot->Digest(Mech(CKM_SHA256), PKCS11Array<unsigned char>()), ErrInvalidArgument, "Slot::Digest");
}

TEST_F(PKCS11TokenTest, GeneratedKeyWithAlwaysAuthenticate) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    slot->Login(UserType::User);
    // With m_Token set to 0 both halves become session objects: they vanish with the session and
    // leave nothing on the token.
    RSAPublicKey publicTemplate;
    publicTemplate.m_Token.SetValue(0);
    publicTemplate.m_Verify.SetValue(1);
    publicTemplate.m_ModulusBits.SetValue(1024);
    RSAPrivateKey privateTemplate;
    privateTemplate.m_Token.SetValue(0);
    privateTemplate.m_Sign.SetValue(1);
    privateTemplate.m_Sensitive.SetValue(1);
    // This attribute makes the token demand a fresh PIN for each private key operation, on top of
    // the login above. The signatures below depend on it.
    privateTemplate.m_AlwaysAuthenticate.SetValue(1);

    EXPECT_P11_THROW(
        slot->GenerateKeyPair(Mech(CKM_EC_KEY_PAIR_GEN), &publicTemplate, &privateTemplate, nullptr, nullptr),
        ErrAlgorithm, "Slot::GenerateKeyPair");
    // Mechanism 0 is CKM_RSA_PKCS_KEY_PAIR_GEN, so the mechanism is acceptable and the missing
    // public template is what gets refused.
    EXPECT_P11_THROW(slot->GenerateKeyPair(Mech(0), nullptr, &privateTemplate, nullptr, nullptr), ErrInvalidArgument,
                     "Slot::GenerateKeyPair");
    // A caller may leave out both result pointers; the pair is generated all the same.
    slot->GenerateKeyPair(Mech(CKM_RSA_PKCS_KEY_PAIR_GEN), &publicTemplate, &privateTemplate, nullptr, nullptr);

    PublicKey* pub = nullptr;
    PrivateKey* priv = nullptr;
    slot->GenerateKeyPair(Mech(CKM_RSA_PKCS_KEY_PAIR_GEN), &publicTemplate, &privateTemplate, &pub, &priv);
    // The returned objects belong to the caller. They are wrapped at once because a failing ASSERT
    // below returns from the test early; rsaPub is just another view of pub and must not be
    // deleted.
    std::unique_ptr<PublicKey> pubOwner(pub);
    std::unique_ptr<PrivateKey> privOwner(priv);
    RSAPublicKey* rsaPub = dynamic_cast<RSAPublicKey*>(pub);
    ASSERT_NE(nullptr, rsaPub);
    ASSERT_NE(nullptr, dynamic_cast<RSAPrivateKey*>(priv));
    EXPECT_EQ(1024u, rsaPub->m_ModulusBits.GetValue());
    EXPECT_EQ(1, priv->m_AlwaysAuthenticate.GetValue());
    EXPECT_FALSE(dynamic_cast<RSAPrivateKey*>(priv)->m_PrivateExponent.IsPresent());

    // Each signature asks for the PIN once more, after the operation started.
    Answers().dialogCalls.clear();
    // The dialog list was cleared just before, so the single entry expected below comes from this
    // signature and not from the login at the top.
    std::vector<unsigned char> sig = ToVector(slot->Sign(Mech(CKM_SHA256_RSA_PKCS), priv, Bytes(kData), nullptr));
    EXPECT_EQ((std::vector<PinCall>{{1, 1, 0}}), Answers().dialogCalls);
    // The public key exists only in this session and has no file for openssl, so it is rebuilt
    // from the attributes read off the token.
    EXPECT_TRUE(VerifiesWith(*rsaPub, sig));

    // A cancelled PIN ends the signing operation it interrupted, so the next
    // signature on the session can start.
    Answers().cancel = true;
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_SHA256_RSA_PKCS), priv, Bytes(kData), nullptr), ErrCanceled, "Slot::Login");
    Answers().cancel = false;
    // A wrong PIN is the second way to interrupt a started signature. It too must end the
    // operation, or the next C_SignInit on this session would find one still active. The good
    // signature afterwards proves it for both cases.
    Answers().pin = "0000";
    EXPECT_P11_THROW(slot->Sign(Mech(CKM_SHA256_RSA_PKCS), priv, Bytes(kData), nullptr), ErrPinIncorrect, "C_Login");
    Answers().pin = "1234";
    sig = ToVector(slot->Sign(Mech(CKM_SHA256_RSA_PKCS), priv, Bytes(kData), nullptr));
    EXPECT_TRUE(VerifiesWith(*rsaPub, sig));
    slot->Logout();
}

TEST_F(PKCS11TokenTest, ChangeAndUnlockPins) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    // The user changes the own PIN without a login.
    Answers().pin = "1234";
    // pin answers for the current PIN and newPin for its replacement. The test has to move pin
    // along itself after each change, as the next lines do.
    Answers().newPin = "4321";
    slot->ChangePIN(UserType::User);
    Answers().pin = "4321";
    slot->Login(UserType::User);
    slot->Logout();

    // The security officer's change ends logged out.
    Answers().pin = "5678";
    // From here on pin stands for the security officer's PIN, which goes from 5678 to 8765.
    Answers().newPin = "8765";
    slot->ChangePIN(UserType::SO);
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), slot->GetSessionInfo().state);
    // A change the token refuses after the SO login leaves no SO logged in.
    Answers().pin = "8765";
    // Two characters are below the minimum length of 4 that the token reports. The current PIN is
    // right, so the login succeeds and the refusal comes from C_SetPIN, which is the path where an
    // officer could be left logged in.
    Answers().newPin = "12";
    EXPECT_P11_THROW(slot->ChangePIN(UserType::SO), ErrPinLenRange, "C_SetPIN");
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), slot->GetSessionInfo().state);

    // Unlock: the SO sets a new user PIN.
    Answers().newPin = "2468";
    // pin still holds 8765 for the officer's login, and newPin becomes the user's PIN. The user's
    // old PIN is not needed, and the login with 2468 shows that it was replaced.
    slot->UnlockPIN();
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), slot->GetSessionInfo().state);
    Answers().pin = "2468";
    slot->Login(UserType::User);
    slot->Logout();
    Answers().pin = "8765";
    Answers().newPin = "1";
    EXPECT_P11_THROW(slot->UnlockPIN(), ErrPinLenRange, "C_InitPIN");
    // After a refusal in C_InitPIN the session has to be public again as well; otherwise the
    // officer's rights would stay open on it.
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), slot->GetSessionInfo().state);
    // With a wrong officer PIN the attempt ends at C_Login, before any user PIN is set.
    Answers().pin = "0000";
    EXPECT_P11_THROW(slot->UnlockPIN(), ErrPinIncorrect, "C_Login");

    // The flag stays set for the three calls below. Each reports the cancellation under its own
    // name, whereas a cancelled login inside Sign is reported as "Slot::Login".
    Answers().cancel = true;
    EXPECT_P11_THROW(slot->ChangePIN(UserType::User), ErrCanceled, "Slot::ChangePIN");
    EXPECT_P11_THROW(slot->UnlockPIN(), ErrCanceled, "Slot::UnlockPIN");
    EXPECT_P11_THROW(slot->InitToken(L"x"), ErrCanceled, "Slot::InitToken");
    // Cancel is still set, so ErrNoCallback also shows that the missing callback is checked before
    // the dialog would be asked.
    QORPKCS11_SetCallbacks(nullptr, nullptr);
    EXPECT_P11_THROW(slot->ChangePIN(UserType::User), ErrNoCallback, "Slot::ChangePIN");
    EXPECT_P11_THROW(slot->UnlockPIN(), ErrNoCallback, "Slot::UnlockPIN");
}

TEST_F(PKCS11TokenTest, InitToken) {
    Slot* slot = SlotOf(L"secret");
    ASSERT_NE(nullptr, slot);
    Answers().pin = "5678";
    slot->InitToken(L"a label much longer than thirty-two bytes");
    // A token label holds 32 bytes. "a label much longer than thirty-" is exactly 32 characters,
    // and the rest, "two bytes", is cut off.
    EXPECT_STREQ(L"a label much longer than thirty-", slot->GetTokenInfo().label.c_str());
    // Initialising removes the user PIN along with the objects, so the flag is gone until an
    // officer sets a new one.
    EXPECT_FALSE(slot->GetTokenInfo().flags & CKF_USER_PIN_INITIALIZED);
    Answers().pin = "0000";
    // A token that is already initialised accepts a new initialisation only with its present
    // officer PIN.
    EXPECT_P11_THROW(slot->InitToken(L"short"), ErrPinIncorrect, "C_InitToken");
    Answers().pin = "5678";
    slot->InitToken(L"short");
    // Cryptoki pads a label with blanks to 32 bytes; the comparison shows that they are trimmed
    // when the label is read.
    EXPECT_STREQ(L"short", slot->GetTokenInfo().label.c_str());
}

TEST_F(PKCS11TokenTest, CreateAndDestroyObjects) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    DataObject made;
    // Neither stored on the token nor private, so the object can be created in a public session
    // without a login.
    made.m_Token.SetValue(0);
    made.m_Private.SetValue(0);
    made.m_Label.SetValue(L"made");
    made.m_Value.SetValue(Bytes("payload"));
    Object* created = nullptr;
    // The second argument receives a new object read back from the token, separate from made. It
    // belongs to the caller, hence the unique_ptr on the next line.
    slot->CreateObject(&made, &created);
    std::unique_ptr<Object> owner(created);
    DataObject* back = dynamic_cast<DataObject*>(created);
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ(L"made", back->m_Label.GetValue().c_str());
    EXPECT_EQ(ToVector(Bytes("payload")), ToVector(back->m_Value.GetValue()));
    EXPECT_EQ(1u, FindByLabel(slot, L"made", CKO_DATA)->objects.GetSize());
    // This removes the object on the token only. The C++ object stays with owner and keeps its
    // handle, so the second DestroyObject below can send that handle and is told that it is
    // invalid.
    slot->DestroyObject(created);
    EXPECT_EQ(0u, FindByLabel(slot, L"made", CKO_DATA)->objects.GetSize());
    EXPECT_P11_THROW(slot->DestroyObject(created), ErrObjectHandleInvalid, "C_DestroyObject");
    EXPECT_P11_THROW(slot->CreateObject(nullptr, nullptr), ErrInvalidArgument, "Slot::CreateObject");
    EXPECT_P11_THROW(slot->DestroyObject(static_cast<const Object*>(nullptr)), ErrInvalidArgument,
                     "Slot::DestroyObject");
    // The attribute is well formed, with no buffer and length 0 as in a query for the length, so
    // the null object is the one thing to refuse.
    CK_ATTRIBUTE a = {CKA_LABEL, nullptr, 0};
    EXPECT_P11_THROW(slot->GetAttributeValue(static_cast<const Object*>(nullptr), &a, 1), ErrInvalidArgument,
                     "Slot::GetAttributeValue");
}

TEST_F(PKCS11TokenTest, LostSessionIsReopened) {
    Slot* slot = SlotOf(L"many");
    ASSERT_NE(nullptr, slot);
    // Logout on a Slot that never opened a session hands the module handle 0.
    EXPECT_P11_THROW(slot->Logout(), ErrSessionHandleInvalid, "C_Logout");
    PKCS11Vector<Object*> first = slot->FindObjects(Slot::Certificates);
    slot->FreeObjectList(first);
    // The token drops every session, as after a card was pulled and put back.
    ASSERT_EQ(static_cast<CK_RV>(CKR_OK), m_module->GetFunctionList()->C_CloseAllSessions(slot->GetSlotID()));
    // The Slot still holds the handle of a session that no longer exists. The search has to open a
    // new session and start over, not report the stale handle; all 25 certificates show that it
    // ran in full.
    PKCS11Vector<Object*> second = slot->FindObjects(Slot::Certificates);
    EXPECT_EQ(25u, second.GetSize());
    slot->FreeObjectList(second);
}

TEST_F(PKCS11TokenTest, FinalizeAndInitializeAgain) {
    Slot* before = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, before);
    // Opens a session, so that Finalize runs while one is still in use.
    before->GetSessionInfo();
    m_module->Finalize();
    m_module->Initialize();
    // The Slot is looked up again, and before is not touched after Finalize. Its session works
    // from a fresh start, public and with no login carried over.
    Slot* after = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), after->GetSessionInfo().state);
}
