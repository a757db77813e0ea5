/*
 * Gathers certificates, CRLs and OCSP responses in three separate lists. The range methods append
 * to what is already held, in the order given and without looking for duplicates, so call Clear
 * first when a fresh set is wanted.
 */
#include "qorpades2/ValidationDataCollection.h"

namespace QORPades2Lib {

void ValidationDataCollection::Clear() {
    _certificates.RemoveAll();
    _crls.RemoveAll();
    _ocspResponses.RemoveAll();
}

void ValidationDataCollection::AddCertificateRange(
    const qorstd::QORVector<QORCrypt2Lib::X509Certificate>& certificates) {
    for (size_t i = 0; i < certificates.GetSize(); ++i) _certificates.Add(certificates.GetAt(i));
}

void ValidationDataCollection::AddCrlRange(const qorstd::QORVector<QORCrypt2Lib::X509Crl>& crls) {
    for (size_t i = 0; i < crls.GetSize(); ++i) _crls.Add(crls.GetAt(i));
}

void ValidationDataCollection::AddOcspResponseRange(
    const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses) {
    for (size_t i = 0; i < responses.GetSize(); ++i) _ocspResponses.Add(responses.GetAt(i));
}

}  // namespace QORPades2Lib
