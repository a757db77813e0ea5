// The library family: start-up, clean-up, logging, version, message texts
// and buffer release.
#include <cwchar>

#include "ApiFrame.h"
#include "qorgetonecrl/QORGetOneCrl.h"
#include "qorocsp2/OcspException.h"
#include "qorpades2/QORPades2.h"

namespace Pelmora {

namespace {

// Counted in wide characters with the terminator included, so the longest directory that can be
// kept has 4095 characters.
const size_t kHomePathChars = 4096;
// Zero at load; only PelInitializeLibrary writes it, always with a terminator.
wchar_t PEL_HOME_PATH[kHomePathChars];

const wchar_t PEL_LIBRARY_VERSION[] = L"Pelmora Version 1.0.0.0";

// Shared by the start of the library and the start of logging, so the status alone does not tell a
// host which of the two calls failed.
const uint32_t kInitializationFailed = ComponentStatus(PEL_FACILITY_PADES2, QORPades2Lib::kInitializationFailed);
const uint32_t kDeinitializationFailed = ComponentStatus(PEL_FACILITY_PADES2, QORPades2Lib::kDeinitializationFailed);

// Why the PDF core refused, by its error number: the exception itself only
// says "PDFCore error" and the log holds the details, so a host shows this.
const wchar_t* PdfCoreReason(int number) {
    using namespace QORPDFCoreLib;
    // A number without a case gives null, which sends ComponentMessage to the exception's own
    // texts. A number missing here therefore still produces a message, only a more general one.
    switch (number) {
        case ERR_UNSUPPORTED_FORMAT:
            return L"The data is in a format that is not supported (an image of another kind).";
        case ERR_MALFORMED_DOCUMENT:
            return L"The document is malformed, ambiguous (readers could read it in more than one way) or too "
                   L"large: it is not signed.";
        case ERR_INVALID_ARGUMENT: return L"A value given for the document is invalid or out of range.";
        case ERR_DOCUMENT_ALREADY_OPEN: return L"The document is already open.";
        case ERR_FILE_OPEN: return L"A file could not be opened, read or written (the document, a font or an image).";
        case ERR_GENERAL: return L"The document could not be processed (an unexpected failure; the log names it).";
        case ERR_NO_DOCUMENT: return L"No document is open.";
        case ERR_SIGNATURE_ALREADY_SET:
            return L"The document already received its signature; open it again to add one.";
        case ERR_SIGNATURE_PREPARATION:
            return L"The document cannot take the signature: it is certified with no changes permitted, its "
                   L"certification cannot be read, or an earlier step left it unfit for signing.";
        case ERR_PAGE_NOT_FOUND: return L"The page asked for is not in the document.";
        case ERR_SIGNATURE_TOO_LARGE: return L"The signature is larger than the room reserved for it in the document.";
        case ERR_NOTHING_TO_WRITE: return L"There is nothing to write: the document was not changed.";
        case ERR_PASSWORD_REQUIRED:
            return L"The document is encrypted: it needs its password, or its permissions allow no signature "
                   L"field to be added.";
        case ERR_APPEARANCE_SETTING:
            return L"The visible signature is incomplete: its rectangle, or the font for its text, is missing.";
        case ERR_DIGEST_FAILED: return L"Computing a digest of the document failed.";
        case ERR_UNKNOWN_DIGEST: return L"The digest algorithm is unknown or not supported.";
        case ERR_CIPHER_FAILED: return L"Decrypting or encrypting the document's data failed.";
        default: return nullptr;
    }
}

// The message of a component status, or empty when its facility has none.
qorstd::QORStringW ComponentMessage(uint32_t facility, int number, int language) {
    // Stays empty only for a facility without a case. Each case starts with its component's
    // prefix, so an unknown number of a known facility still yields some text.
    qorstd::QORStringW text;
    switch (facility) {
        case PEL_FACILITY_PDFCORE: {
            text = L"QORPDFCore:";
            if (const wchar_t* reason = PdfCoreReason(number)) {
                text += reason;
                // Leaves the whole switch, so the general texts of the exception are not added
                // after the specific reason.
                break;
            }
            // Built only to look up its texts and never thrown; the next three cases that build an
            // exception do the same. The result has the form prefix, description, comma, message.
            const QORPDFCoreLib::PDFCoreException e(number, L"PDFCore error");
            text += e.GetErrorDescription();
            text += L", ";
            text += e.GetErrorMessage();
            break;
        }
        case PEL_FACILITY_CRYPT2: {
            const QORCrypt2Lib::CryptException e(number, nullptr);
            text = L"QORCrypt2:";
            text += e.GetErrorDescription();
            break;
        }
        case PEL_FACILITY_OCSP2: {
            const QOROcsp2Lib::OcspException e(number, nullptr);
            text = L"QOROcsp2:";
            text += e.GetDescription();
            break;
        }
        case PEL_FACILITY_CRL: {
            text = L"QORGetOneCrl:";
            text += QORGetOneCrl_GetErrorDescription(number);
            break;
        }
        case PEL_FACILITY_TSP2: {
            const QORTsp2Lib::TspException e(number, nullptr);
            text = L"QORTsp2:";
            // The C interface's own answer to a time-stamp asked for before
            // any time-stamp options: the library's table has no text for it.
            if (number == QORTsp2Lib::kNoTimeStampClient)
                text += L"No time-stamp options are set: the time-stamping authority was never named.";
            else
                text += e.GetDescription();
            break;
        }
        case PEL_FACILITY_PKCS11: {
            // Only these texts come in the caller's language; anything but
            // Czech and Slovak, negative values included, reads English.
            const QORPKCS11Lib::PKCS11Exception e(number, "");
            // The value is compared with the two accepted languages before the cast, so a number
            // from the host that names neither of them is never cast to LangID.
            const auto lang = (language == QORPKCS11Lib::Language::Czech || language == QORPKCS11Lib::Language::Slovak)
                                  ? static_cast<QORPKCS11Lib::Language::LangID>(language)
                                  : QORPKCS11Lib::Language::English;
            text = L"QORPkcs11:";
            text += e.GetErrorDescription(lang);
            break;
        }
        case PEL_FACILITY_PADES2: {
            const QORPades2Lib::PadesException e(number, nullptr);
            text = L"QORPades2:";
            text += e.GetErrorDescription();
            break;
        }
        default: break;
    }
    return text;
}

}  // namespace

// Points into the static array: callers must not free it, and a later PelInitializeLibrary with a
// directory changes the text behind the pointer. Until a directory has been stored it reads as an
// empty string.
const wchar_t* HomePath() { return PEL_HOME_PATH; }

}  // namespace Pelmora

