// Construction of the signature objects: each parses its field's /Contents.
#include "qorpades2/Signature.h"

#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorpades2/PadesException.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORPades2Lib {

namespace {

// The field's signature dictionary; kInvalidParameter with the caller's
// texts when the info or its dictionary is missing.
const QORPDFCoreLib::PDFSignatureDictionary* FieldDictionary(const QORPDFCoreLib::PDFSignatureInfo* info,
                                                             const wchar_t* noInfo, const wchar_t* noDictionary) {
    if (info == nullptr) PadesException::Throw(kInvalidParameter, noInfo);
    const QORPDFCoreLib::PDFSignatureDictionary* dictionary = info->GetSignatureDictionary();
    if (dictionary == nullptr) PadesException::Throw(kInvalidParameter, noDictionary);
    return dictionary;
}

// The CMS of a field, parsed in place from the document's /Contents bytes
// (the zero padding after the DER is left alone by the decoder).
template <class Cms>
Cms* ParseContents(const QORPDFCoreLib::PDFSignatureDictionary* dictionary) {
    // Ownership passes to the caller only on return, so a failed Decode frees the object here and
    // the same exception travels on.
    Cms* cms = new Cms();
    try {
        cms->Decode(dictionary->GetContentsValue());
    } catch (...) {
        delete cms;
        throw;
    }
    return cms;
}

}  // namespace

// The info is kept as a bare pointer that the destructor does not free, so it must outlive this
// object: Verify reads it again. Null is accepted here; the subclasses that parse /Contents refuse
// it themselves.
Signature::Signature(const QORPDFCoreLib::PDFSignatureInfo* info)
    : m_signatureInfo(info), _coveredValidationDataSet(false), _verificationTime(0) {}

Signature::~Signature() {}

const ValidationDataCollection& Signature::GetCoveredValidationData() const {
    // The flag tells data never set from data set but empty: an empty collection is returned
    // normally once SetCoveredValidationData has run. UpdatePOEInfo reads the member directly and
    // does not meet this check.
    if (!_coveredValidationDataSet) PadesException::Throw(kNotImplemented, L"");
    return _coveredValidationData;
}

void Signature::SetCoveredValidationData(const ValidationDataCollection& data) {
    _coveredValidationData = data;
    _coveredValidationDataSet = true;
}

// A null pointer yields false in these tests, as dynamic_cast of null is null.
// SignatureTypeDetector relies on the BES tests before its static_cast to the matching class. BES
// and BES2 derive from different instances of SignaturePadesBESBase, so neither passes for the
// other.
bool Signature::IsPadesBES(const Signature* s) { return dynamic_cast<const SignaturePadesBES*>(s) != nullptr; }
bool Signature::IsPadesBES2(const Signature* s) { return dynamic_cast<const SignaturePadesBES2*>(s) != nullptr; }
bool Signature::IsPadesBasic(const Signature* s) { return dynamic_cast<const SignaturePadesBasic*>(s) != nullptr; }
bool Signature::IsDocTimeStamp(const Signature* s) { return dynamic_cast<const SignatureDocTimeStamp*>(s) != nullptr; }
bool Signature::IsError(const Signature* s) { return dynamic_cast<const SignatureError*>(s) != nullptr; }
bool Signature::IsUnsupported(const Signature* s) { return dynamic_cast<const SignatureUnsupported*>(s) != nullptr; }

template <class T>
SignaturePadesBESBase<T>::SignaturePadesBESBase(const QORPDFCoreLib::PDFSignatureInfo* info)
    : Signature(info), _signedCades(nullptr), m_pBaseLogger(nullptr), _level(0) {
    const QORPDFCoreLib::PDFSignatureDictionary* dictionary =
        FieldDictionary(info, L"m_signatureInfo == null", L"m_signatureInfo->GetSignatureDictionary() == null");
    // Parsing comes before the logger is allocated: when it throws, this class's destructor does
    // not run, and ParseContents has already freed its object.
    _signedCades = ParseContents<T>(dictionary);
    m_pBaseLogger = new PadesLogger(L"SignaturePadesBESBase");
}

template <class T>
SignaturePadesBESBase<T>::~SignaturePadesBESBase() {
    delete m_pBaseLogger;
    delete _signedCades;
}

