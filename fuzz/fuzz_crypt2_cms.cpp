// Outside bytes through the CMS classes: the first byte picks the road.
//   0 a DER SignedData decoded (content supplied as if detached), every
//     signer record read, re-encoded and decoded again; the same bytes
//     decoded as CAdES with every CAdES record read, copied and upgraded to
//     a level that needs no authority
//   1 a DER Attribute through the signing-certificate, MIME-type and
//     time-stamp attribute decoders and the attribute value reader; the
//     same bytes as the value of a revocation-values and a revocation-
//     archival attribute through the revocation list reader
// The library's and the time-stamp and OCSP libraries' exceptions are
// documented answers; anything else is a finding.
#include <cstddef>
#include <cstdint>

#include "Crypt2FuzzSupport.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/cms/MimeTypeAttribute.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/cms/SigningCertificateAttribute.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"

using namespace QORCrypt2Lib;
using pelmora_fuzz::CmsStep;

namespace {

void Signers(const SignedCms& cms) {
    for (unsigned long i = 0; i < cms.GetSignerInfoCount(); ++i) {
        const SignedCms::SignerInfo* info = cms.GetSignerInfo(i);
        CmsStep([&] { info->HasSignedAttributes(); });
        CmsStep([&] { info->GetSignedAttrCount("1.2.840.113549.1.9.4"); });
        CmsStep([&] { info->GetUnsignedAttrCount(225); });
        CmsStep([&] { info->GetContentTypeAttr(); });
        CmsStep([&] { info->GetSigningTimeAttr(); });
        CmsStep([&] { info->GetSignatureValueSHA1HashHex(); });
        CmsStep([&] { info->GetHashAlgorithmOID(); });
        CmsStep([&] { SignedCms::SignerInfo::ComputeSignatureHash(info->GetSigner(), CryptHash::cptHashSHA256); });
        for (size_t t = 0; t < info->GetSignatureTimeStamps().GetSize(); ++t)
            CmsStep([&] {
                TimeStampAttribute copy(info->GetSignatureTimeStamps()[t]);
                copy.Encode();
            });
    }
}

void CadesSigners(SignedCades& cades) {
    for (unsigned long i = 0; i < cades.GetSignerInfoCount(); ++i) {
        const SignedCades::SignerInfo* info = cades.GetSignerInfo(i);
        info->GetCadesType();
        info->GetCadesLevels().GetSize();
        info->GetSigningCertificateIdCount();
        info->GetSignaturePolicyAttribute().GetQualifiers().GetSize();
        info->GetMimeTypeAttribute().GetMimeType();
        CmsStep([&] { info->GetTimeStampCertificateHashNames(); });
        CmsStep([&] { info->GetSigningCertAttr(); });
        CmsStep([&] { info->GetSignaturePolicyAttr(); });
        CmsStep([&] { info->GetMimeTypeAttr(); });
        CmsStep([&] { info->HasSignedAttribute(qorstd::QORString("1.2.840.113549.1.9.16.2.15")); });
        CmsStep([&] {
            SignedCades::SignerInfo copy(*info);
            copy = *info;
            cades.UpdateSignerCades(copy);
        });
    }
    CmsStep([&] { cades.Upgrade(SignedCades::cptCadesEpes, nullptr); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = QORCrypt2_Initialize(0);
    (void)started;
    if (size < 2) return 0;
    const qorstd::QORArray<unsigned char> bytes(data + 1, size - 1);
    switch (data[0] % 2) {
        case 0: {
            SignedCms cms(qorstd::QORArray<unsigned char>(data, size < 16 ? size : 16));
            CmsStep([&] { cms.Decode(bytes); });
            Signers(cms);
            CmsStep([&] {
                const qorstd::QORArray<unsigned char> again = cms.Encode();
                SignedCms other;
                if (!again.IsEmpty()) other.Decode(again);
                Signers(other);
            });
            SignedCades cades(qorstd::QORArray<unsigned char>(data, size < 16 ? size : 16));
            CmsStep([&] { cades.Decode(bytes); });
            CadesSigners(cades);
            break;
        }
        default: {
            CmsStep([&] {
                SigningCertificateAttribute a;
                a.Decode(bytes);
                SigningCertificateAttribute b(a);
                b = a;
            });
            CmsStep([&] {
                MimeTypeAttribute a;
                a.Decode(bytes);
                a.GetMimeType();
            });
            CmsStep([&] {
                TimeStampAttribute a;
                a.Decode(bytes);
                TimeStampAttribute b(a);
                b = a;
            });
            CmsStep([&] {
                const unsigned char* p = bytes.GetData();
                X509_ATTRIBUTE* attribute = d2i_X509_ATTRIBUTE(nullptr, &p, static_cast<long>(bytes.GetSize()));
                if (attribute == nullptr) return;
                CmsStep([&] { X509Attribute::GetValue(attribute); });
                X509Attribute::GetOID(attribute);
                X509_ATTRIBUTE_free(attribute);
            });
            // The same bytes as the value of each revocation attribute.
            for (const char* oid : {"1.2.840.113549.1.9.16.2.24", "1.2.840.113583.1.1.8"})
                CmsStep([&] {
                    X509_ATTRIBUTE* attribute = X509Attribute::CreateAttribute(oid, V_ASN1_SEQUENCE, bytes.GetData(),
                                                                               static_cast<int>(bytes.GetSize()));
                    qorstd::QORVector<X509Crl> crls;
                    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> responses;
                    CmsStep([&] { SignedCms::SignerInfo::ParseRevocationLists(attribute, crls, responses); });
                    X509_ATTRIBUTE_free(attribute);
                });
            break;
        }
    }
    return 0;
}
