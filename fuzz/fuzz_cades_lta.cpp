// Outside bytes through the long-term CAdES classes: the first byte picks
// the road.
//   0 a DER SignedData decoded as a long-term CAdES container: levels,
//     archive time-stamps, for each archive token its hash index (found,
//     decoded, checked against the signature's material, proofs recorded)
//     and the archive imprint input rebuilt; then a long-term verification
//     under a chain policy with an empty trust store
//   1 a DER Attribute through the three ats-hash-index decoders, each index
//     checked against no material and recording into a store
//   2 raw bytes as an ats-hash-index value (versions 1 and 3) decoded and
//     encoded again, and as a ContentInfo whose signer info fields are
//     located
// The library's and the time-stamp and OCSP libraries' exceptions are
// documented answers; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Crypt2FuzzSupport.h"
#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_cms.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/cms/AtsHashIndexAttribute.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace QORCrypt2Lib;
using pelmora_fuzz::CmsStep;

namespace {

void Index(const ATSHashIndexAttributeBase& index, const SignedCades2& owner, const SignedCades2::SignerInfo& signer) {
    CmsStep([&] {
        STACK_OF(X509_ATTRIBUTE)* none = sk_X509_ATTRIBUTE_new_null();
        try {
            index.Verify(owner.GetCertificates(), owner.GetCrls(), owner.GetOcspResponses(), none);
        } catch (...) {
            sk_X509_ATTRIBUTE_free(none);
            throw;
        }
        sk_X509_ATTRIBUTE_free(none);
    });
    CmsStep([&] {
        ValidationDataStore store;
        index.UpdatePOEInfo(owner.GetCertificates(), owner.GetCrls(), owner.GetOcspResponses(),
                            signer.GetSignatureTimeStamps(), signer.GetArchiveTimeStamps(), 1000, &store);
    });
    const qorstd::QORArray<unsigned char> hash(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
    CmsStep([&] { signer.BuildArchiveImprintInput(index, &hash, CryptHash::cptHashSHA256); });
}

void Container(const qorstd::QORArray<unsigned char>& bytes, const qorstd::QORArray<unsigned char>& content) {
    SignedCades2 cades(content);
    CmsStep([&] { cades.Decode(bytes); });
    for (unsigned long i = 0; i < cades.GetSignerInfoCount(); ++i) {
        const SignedCades2::SignerInfo* signer = cades.GetSignerInfo(i);
        CmsStep([&] { signer->GetCades2Type(); });
        for (size_t a = 0; a < signer->GetArchiveTimeStamps().GetSize(); ++a) {
            SignedCades2 token;
            CmsStep([&] {
                const QORTsp2Lib::TspArray<unsigned char> der =
                    signer->GetArchiveTimeStamps()[a].GetTimeStamp().Encode(1);
                token.Decode(der.GetData(), static_cast<long>(der.GetSize()));
            });
            if (token.GetSignerInfoCount() == 0) continue;
            const SignedCades2::SignerInfo* tsa = token.GetSignerInfo(0);
            CmsStep([&] { Index(tsa->ParseATSHashIndex(tsa->GetATSHashIndex()), cades, *signer); });
            CmsStep([&] { Index(tsa->ParseATSHashIndexV2(tsa->GetATSHashIndexV2()), cades, *signer); });
            CmsStep([&] { Index(tsa->ParseATSHashIndexV3(tsa->GetATSHashIndexV3()), cades, *signer); });
        }
    }
    X509MemoryStore trust;
    X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.ChainBuildMode = X509ChainPolicy::cptChainBuildSuppliedValData;
    VerifierCades verifier;
    verifier.SetChainPolicy(&policy);
    ValidationDataStore store;
    CmsStep([&] { cades.Verify(verifier, &store, SignedCades2::cptCades2None); });
}

void Attribute(const qorstd::QORArray<unsigned char>& bytes) {
    SignedCades2 empty;
    ATSHashIndexAttribute v1;
    ATSHashIndexV2Attribute v2;
    ATSHashIndexV3Attribute v3;
    ATSHashIndexAttributeBase* all[] = {&v1, &v2, &v3};
    for (ATSHashIndexAttributeBase* index : all) {
        CmsStep([&] { index->Decode(bytes); });
        CmsStep([&] {
            index->Verify(qorstd::QORVector<X509Certificate>(), qorstd::QORVector<X509Crl>(),
                          QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>(), nullptr);
        });
        CmsStep([&] {
            ValidationDataStore store;
            index->UpdatePOEInfo(qorstd::QORVector<X509Certificate>(), qorstd::QORVector<X509Crl>(),
                                 QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>(),
                                 qorstd::QORVector<TimeStampAttribute>(), qorstd::QORVector<TimeStampAttribute>(), 1,
                                 &store);
        });
        CmsStep([&] { index->HashUnsignedAttribute(index->GetAttribute()); });
    }
    CmsStep([&] {
        ATSHashIndexV3Attribute copy(v3);
        copy = v3;
        copy.Encode();
    });
}

void Raw(const uint8_t* data, size_t size) {
    for (int version : {1, 3}) {
        const unsigned char* p = data;
        CMS_ATS_HASH_INDEX* index = version == 1 ? d2i_CMS_ATS_HASH_INDEX(nullptr, &p, static_cast<long>(size))
                                                 : d2i_CMS_ATS_HASH_INDEX_V3(nullptr, &p, static_cast<long>(size));
        if (index == nullptr) continue;
        unsigned char* out = nullptr;
        const int n = version == 1 ? i2d_CMS_ATS_HASH_INDEX(index, &out) : i2d_CMS_ATS_HASH_INDEX_V3(index, &out);
        if (n > 0) OPENSSL_free(out);
        CMS_ATS_HASH_INDEX_V3_free(index);
    }
    QorCmsSignerFields fields;
    for (int i = 0; i < 3; ++i)
        if (QOR_CMS_SignerInfo_Fields(data, size, i, &fields) && fields.signature.start == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = QORCrypt2_Initialize(0);
    (void)started;
    if (size < 2) return 0;
    const qorstd::QORArray<unsigned char> bytes(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: Container(bytes, qorstd::QORArray<unsigned char>(data, size < 16 ? size : 16)); break;
        case 1: Attribute(bytes); break;
        default: Raw(data + 1, size - 1); break;
    }
    return 0;
}
