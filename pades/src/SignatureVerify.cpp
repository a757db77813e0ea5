// Verification of the signature objects and their entry into a
// proof-of-existence store.
#include "PadesException.h"
#include "Signature.h"

namespace QORPades2Lib {

namespace {
[[noreturn]] void NotYet() { PadesException::Throw(105, L"signature verification is not built yet"); }
}  // namespace

void Signature::Verify(const VerifierPades&, long&) { NotYet(); }
void Signature::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*, long, cptUpdatePOEOptions) { NotYet(); }

template <class T>
void SignaturePadesBESBase<T>::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*, long, cptUpdatePOEOptions) {
    NotYet();
}
template void SignaturePadesBESBase<QORCrypt2Lib::SignedCades>::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*, long,
                                                                             cptUpdatePOEOptions);
template void SignaturePadesBESBase<QORCrypt2Lib::SignedCades2>::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*,
                                                                              long, cptUpdatePOEOptions);

void SignaturePadesBES::Verify(const VerifierPades&, long&) { NotYet(); }
void SignaturePadesBES::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) { NotYet(); }
void SignaturePadesBES2::Verify(const VerifierPades&, long&) { NotYet(); }
void SignaturePadesBES2::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) { NotYet(); }
void SignatureDocTimeStamp::Verify(const VerifierPades&, long&) { NotYet(); }
void SignatureDocTimeStamp::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) { NotYet(); }
void SignatureDocTimeStamp::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*, long, cptUpdatePOEOptions) {
    NotYet();
}
void SignaturePadesBasic::VerifyChecks() { NotYet(); }
void SignaturePadesBasic::Verify(const VerifierPades&, long&) { NotYet(); }
void SignaturePadesBasic::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) { NotYet(); }
void SignaturePadesBasic::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*, long, cptUpdatePOEOptions) {
    NotYet();
}
void SignatureError::Verify(const VerifierPades&, long&) { NotYet(); }
void SignatureError::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) { NotYet(); }
void SignatureUnsupported::Verify(const VerifierPades&, long&) { NotYet(); }
void SignatureUnsupported::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) { NotYet(); }

}  // namespace QORPades2Lib
