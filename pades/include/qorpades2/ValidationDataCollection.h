// Certificates, CRLs and OCSP responses gathered from a document's DSS.
#pragma once

#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspContainers.h"
#include "qorocsp2/OcspResponse.h"
#include "qorstd/QORVector.h"

namespace QORPades2Lib {

// Copies of validation data, in the order added; nothing is de-duplicated.
class ValidationDataCollection {
public:
    void Clear();
    // The three kinds are kept in separate vectors, so the order of adding survives only within
    // one kind; how certificates were interleaved with CRLs or OCSP responses is not recorded.
    void AddCertificate(const QORCrypt2Lib::X509Certificate& certificate) { _certificates.Add(certificate); }
    void AddCrl(const QORCrypt2Lib::X509Crl& crl) { _crls.Add(crl); }
    void AddOcspResponse(const QOROcsp2Lib::OcspResponse& response) { _ocspResponses.Add(response); }
    void AddCertificateRange(const qorstd::QORVector<QORCrypt2Lib::X509Certificate>& certificates);
    void AddCrlRange(const qorstd::QORVector<QORCrypt2Lib::X509Crl>& crls);
    void AddOcspResponseRange(const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses);
    // One item of any kind is enough for false: a collection with a single CRL and no certificates
    // is not empty. True does not tell whether loading has run, which is why SignedPdf keeps its
    // loaded flags beside its collections.
    bool IsEmpty() const {
        return _certificates.GetSize() == 0 && _crls.GetSize() == 0 && _ocspResponses.GetSize() == 0;
    }

    qorstd::QORVector<QORCrypt2Lib::X509Certificate> _certificates;
    qorstd::QORVector<QORCrypt2Lib::X509Crl> _crls;
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> _ocspResponses;
};

}  // namespace QORPades2Lib