// The template bodies are in this .cpp, so other files can link to them only through these
// explicit instantiations. UpdatePOEInfo is instantiated beside its own body in
// SignatureVerify.cpp; a further CMS type needs lines in both places.
template SignaturePadesBESBase<QORCrypt2Lib::SignedCades>::SignaturePadesBESBase(
    const QORPDFCoreLib::PDFSignatureInfo*);
template SignaturePadesBESBase<QORCrypt2Lib::SignedCades>::~SignaturePadesBESBase();

// The base constructor parses first, so a field that fails to parse never reaches the allocation
// of this second logger.
SignaturePadesBES::SignaturePadesBES(const QORPDFCoreLib::PDFSignatureInfo* info)
    : SignaturePadesBESBase<QORCrypt2Lib::SignedCades>(info), m_pLogger(new PadesLogger(L"SignaturePadesBES")) {}
SignaturePadesBES::~SignaturePadesBES() { delete m_pLogger; }

template SignaturePadesBESBase<QORCrypt2Lib::SignedCades2>::SignaturePadesBESBase(
    const QORPDFCoreLib::PDFSignatureInfo*);
template SignaturePadesBESBase<QORCrypt2Lib::SignedCades2>::~SignaturePadesBESBase();

SignaturePadesBES2::SignaturePadesBES2(const QORPDFCoreLib::PDFSignatureInfo* info)
    : SignaturePadesBESBase<QORCrypt2Lib::SignedCades2>(info), m_pLogger(new PadesLogger(L"SignaturePadesBES2")) {}
SignaturePadesBES2::~SignaturePadesBES2() { delete m_pLogger; }

SignatureDocTimeStamp::SignatureDocTimeStamp(const QORPDFCoreLib::PDFSignatureInfo* info)
    : Signature(info), _timeStamp(nullptr), _timeStampChain(nullptr), m_pLogger(nullptr) {
    const QORPDFCoreLib::PDFSignatureDictionary* dictionary =
        FieldDictionary(info, L"m_signatureInfo == null", L"m_signatureInfo->GetSignatureDictionary() == null");
    const qorstd::QORArray<unsigned char>& contents = dictionary->GetContentsValue();
    _timeStamp = new QORTsp2Lib::TspTimeStamp();
    try {
        _timeStamp->Decode(contents.GetData(), static_cast<unsigned int>(contents.GetSize()));
    } catch (...) {
        // A throwing constructor skips ~SignatureDocTimeStamp, so the token has to be freed here.
        delete _timeStamp;
        throw;
    }
    m_pLogger = new PadesLogger(L"SignatureDocTimeStamp");
}

SignatureDocTimeStamp::~SignatureDocTimeStamp() {
    delete m_pLogger;
    // Null until Verify builds a chain; Verify frees the previous one before building another,
    // which leaves at most the latest here.
    delete _timeStampChain;
    delete _timeStamp;
}

SignaturePadesBasic::SignaturePadesBasic(const QORPDFCoreLib::PDFSignatureInfo* info)
    : Signature(info), _signedCms(nullptr), m_pLogger(nullptr) {
    const QORPDFCoreLib::PDFSignatureDictionary* dictionary =
        FieldDictionary(info, L"_signatureInfo == null", L"_signatureInfo->GetSignatureDictionary() == null");
    _signedCms = ParseContents<QORCrypt2Lib::SignedCms>(dictionary);
    m_pLogger = new PadesLogger(L"SignaturePadesBasic");
}

SignaturePadesBasic::~SignaturePadesBasic() {
    delete m_pLogger;
    delete _signedCms;
}

// Nothing is parsed, so a field that cannot be read can still be listed. With both pointers null,
// Verify reports kInvalidParameter; with an exception set and _signature null, it reports
// kInvalidSignature with that exception's message.
SignatureError::SignatureError(const QORPDFCoreLib::PDFSignatureInfo* info)
    : Signature(info), _signature(nullptr), _exception(nullptr) {}

SignatureError::~SignatureError() {
    delete _exception;
    delete _signature;
}

void SignatureError::SetException(qorstd::QORException* e) {
    // Takes ownership of e. Passing the exception already held must do nothing, since deleting it
    // would leave the member pointing at freed memory. Null drops the held one.
    if (e == _exception) return;
    delete _exception;
    _exception = e;
}

}  // namespace QORPades2Lib
