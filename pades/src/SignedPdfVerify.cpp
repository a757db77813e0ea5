// Verification of every signature of a document, newest first, and the
// handling of a signature that fails.
#include "PadesException.h"
#include "PadesHelpers.h"
#include "SignedPdf.h"

namespace QORPades2Lib {

namespace {
[[noreturn]] void NotYet() { PadesException::Throw(105, L"document verification is not built yet"); }
}  // namespace

void SignedPdf::Verify(const VerifierPades&, const long&) { NotYet(); }
void SignedPdf::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*) { NotYet(); }
void SignedPdf::ProcessException(const qorstd::QORException&, const VerifierPades&, Signature*,
                                 const unsigned int&) {
    NotYet();
}
void Helpers::UpdatePOEWithValidationData(QORCrypt2Lib::ValidationDataStore*, const ValidationDataCollection&,
                                          long) {
    NotYet();
}

}  // namespace QORPades2Lib