using namespace Pelmora;

extern "C" {

PEL_API PelStatus PelInitializeLibrary(const wchar_t* engineDirectory, int reserved) {
    return Guarded([&]() -> uint32_t {
        // A directory the array cannot hold with its terminator is refused
        // before anything starts, so a refused call changes nothing.
        size_t length = 0;
        // Null and the empty string both leave length at 0, which further down means that the
        // stored path is kept as it is.
        if (engineDirectory != nullptr) {
            while (length < kHomePathChars && engineDirectory[length] != L'\0') ++length;
            // The loop tests the bound before it reads an element, so at most 4096 characters of
            // the caller's text are looked at. Length reaches 4096 only when none of them is the
            // terminator; 4095 characters are still accepted.
            if (length >= kHomePathChars) return kInvalidParameter;
        }
        // The engine answers 0 for failure, so the result is kept and turned into a status at the
        // end.
        const int started = QORPades2_Initialize(1, static_cast<unsigned long>(reserved));
        // The path is stored whether or not the start succeeded, so after a failed call HomePath
        // already gives the new directory.
        if (length != 0) {
            // Clearing the whole array first removes the tail of a longer earlier path and
            // supplies the terminator. After "/opt/engines", storing "/opt" copies 4 characters
            // and leaves elements 4 to 4095 zero.
            std::wmemset(PEL_HOME_PATH, L'\0', kHomePathChars);
            std::wmemcpy(PEL_HOME_PATH, engineDirectory, length);
        }
        return started == 0 ? kInitializationFailed : kOk;
    });
}

PEL_API PelStatus PelFinalizeLibrary(void) {
    return Guarded([]() -> uint32_t { return QORPades2_Uninitialize() == 0 ? kDeinitializationFailed : kOk; });
}

PEL_API PelStatus PelInitializeLogging(const QOR_LogInterface* table) {
    // The table pointer is passed on as received, null included; nothing is checked on this side.
    return Guarded([&]() -> uint32_t { return QORPades2_InitializeLogging(table) == 0 ? kInitializationFailed : kOk; });
}

PEL_API PelStatus PelGetVersionLibrary(wchar_t** text) {
    ClearOutputs(text);
    if (text == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t { return PutWide(PEL_LIBRARY_VERSION, text); });
}

PEL_API PelStatus PelGetErrorMessage(uint32_t status, int language, wchar_t** text) {
    ClearOutputs(text);
    if (text == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        // The status carries both the component and its own error number, and the two are split
        // here. The language has an effect only for the PKCS#11 facility; the other texts ignore
        // it.
        const qorstd::QORStringW message =
            ComponentMessage(PEL_STATUS_FACILITY(status), static_cast<int>(PEL_STATUS_NUMBER(status)), language);
        // Reached when the facility has no case in ComponentMessage. The host then gets a null
        // text with kNotFound, not an empty string.
        if (message.empty()) {
            *text = nullptr;
            return kNotFound;
        }
        // The message is a local string that ends with this lambda, so its own pointer could not
        // be handed to the host.
        return PutWide(message.c_str(), text);
    });
}

PEL_API PelStatus PelFreeBuffer(void* buffer) {
    // The outcome is not reported: the caller receives kOk for whatever pointer it passes.
    FreeBuffer(buffer);
    return kOk;
}

}  // extern "C"
