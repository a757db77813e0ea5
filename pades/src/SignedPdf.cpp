// The signed-PDF model: the document in the PDF core, its signature objects,
// signing, the signature time-stamp added in place, and the DSS data.
#include "qorpades2/SignedPdf.h"

#include <cstring>
#include <memory>

#include "PadesSigning.h"
#include "SignatureTypeDetector.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspException.h"
#include "qorocsp2/OcspResponse.h"
#include "qorpades2/PadesException.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qortsp2/TspClient.h"
#include "qortsp2/TspException.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORPades2Lib {

// ---- SignedPdf ----

SignedPdf::SignedPdf()
    : _enumerated(0),
      _signInfo(nullptr),
      _afterLastLoaded(0),
      _allLoaded(0),
      m_repairXRef(0),
      m_pPdfLogger(new PadesLogger(L"SignedPdf")) {}

SignedPdf::~SignedPdf() {
    RemoveAllSignatures();
    delete _signInfo;
    delete m_pPdfLogger;
}

qorstd::QORVector<Signature*>& SignedPdf::GetSignatures() {
    EnumerateSignatures();
    return _signatures;
}

Signature* SignedPdf::GetLastSignature() {
    qorstd::QORVector<Signature*>& list = GetSignatures();
    return list.GetSize() == 0 ? nullptr : list.GetAt(list.GetSize() - 1);
}

const ValidationDataCollection& SignedPdf::GetValidationDataAddedAfterLastSignature() {
    if (_afterLastLoaded == 0) {
        LoadValidationDataAddedAfterLastSignature();
        _afterLastLoaded = 1;
    }
    return _validationDataAfterLastSignature;
}

const ValidationDataCollection& SignedPdf::GetAllValidationData() {
    if (_allLoaded == 0) {
        LoadAllValidationData();
        _allLoaded = 1;
    }
    return _allValidationData;
}

void SignedPdf::InitializeSignInfo() {
    SignInformation* fresh = new SignInformation();
    delete _signInfo;
    _signInfo = fresh;
}

void SignedPdf::RemoveAllSignatures() {
    for (size_t i = 0; i < _signatures.GetSize(); ++i) delete _signatures.GetAt(i);
    _signatures.RemoveAll();
    _enumerated = 0;
}

// ---- SignedPadesBase ----

SignedPadesBase::SignedPadesBase() : _file(nullptr), m_pBaseLogger(new PadesLogger(L"SignedPadesBase")) {}

SignedPadesBase::~SignedPadesBase() {
    // The signature objects point into the file's document: they go first.
    RemoveAllSignatures();
    delete _file;
    delete m_pBaseLogger;
}

void SignedPadesBase::ForgetFileContents() {
    RemoveAllSignatures();
    _validationDataAfterLastSignature.Clear();
    _afterLastLoaded = 0;
    _allValidationData.Clear();
    _allLoaded = 0;
}

void SignedPadesBase::CreateNewFile() {
    // Everything listed or loaded so far belongs to the file being replaced.
    ForgetFileContents();
    delete _file;
    _file = nullptr;
    _file = new QORPDFCoreLib::PDFFile();
    _file->m_repairXRef = m_repairXRef != 0;
    _enumerated = 0;
}

void SignedPadesBase::Decode(const qorstd::QORArray<unsigned char>& bytes) {
    CreateNewFile();
    _file->OpenBuffer(bytes);
}

void SignedPadesBase::Decode(qorstd::QORArray<unsigned char>&& bytes) {
    CreateNewFile();
    _file->OpenBuffer(std::move(bytes));
}

void SignedPadesBase::DecodeFile(const qorstd::QORStringW& path) {
    CreateNewFile();
    _file->OpenFile(path);
}

qorstd::QORArray<unsigned char> SignedPadesBase::Encode() {
    if (_file == nullptr) PadesException::Throw(kInvalidParameter, L"_file == null");
    return _file->WriteBuffer();
}

