// What the signing operations share beyond the signer base.
#include "PadesSigning.h"

#include <cstring>

#include "qorcrypt2/cms/SignerCms.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qorpades2/PadesException.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORPades2Lib {

// The token of the first signature time-stamp of a signer, checked against
// the signature value it stamps: its imprint must be the digest of that
// value, so a token answering some other request is never taken.
const QORTsp2Lib::TspTimeStamp& SignatureTimeStampOf(const QORCrypt2Lib::SignedCms::SignerInfo& signer,
                                                     const PadesLogger& log) {
    const qorstd::QORVector<QORCrypt2Lib::TimeStampAttribute>& stamps = signer.GetSignatureTimeStamps();
    if (stamps.GetSize() == 0) {
        log.Log().Error(L"Created signature has no signature timestamp attributes.");
        PadesException::Throw(kSignError, L"Created signature has no signature timestamp attributes");
    }
    const QORTsp2Lib::TspTimeStamp& token = stamps.GetAt(0).GetTimeStamp();
    const auto& imprint = token.GetMessageImprint();
    const auto algorithm = static_cast<QORCrypt2Lib::CryptHash::cptHashAlgorithm>(imprint.m_eHashAlg);
    const qorstd::QORArray<unsigned char> expected =
        QORCrypt2Lib::SignedCms::SignerInfo::ComputeSignatureHash(signer.GetSigner(), algorithm);
    const auto& hashed = imprint.m_aHashedMessage;
    if (expected.GetSize() == 0 || expected.GetSize() != hashed.GetSize() ||
        std::memcmp(expected.GetData(), hashed.GetData(), expected.GetSize()) != 0) {
        log.Log().Error(L"The signature time-stamp does not cover the signature value.");
        PadesException::Throw(kSignError, L"Signature timestamp does not match the signature value");
    }
    return token;
}

// The digest of the field's signed bytes with the digest a CMS signer signs
// with, computed in place over the document's bytes.
qorstd::QORArray<unsigned char> DigestForSigner(const QORCrypt2Lib::SignerCms& signer,
                                                const QORPDFCoreLib::PDFSignatureInfo& field) {
    const EVP_MD* md = QORCrypt2Lib::SignedCms::SignerDigest(signer);
    const QORCrypt2Lib::CryptHash::cptHashAlgorithm algorithm =
        md == nullptr ? QORCrypt2Lib::CryptHash::cptHashNone
                      : QORCrypt2Lib::CryptHash::GetHashAlgorithmByNID(EVP_MD_get_type(md));
    if (algorithm == QORCrypt2Lib::CryptHash::cptHashNone)
        PadesException::Throw(kSignError, L"The signer's digest algorithm is not known");
    return field.DigestSignedBytes(QORCrypt2Lib::CryptHash::GetHashAlgorithmName(algorithm).c_str());
}

size_t SignatureTimeStampSize(const QORCrypt2Lib::SignedCms::SignerInfo& signer) {
    const qorstd::QORVector<QORCrypt2Lib::TimeStampAttribute>& stamps = signer.GetSignatureTimeStamps();
    return stamps.GetSize() == 0 ? 0 : stamps.GetAt(0).GetTimeStamp().Encode(0).GetSize();
}

}  // namespace QORPades2Lib
