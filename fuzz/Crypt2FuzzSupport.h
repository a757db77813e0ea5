// What the fuzz targets of the CMS classes share: the documented answers to
// hostile input are the library's, the time-stamp library's and the OCSP
// library's exceptions; anything else escapes to the fuzzer as a finding.
#pragma once

#include "qorcrypt2/CryptException.h"
#include "qorocsp2/OcspException.h"
#include "qorstd/QORException.h"
#include "qortsp2/TspException.h"

namespace pelmora_fuzz {

template <class F>
void CmsStep(F&& f) {
    try {
        f();
    } catch (const QORTsp2Lib::TspException&) {
    } catch (const QOROcsp2Lib::OcspException&) {
    } catch (const qorstd::QORException&) {
    }
}

}  // namespace pelmora_fuzz
