// A document opened in the PAdES engine the way a host reads one: its
// signatures listed (each /Contents decoded as a CMS, a CAdES signature or a
// time-stamp token by its /SubFilter), the PAdES-BES ones graded, and the
// DSS data loaded. The first byte sets the cross-reference repair.
#include <cstddef>
#include <cstdint>

#include "qorcrypt2/cms/SignedCades.h"
#include "qorocsp2/OcspException.h"
#include "qorpades2/QORPades2.h"
#include "qorpades2/SignedPdf.h"
#include "qorstd/QORException.h"
#include "qortsp2/TspException.h"

namespace {

// A documented failure ends the step; anything else escapes as a finding.
template <class F>
void Step(F&& step) {
    try {
        step();
    } catch (const qorstd::QORException&) {
    } catch (const QORTsp2Lib::TspException&) {
    } catch (const QOROcsp2Lib::OcspException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (QORPades2_Initialize(1, 0), true);
    (void)started;
    if (size < 1) return 0;
    QORPades2Lib::SignedPades doc;
    doc.m_repairXRef = data[0] & 1;
    Step([&] {
        doc.Decode(qorstd::QORArray<unsigned char>(data + 1, size - 1));
        const qorstd::QORVector<QORPades2Lib::Signature*>& list = doc.GetSignatures();
        for (size_t i = 0; i < list.GetSize(); ++i) {
            QORPades2Lib::Signature* s = list.GetAt(i);
            (void)s->GetName();
            if (QORPades2Lib::Signature::IsPadesBES(s)) {
                const auto* bes = static_cast<const QORPades2Lib::SignaturePadesBES*>(s);
                if (bes->_level < 0 || bes->_level > 4 || bes->_levels.GetSize() != 2u * bes->_level) __builtin_trap();
            }
        }
    });
    Step([&] { doc.GetValidationDataAddedAfterLastSignature(); });
    Step([&] { doc.GetAllValidationData(); });
    return 0;
}