qorstd::QORArray<unsigned char> SignedPadesBase::ReleaseEncoded() {
    if (_file == nullptr) PadesException::Throw(kInvalidParameter, L"_file == null");
    // The signature objects point into the document the release closes;
    // the DSS data would outlive the revisions it was read from.
    ForgetFileContents();
    return _file->ReleaseBuffer();
}

void SignedPadesBase::EncodeFile(const qorstd::QORStringW& path) {
    if (_file == nullptr) PadesException::Throw(kInvalidParameter, L"_file == null");
    _file->WriteFile(path);
}

void SignedPadesBase::Sign(const SignerPades* signer) {
    const QORPades2Privat::QOR_LogHelper& log = m_pBaseLogger->Log();
    if (log.IsDebug()) log.Debug(L"Sign");
    InitializeSignInfo();
    if (_file == nullptr) PadesException::Throw(kInvalidParameter, L"_file == null");
    if (_file->m_doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    // The PDF core lists its signatures afresh once a field is added: the
    // objects built on the old list would point at released entries, and
    // the DSS data "after the last signature" now follows another one.
    RemoveAllSignatures();
    _afterLastLoaded = 0;
    _validationDataAfterLastSignature.Clear();
    // A signature refused after its field was reserved (one larger than the
    // reserve, a signer or an authority that failed) has left a revision
    // whose /Contents holds only zeros: the document is opened again from
    // its bytes before it, so that neither its output nor a later signing
    // carries that revision.
    const size_t before = _file->m_fileBytes.GetSize();
    auto rollBack = [&] {
        if (_file == nullptr || _file->m_fileBytes.GetSize() <= before) return;
        try {
            qorstd::QORArray<unsigned char> earlier = std::move(_file->m_fileBytes);
            earlier.SetSize(before);
            Decode(std::move(earlier));
        } catch (...) {
            // The refusal is what the caller hears of; a document that
            // did not open again has nothing to write.
        }
    };
    // The room for a time-stamp token follows what its authority lately
    // sent, or a common size: a token that outgrew it is paid for with one
    // more attempt, which reserves room for that token, never more.
    signer->ForgetUnfittedToken();
    for (int attempt = 1;; ++attempt) {
        try {
            signer->CreateSignature(_file->m_doc, _signInfo);
            return;
        } catch (const PadesException& e) {
            rollBack();
            const bool again = attempt == 1 && e.GetErrorNumber() == kNotEnoughSpaceForSignature &&
                               signer->TokenOutgrewRoom() && _file != nullptr && _file->m_doc != nullptr &&
                               _file->m_fileBytes.GetSize() == before;
            if (!again) throw;
            log.Info(L"The time-stamp token outgrew its room: signing once more with room for it");
        } catch (...) {
            rollBack();
            throw;
        }
        InitializeSignInfo();
    }
}

void SignedPadesBase::AddValidationData(QORCrypt2Lib::X509ChainPolicy*) {
    PadesException::Throw(kNotImplemented, L"AddValidationData is not supported");
}

unsigned int SignedPadesBase::GetSignatureRevision(const QORPDFCoreLib::PDFSignatureInfo* info) const {
    QORPDFCoreLib::PDFDoc* doc = _file != nullptr ? _file->m_doc : nullptr;
    if (doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    if (info == nullptr || info->GetSignatureDictionary() == nullptr)
        PadesException::Throw(kInvalidParameter, L"signatureDictionary == null");
    const int last = static_cast<int>(doc->GetTotalRevisionCount()) - 1;
    return static_cast<unsigned int>(
        doc->GetXRefTable()->FindNotBeforeRevision(info->GetSignatureDictionary()->GetObjectNumber(), last));
}

namespace {
// The entry of a signature that cannot be read, with what was wrong.
Signature* Unreadable(const QORPDFCoreLib::PDFSignatureInfo* info, const qorstd::QORException& e) {
    std::unique_ptr<SignatureError> error(new SignatureError(info));
    error->SetException(e.Clone());
    return error.release();
}

// Decodes one DSS item into target; an item that does not decode proves
// nothing and is passed over (logged), never a reason to refuse the rest.
template <class Add>
void AddItem(const QORPades2Privat::QOR_LogHelper& log, const wchar_t* kind, size_t index, Add&& add) {
    try {
        add();
    } catch (const QOROcsp2Lib::OcspException& e) {
        log.WarningFormat(L"LoadValidationData: DSS %ls #%u does not decode (OCSP error %d), passed over.", kind,
                          static_cast<unsigned>(index), e.GetErrorCode());
    } catch (const qorstd::QORException& e) {
        log.WarningFormat(L"LoadValidationData: DSS %ls #%u does not decode (error %d), passed over.", kind,
                          static_cast<unsigned>(index), e.GetErrorNumber());
    }
}

// The DER items decoded into target.
void AddDecoded(const QORPades2Privat::QOR_LogHelper& log, ValidationDataCollection& target,
                const QORPDFCoreLib::DSS::DataList& certs, const QORPDFCoreLib::DSS::DataList& crls,
                const QORPDFCoreLib::DSS::DataList& ocsps) {
    for (size_t i = 0; i < certs.GetSize(); ++i) {
        const QORPDFCoreLib::DSSBytes& der = certs.GetAt(i);
        AddItem(log, L"certificate", i, [&] {
            target.AddCertificate(QORCrypt2Lib::X509Certificate(der.GetData(), static_cast<long>(der.GetSize())));
        });
    }
    for (size_t i = 0; i < crls.GetSize(); ++i) {
        const QORPDFCoreLib::DSSBytes& der = crls.GetAt(i);
        AddItem(log, L"CRL", i,
                [&] { target.AddCrl(QORCrypt2Lib::X509Crl(der.GetData(), static_cast<long>(der.GetSize()))); });
    }
    for (size_t i = 0; i < ocsps.GetSize(); ++i) {
        const QORPDFCoreLib::DSSBytes& der = ocsps.GetAt(i);
        AddItem(log, L"OCSP response", i, [&] {
            QOROcsp2Lib::OcspResponse response;
            response.Decode(der.GetData(), static_cast<unsigned long>(der.GetSize()));
            target.AddOcspResponse(response);
        });
    }
}
}  // namespace

Signature* SignedPadesBase::CreateEntry(const QORPDFCoreLib::PDFSignatureInfo* info) {
    // A signature over part of its revision is still read, so that the host
    // learns whose it is; its verification finds the range short.
    if (info->IsBroken() && !info->CoversPartOfItsRevision())
        return Unreadable(info, PadesException(kInvalidSignature, info->GetBrokenReason().c_str()));
    QORPDFCoreLib::PDFSignatureDictionary* dictionary = info->GetSignatureDictionary();
    if (dictionary == nullptr) PadesException::Throw(kInvalidParameter, L"signatureDictionary == null");
    QORPDFCoreLib::PDFDoc* doc = dictionary->GetDoc();
    qorstd::QORStringW subFilter;
    try {
        QORPDFCoreLib::PDFName* name =
            QORPDFCoreLib::PDFName::ResolveName(dictionary->GetDictEntry(qorstd::QORStringW(L"SubFilter")), doc);
        if (name != nullptr) subFilter = name->GetValue();
    } catch (const QORPDFCoreLib::PDFNameException&) {
        subFilter = qorstd::QORStringW();
    }
    // A /Contents that does not decode makes this one entry unreadable: the
    // document and its other signatures are still listed.
    try {
        if (subFilter == qorstd::QORStringW(L"ETSI.CAdES.detached")) return CreatePadesBESSignature(info);
        if (subFilter == qorstd::QORStringW(L"ETSI.RFC3161")) return CreateDocTimeStampSignature(info);
        if (subFilter == qorstd::QORStringW(L"adbe.pkcs7.detached") ||
            subFilter == qorstd::QORStringW(L"adbe.pkcs7.sha1"))
            return CreatePadesBasicSignature(info);
        return CreateUnsupportedSignature(info);
    } catch (...) {
        const std::unique_ptr<qorstd::QORException> captured = QORCrypt2Lib::CaptureCurrentException();
        if (captured == nullptr) throw;
        return Unreadable(info, *captured);
    }
}

void SignedPadesBase::EnumerateSignatures() {
    if (_enumerated == 1) return;
    // A failed earlier run may have left entries: start from none.
    RemoveAllSignatures();
    if (_file == nullptr) PadesException::Throw(kInvalidParameter, L"_file == null");
    QORPDFCoreLib::PDFDoc* doc = _file->m_doc;
    if (doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    try {
        qorstd::QORVector<QORPDFCoreLib::PDFSignatureInfo>& infos = doc->GetSignatures();
        for (size_t i = 0; i < infos.GetSize(); ++i) {
            const QORPDFCoreLib::PDFSignatureInfo* info = &infos.GetAt(i);
            Signature* entry = CreateEntry(info);
            try {
                _signatures.Add(entry);
            } catch (...) {
                delete entry;
                throw;
            }
        }
    } catch (...) {
        // A listing that failed half-way is not kept: a later call starts
        // again instead of adding to it.
        RemoveAllSignatures();
        throw;
    }
    _enumerated = 1;
}

void SignedPadesBase::LoadValidationData(ValidationDataCollection& target, bool afterLast, const wchar_t* operation) {
    target.Clear();
    QORPDFCoreLib::PDFDoc* doc = _file != nullptr ? _file->m_doc : nullptr;
    QORPDFCoreLib::DSS* dss = doc != nullptr ? doc->GetDSS() : nullptr;
    if (dss == nullptr) {
        m_pBaseLogger->Log().ErrorFormat(L"%ls: Unable to obtain DSS dictionary.", operation);
        PadesException::Throw(kNotPossibleInCurrentState, L"");
    }
    if (afterLast) {
        qorstd::QORVector<QORPDFCoreLib::PDFSignatureInfo>& infos = doc->GetSignatures();
        if (infos.GetSize() == 0) return;
        const QORPDFCoreLib::PDFSignatureInfo& last = infos.GetAt(infos.GetSize() - 1);
        // A listing of broken entries only has no signature to follow.
        if (last.IsBroken()) return;
        const int introduced = static_cast<int>(GetSignatureRevision(&last));
        LoadCreatedValidationData(target, introduced + 1, static_cast<int>(doc->GetTotalRevisionCount()) - 1);
        return;
    }
    AddDecoded(m_pBaseLogger->Log(), target, dss->GetCerts(-1), dss->GetCRLs(-1), dss->GetOCSPs(-1));
}

namespace {
// The DSS items of doc created from revision `from` to revision `to`.
void LoadCreated(const QORPades2Privat::QOR_LogHelper& log, QORPDFCoreLib::PDFDoc* doc,
                 ValidationDataCollection& target, int from, int to) {
    QORPDFCoreLib::DSS* dss = doc != nullptr ? doc->GetDSS() : nullptr;
    if (dss == nullptr) PadesException::Throw(kNotPossibleInCurrentState, L"");
    QORPDFCoreLib::DSS::ValidationDataRetrievalOptions options{};
    options.checkValidInRevision = false;
    options.validInRevision = 0;
    options.checkCreated = true;
    options.createdNotBeforeRevision = from;
    options.createdNotAfterRevision = to;
    AddDecoded(log, target, dss->GetCerts(options), dss->GetCRLs(options), dss->GetOCSPs(options));
}
}  // namespace

void SignedPadesBase::LoadCreatedValidationData(ValidationDataCollection& target, int from, int to) {
    LoadCreated(m_pBaseLogger->Log(), _file != nullptr ? _file->m_doc : nullptr, target, from, to);
}

void SignedPadesBase::LoadCoveredValidationData() {
    EnumerateSignatures();
    for (size_t i = 0; i < _signatures.GetSize(); ++i) {
        Signature* entry = _signatures.GetAt(i);
        if (!Signature::IsDocTimeStamp(entry)) continue;
        // The stamp covers what its covered bytes hold: the DSS items of
        // the document those bytes form, read as their own document. Which
        // cross-reference sections list the stamp's dictionary says nothing
        // of it: a later update may list it again, unchanged, and would
        // otherwise hand the stamp's time to items made long after it. A
        // range the listing found broken covers nothing; data that do not
        // decode prove nothing: the stamp then covers none.
        ValidationDataCollection covered;
        const QORPDFCoreLib::PDFSignatureInfo* info = entry->GetSignatureInfo();
        try {
            if (info != nullptr && !info->IsBroken()) {
                const std::unique_ptr<QORPDFCoreLib::PDFFile> signedDocument = info->OpenSignedDocument();
                QORPDFCoreLib::PDFDoc* doc = signedDocument->m_doc;
                LoadCreated(m_pBaseLogger->Log(), doc, covered, 0, static_cast<int>(doc->GetTotalRevisionCount()) - 1);
            }
        } catch (const QORTsp2Lib::TspException&) {
            covered.Clear();
        } catch (const QOROcsp2Lib::OcspException&) {
            covered.Clear();
        } catch (const qorstd::QORException&) {
            covered.Clear();
        } catch (const std::exception&) {
            covered.Clear();
        }
        entry->SetCoveredValidationData(covered);
    }
}

void SignedPadesBase::LoadValidationDataAddedAfterLastSignature() {
    LoadValidationData(_validationDataAfterLastSignature, true, L"LoadValidationDataAddedAfterLastSignature");
}

void SignedPadesBase::LoadAllValidationData() {
    LoadValidationData(_allValidationData, false, L"LoadAllValidationData");
}

void SignedPadesBase::AddTimeStamp(QORTsp2Lib::TspClient* client) {
    const QORPades2Privat::QOR_LogHelper& log = m_pBaseLogger->Log();
    if (log.IsDebug()) log.Debug(L"AddTimeStamp");
    InitializeSignInfo();
    if (client == nullptr) PadesException::Throw(kInvalidParameter, L"tspClient == null");
    if (_file == nullptr) PadesException::Throw(kInvalidParameter, L"_file == null");
    if (_file->m_doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    // Judged on the document as it stands: an earlier AddTimeStamp on this
    // object has rewritten /Contents since the list was built.
    RemoveAllSignatures();
    EnumerateSignatures();
    if (_signatures.GetSize() == 0) PadesException::Throw(kNoSignatureFound, L"");
    Signature* last = _signatures.GetAt(_signatures.GetSize() - 1);
    if (!Signature::IsPadesBES(last)) PadesException::Throw(kNoSignatureFound, L"");
    const SignaturePadesBES* bes = static_cast<const SignaturePadesBES*>(last);
    const QORCrypt2Lib::SignedCades* parsed = bes->GetSignedCades();
    if (parsed == nullptr) PadesException::Throw(kInvalidSignature, L"");
    if (parsed->GetSignerInfoCount() == 0)
        PadesException::Throw(kInvalidSignature, L"signatures == null or signatures is empty");
    if (parsed->GetSignerInfo(0)->GetSignatureTimeStamps().GetSize() != 0)
        PadesException::Throw(kSignatureAlreadyTimeStamped, L"");
    const QORPDFCoreLib::PDFSignatureInfo* info = last->GetSignatureInfo();
    if (info == nullptr) PadesException::Throw(kInvalidSignature, L"Missing signature info.");
    const QORPDFCoreLib::PDFSignatureDictionary* dictionary = info->GetSignatureDictionary();
    if (dictionary == nullptr) PadesException::Throw(kInvalidSignature, L"Missing signature dictionary");
    // The token goes into the signature's own /Contents, which only a
    // signature that runs to the end of the file may take: bytes after it
    // may hold a signature the listing does not see, over these bytes.
    if (!info->RunsToEndOfFile()) {
        log.Error(L"The last signature does not run to the end of the file.");
        PadesException::Throw(kWholeDocumentNotCovered,
                              L"The signature's byte range does not run to the end of the file");
    }

    const qorstd::QORArray<unsigned char>& contents = dictionary->GetContentsValue();
    QORCrypt2Lib::SignedCades cades;
    cades.Decode(contents);
    qorstd::QORArray<unsigned char> encoded = cades.Encode();
    const int64_t free = static_cast<int64_t>(contents.GetSize()) - static_cast<int64_t>(encoded.GetSize());
    if (free < SignerPadesBES::MINIMAL_TIMESTAMP_SIZE) {
        log.ErrorFormat(L"Free space required: %lu, free space allocated: %ld",
                        static_cast<unsigned long>(SignerPadesBES::MINIMAL_TIMESTAMP_SIZE), static_cast<long>(free));
        PadesException::Throw(kNotEnoughSpaceForSignature, L"");
    }
    cades.Upgrade(QORCrypt2Lib::SignedCades::cptCadesT, client);
    encoded = cades.Encode();
    // The PDF core keeps the reserve's last byte zero.
    if (encoded.GetSize() >= contents.GetSize()) {
        log.ErrorFormat(L"Free space required: %ld, free space allocated: %ld", static_cast<long>(encoded.GetSize()),
                        static_cast<long>(contents.GetSize()));
        PadesException::Throw(kNotEnoughSpaceForSignature, L"");
    }
    if (cades.GetSignerInfoCount() == 0) {
        log.Error(L"Created signature has no signature info.");
        PadesException::Throw(kSignError, L"Created signature has no signature info");
    }
    // Checked before anything is written: a token that does not stamp this
    // signature value never reaches the document.
    const QORTsp2Lib::TspTimeStamp& token = SignatureTimeStampOf(*cades.GetSignerInfo(0), *m_pBaseLogger);
    info->SetSignatureContents(encoded);
    _signInfo->SetTimeStamp(token);
    // The objects listed above hold the signature without its time-stamp.
    RemoveAllSignatures();
}

// ---- SignedPades ----

void SignedPades::EnumerateSignatures() {
    if (_enumerated == 1) return;
    SignedPadesBase::EnumerateSignatures();
    SignatureTypeDetector detector;
    detector.Process(*this);
}

Signature* SignedPades::CreatePadesBESSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignaturePadesBES(info);
}
Signature* SignedPades::CreateDocTimeStampSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignatureDocTimeStamp(info);
}
Signature* SignedPades::CreatePadesBasicSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignaturePadesBasic(info);
}
Signature* SignedPades::CreateUnsupportedSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignatureUnsupported(info);
}

// ---- SignedPades2 ----

void SignedPades2::EnumerateSignatures() {
    if (_enumerated == 1) return;
    SignedPadesBase::EnumerateSignatures();
    SignatureTypeDetector detector;
    detector.Process(*this);
}

Signature* SignedPades2::CreatePadesBESSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignaturePadesBES2(info);
}
Signature* SignedPades2::CreateDocTimeStampSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignatureDocTimeStamp(info);
}
Signature* SignedPades2::CreatePadesBasicSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignaturePadesBasic(info);
}
Signature* SignedPades2::CreateUnsupportedSignature(const QORPDFCoreLib::PDFSignatureInfo* info) {
    return new SignatureUnsupported(info);
}

}  // namespace QORPades2Lib
