// What the signing operations of the engine share beyond the signer base.
#pragma once

#include "qorcrypt2/cms/SignedCms.h"
#include "qorpades2/PadesLogger.h"

namespace QORPDFCoreLib {
class PDFSignatureInfo;
}

namespace QORTsp2Lib {
class TspClient;
class TspTimeStamp;
}  // namespace QORTsp2Lib

namespace QORPades2Lib {

// The token of the signer's first signature time-stamp; kSignError when
// there is none or when its imprint is not the digest of the signer's signature value.
const QORTsp2Lib::TspTimeStamp& SignatureTimeStampOf(const QORCrypt2Lib::SignedCms::SignerInfo& signer,
                                                     const PadesLogger& log);

// The digest of the field's signed bytes with the digest the signer signs
// with, computed in one pass over the document's bytes; kSignError when
// the signer's digest is not known.
qorstd::QORArray<unsigned char> DigestForSigner(const QORCrypt2Lib::SignerCms& signer,
                                                const QORPDFCoreLib::PDFSignatureInfo& field);

// The DER size of the signer's first signature time-stamp token; 0 when it
// has none.
size_t SignatureTimeStampSize(const QORCrypt2Lib::SignedCms::SignerInfo& signer);

}  // namespace QORPades2Lib
