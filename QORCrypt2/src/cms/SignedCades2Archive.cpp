// Archive time-stamps v3 of a long-term CAdES signer: checked earliest
// first, each against the bytes it must cover (rebuilt from the SignedData
// and the signer info) and against the hash index it carries; a verified
// one moves the proof of existence of what it covers back to its time.
#include <openssl/objects.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CmsFail.h"
#include "TimeStampChecks.h"
#include "qor_openssl/qor_cms.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/VerifierTimeStamp.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "x509pp/Der.h"

namespace QORCrypt2Lib {

namespace {

// Frees the stack but not its elements. The attributes still belong to the signer info, and
// freeing them here would leave it with dangling pointers.
struct AttributeView {
    void operator()(STACK_OF(X509_ATTRIBUTE)* s) const { sk_X509_ATTRIBUTE_free(s); }
};

// The signer's unsigned attributes as a stack that borrows them.
std::unique_ptr<STACK_OF(X509_ATTRIBUTE), AttributeView> UnsignedAttributes(const CMS_SignerInfo* signer) {
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    std::unique_ptr<STACK_OF(X509_ATTRIBUTE), AttributeView> out(sk_X509_ATTRIBUTE_new_null());
    if (out == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"");
    // OpenSSL reports -1 for a signer without unsigned attributes, so the loop is skipped and the
    // result is an empty stack, not null.
    for (int i = 0; i < CMS_unsigned_get_attr_count(si); ++i)
        if (!sk_X509_ATTRIBUTE_push(out.get(), CMS_unsigned_get_attr(si, i)))
            CryptException::Throw(CryptException::OutOfMemory, L"");
    return out;
}

void Append(qorstd::QORArray<unsigned char>& out, const QorDer& element) {
    // A field absent from the encoding has no start pointer and adds nothing, not even a
    // placeholder.
    if (element.start != nullptr) out.Append(element.start, element.total);
}

}  // namespace

// ---------------------------------------------------------------------------
// The hash index of a time-stamp token's signer.

X509_ATTRIBUTE* SignedCades2::SignerInfo::GetATSHashIndex(const qorstd::QORString& oid) const {
    // Called on the record of a time-stamp token's signer, not on the signer of the archived
    // message. The attribute must occur exactly once: none and more than one are separate errors,
    // both carrying the OID.
    if (m_pSigner == nullptr)
        CmsFail(m_pLog, L"GetATSHashIndex: m_pSigner is null", CryptException::Internal,
                L"SignedCades2::SignerInfo - m_pSigner = NULL");
    const qorstd::QORStringW wide(
        Utils::MultiByte2WideChar(oid.c_str(), static_cast<unsigned long>(oid.length()), "UTF-8").c_str());
    const int count = GetUnsignedAttrCount(oid.c_str());
    if (count == 0) {
        if (m_pLog->IsError())
            m_pLog->ErrorFormat(L"GetATSHashIndex: Unsigned attribute ats-hash-index (%ls) not found.", wide.c_str());
        CryptException::Throw(CryptException::AtsHashIndexNotFound, wide);
    }
    if (count > 1) {
        if (m_pLog->IsError())
            m_pLog->ErrorFormat(L"GetATSHashIndex: Unsigned attribute ats-hash-index (%ls) occurs more than once.",
                                wide.c_str());
        CryptException::Throw(CryptException::AtsHashIndexMultiple, wide);
    }
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(oid.c_str(), 1), ASN1_OBJECT_free);
    if (object == nullptr)
        CmsFail(m_pLog, L"GetATSHashIndex: pAsn1Obj is null", CryptException::Internal,
                L"GetATSHashIndex - pAsn1Obj = NULL");
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(m_pSigner);
    // The count above is exactly 1, so the first hit of a search from the beginning is the
    // attribute. The pointer is borrowed from the signer info and must not be freed by the caller.
    return CMS_unsigned_get_attr(si, CMS_unsigned_get_attr_by_OBJ(si, object.get(), -1));
}

X509_ATTRIBUTE* SignedCades2::SignerInfo::GetATSHashIndex() const { return GetATSHashIndex(OID_ATS_HASH_INDEX); }
X509_ATTRIBUTE* SignedCades2::SignerInfo::GetATSHashIndexV2() const { return GetATSHashIndex(OID_ATS_HASH_INDEX_V2); }
X509_ATTRIBUTE* SignedCades2::SignerInfo::GetATSHashIndexV3() const { return GetATSHashIndex(OID_ATS_HASH_INDEX_V3); }

ATSHashIndexAttribute SignedCades2::SignerInfo::ParseATSHashIndex(X509_ATTRIBUTE* attribute) const {
    return ParsedAttribute<ATSHashIndexAttribute>(m_pLog, attribute, L"ParseATSHashIndex: pAttr is null",
                                                  L"SignedCades2::SignerInfo - pAttr = NULL");
}

ATSHashIndexV2Attribute SignedCades2::SignerInfo::ParseATSHashIndexV2(X509_ATTRIBUTE* attribute) const {
    return ParsedAttribute<ATSHashIndexV2Attribute>(m_pLog, attribute, L"ParseATSHashIndexV2: pAttr is null",
                                                    L"SignedCades2::SignerInfo - pAttr = NULL");
}

ATSHashIndexV3Attribute SignedCades2::SignerInfo::ParseATSHashIndexV3(X509_ATTRIBUTE* attribute) const {
    return ParsedAttribute<ATSHashIndexV3Attribute>(m_pLog, attribute, L"ParseATSHashIndexV3: pAttr is null",
                                                    L"SignedCades2::SignerInfo - pAttr = NULL");
}

ATSHashIndexAttributeBase* SignedCades2::SignerInfo::LoadATSHashIndex() const {
    // The forms are tried in a fixed order and the first one present is used. A token with both
    // the plain form and V3 is therefore read by the plain one, and V3 is not looked at. The
    // caller owns the returned object.
    if (GetUnsignedAttrCount(OID_ATS_HASH_INDEX) > 0)
        return new ATSHashIndexAttribute(ParseATSHashIndex(GetATSHashIndex()));
    if (GetUnsignedAttrCount(OID_ATS_HASH_INDEX_V2) > 0)
        return new ATSHashIndexV2Attribute(ParseATSHashIndexV2(GetATSHashIndexV2()));
    if (GetUnsignedAttrCount(OID_ATS_HASH_INDEX_V3) > 0)
        return new ATSHashIndexV3Attribute(ParseATSHashIndexV3(GetATSHashIndexV3()));
    // None of the three forms is present. CmsFail throws, which is why no return follows.
    CmsFail(m_pLog, L"VerifyArchiveTimeStamp: atsHashIndexAttr=NULL", CryptException::DecodingError);
}

// ---------------------------------------------------------------------------
// The bytes an archive time-stamp covers.

qorstd::QORArray<unsigned char> SignedCades2::SignerInfo::BuildArchiveImprintInput(
    const ATSHashIndexAttributeBase& index, const qorstd::QORArray<unsigned char>* hash,
    CryptHash::cptHashAlgorithm algorithm) const {
    // The input is a plain concatenation: content type, content digest, signer info fields, hash
    // index. The authority hashed the bytes in this order, so a moved, missing or re-encoded piece
    // makes the imprint differ and the check fail.
    CMS_ContentInfo* cms = m_pCades2Owner != nullptr ? m_pCades2Owner->GetCms() : nullptr;
    if (cms == nullptr || m_pSigner == nullptr)
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: m_pSigner == NULL", CryptException::Internal);
    qorstd::QORArray<unsigned char> input;

    const ASN1_OBJECT* contentType = CMS_get0_eContentType(cms);
    if (contentType == nullptr)
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: pContentType == NULL", CryptException::Internal);
    qorstd::QORArray<unsigned char> der;
    if (x509pp::EncodeDer(i2d_ASN1_OBJECT, contentType, der) != x509pp::DerResult::Ok)
        CryptException::Throw(CryptException::EncodingError, L"");
    // The content type goes in as a complete DER element with tag and length, not just the value
    // of the OID.
    input.Append(der);

    const qorstd::QORArray<unsigned char>& content = m_pCades2Owner->GetContent();
    if (m_pCades2Owner->IsDetached()) {
        // With the content at hand its digest is made with the archive
        // time-stamp's algorithm, which the hash given to the verification
        // may not have been made with.
        if (!content.IsEmpty()) {
            input.Append(
                CryptHash::Digest(algorithm, content.GetData(), static_cast<unsigned long>(content.GetSize())));
        } else {
            // Without the content, the caller's hash is the only source for the digest and enters
            // the input unchanged. It has to exist and must not be empty.
            if (hash == nullptr)
                CmsFail(m_pLog, L"VerifyArchiveTimeStamp: msg == NULL)", CryptException::InvalidParameter);
            if (hash->IsEmpty())
                CmsFail(m_pLog, L"VerifyArchiveTimeStamp: nContentLen <= 0", CryptException::InvalidParameter);
            input.Append(*hash);
        }
    } else {
        // The call returns the address of the content pointer, so there are two levels to test:
        // the outer is null if the content type has no such field, the inner if the content is
        // absent.
        ASN1_OCTET_STRING** octets = CMS_get0_content(cms);
        if (octets == nullptr) CmsFail(m_pLog, L"VerifyArchiveTimeStamp: pContent == NULL", CryptException::Internal);
        if (*octets == nullptr)
            CmsFail(m_pLog, L"VerifyArchiveTimeStamp: *pContent == NULL", CryptException::InvalidMessage);
        const int length = ASN1_STRING_length(*octets);
        if (length < 1) CmsFail(m_pLog, L"VerifyArchiveTimeStamp: nContentLen <= 0", CryptException::Internal);
        input.Append(CryptHash::Digest(algorithm, ASN1_STRING_get0_data(*octets), static_cast<unsigned long>(length)));
    }

    // The signer info's fields as the SignedData encodes them.
    if (x509pp::EncodeDer(i2d_CMS_ContentInfo, cms, der) != x509pp::DerResult::Ok)
        CryptException::Throw(CryptException::EncodingError, L"");
    // The signer's place in the list tells the field reader which signer info to pick from the
    // encoded message. A signer that is not in this message gives a negative position and ends in
    // an error.
    const int position = sk_CMS_SignerInfo_find(CMS_get0_SignerInfos(cms), const_cast<CMS_SignerInfo*>(m_pSigner));
    QorCmsSignerFields fields;
    if (position < 0 || !QOR_CMS_SignerInfo_Fields(der.GetData(), der.GetSize(), position, &fields))
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: m_pSigner->sid == NULL", CryptException::EncodingError);
    // Unsigned attributes are left out here. They can still grow after the stamp is made, since
    // the stamp itself becomes one of them, and they are covered through the hash index instead.
    Append(input, fields.version);
    Append(input, fields.sid);
    Append(input, fields.digestAlgorithm);
    Append(input, fields.signedAttrs);
    Append(input, fields.signatureAlgorithm);
    Append(input, fields.signature);

    if (index.GetEncodedIndex().IsEmpty())
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: hashIndex == NULL", CryptException::DecodingError,
                L"VerifyArchiveTimeStamp - hashIndex == NULL");
    // Appending the encoded index ties the imprint to the hashes listed in it. The certificates,
    // revocation data and unsigned attributes are thus covered indirectly, once the index has been
    // checked against them.
    input.Append(index.GetEncodedIndex());
    return input;
}

// ---------------------------------------------------------------------------
// The checks.

void SignedCades2::SignerInfo::VerifyArchiveTimeStamps(qorstd::QORVector<TimeStampAttribute>& list,
                                                       const VerifierCades& verifier, ValidationDataStore* store,
                                                       const qorstd::QORArray<unsigned char>* hash,
                                                       const X509Certificate* certificate) {
    m_pLog->Debug(L"VerifyArchiveTimeStamps()");
    if (list.IsEmpty())
        CmsFail(m_pLog, L"VerifyArchiveTimeStamps: Bad parameter - attrs is empty", CryptException::InvalidParameter,
                L"SignedCades2::SignerInfo - attrs.IsEmpty()");
    // Called for its check alone: it raises an error when the signer has no signature value, and
    // the returned bytes are not needed.
    SignatureValueOf(m_pSigner, m_pLog, L"VerifyArchiveTimeStamps: No signature data.");
    // Entries prepared by VerifyDigest are kept when their number fits the list. Otherwise a fresh
    // set is made, because the loop below indexes them without a further check.
    if (m_pvArchiveVerificationData == nullptr || m_pvArchiveVerificationData->GetSize() != list.GetSize()) {
        delete m_pvArchiveVerificationData;
        m_pvArchiveVerificationData = new qorstd::QORVector<TimeStampVerificationData>();
        for (size_t i = 0; i < list.GetSize(); ++i) m_pvArchiveVerificationData->Add(TimeStampVerificationData());
    }

    const std::vector<const TimeStampAttribute*> ordered = ByGenerationTime(list);
    for (size_t i = 0; i < ordered.size(); ++i) {
        // Entry i belongs to the i-th time-stamp in the sorted order, which can differ from its
        // place in the list. With list times 2000 and 1000, entry 0 describes the stamp made at
        // 1000.
        TimeStampVerificationData* data = &(*m_pvArchiveVerificationData)[i];
        data->Reset();
        const QORTsp2Lib::TspTimeStamp& token = ordered[i]->GetTimeStamp();
        data->SetTimeStamp(&token);
        long proven = 0;
        // Looked up anew on each turn, so proofs added by stamps already verified in this loop are
        // taken into account. Without a proof the time is 0.
        if (store == nullptr || !store->GetPOEArchiveTimeStamp(&token, &proven)) proven = 0;
        data->SetVerifyTime(&proven);
        try {
            VerifyArchiveTimeStamp(data, verifier, store, hash, certificate);
        } catch (...) {
            // A failed stamp does not stop the others; its exception goes into its entry, where
            // VerifyDigest looks for it. An exception that cannot be captured has no form to be
            // stored in, so it is thrown on.
            const std::unique_ptr<qorstd::QORException> captured = CaptureCurrentException();
            if (captured == nullptr) {
                m_pLog->Error(L"Unrecognized exception occured during the archive timestamp verification process.");
                throw;
            }
            data->SetException(captured.get());
        }
    }
}

void SignedCades2::SignerInfo::VerifyArchiveTimeStamp(TimeStampVerificationData* data, const VerifierCades& verifier,
                                                      ValidationDataStore* store,
                                                      const qorstd::QORArray<unsigned char>* hash,
                                                      const X509Certificate* certificate) {
    m_pLog->Debug(L"VerifyArchiveTimeStamp()");
    if (data == nullptr)
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: Bad parameter - tsDataValidation == NULL",
                CryptException::InvalidParameter, L"VerifyArchiveTimeStamp - tsDataValidation == NULL");
    const long at = data->GetVerifyTime() != nullptr ? *data->GetVerifyTime() : 0;
    if (m_pLog->IsDebug())
        m_pLog->DebugFormat(L"VerifyArchiveTimeStamp(VerifyTime: %ls)",
                            Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &at, false).c_str());
    const QORTsp2Lib::TspTimeStamp* token = data->GetTimeStamp();
    if (token == nullptr)
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: Bad parameter - tsDataValidation->timestamp == NULL",
                CryptException::InvalidParameter, L"VerifyArchiveTimeStamp - tsDataValidation->timestamp == NULL");
    data->SetChain(nullptr);

    // The token is itself a signed message, so it is decoded as a container of its own to reach
    // the hash index among its signer's unsigned attributes.
    SignedCades2 tsa;
    const QORTsp2Lib::TspArray<unsigned char> der = token->Encode(1);
    tsa.Decode(der.GetData(), static_cast<long>(der.GetSize()));
    if (tsa.GetSignerInfoCount() == 0)
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: pTsaSigners is empty", CryptException::SignerCertificateNotFound,
                L"pTsaSigners->IsEmpty()");
    // With two signers it would be unclear whose hash index counts, so exactly one is accepted and
    // record 0 is the right one below.
    if (tsa.GetSignerInfoCount() > 1)
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: Multiple TSA signers found.", CryptException::InvalidMessage,
                L"pTsaSigners->GetSize() > 1");
    const std::unique_ptr<ATSHashIndexAttributeBase> index(tsa.GetSignerInfo(0)->LoadATSHashIndex());

    // The cast carries the numeric value over from the time-stamp library's enum, so both enums
    // must number the algorithms alike.
    const CryptHash::cptHashAlgorithm algorithm =
        static_cast<CryptHash::cptHashAlgorithm>(static_cast<int>(token->GetMessageImprint().m_eHashAlg));
    // The index hashes must be made with the algorithm of the token's imprint. An index made with
    // SHA-256 in a token with a SHA-512 imprint is refused before any hash is compared.
    if (index->GetHashAlgorithm() != algorithm)
        CmsFail(m_pLog, L"VerifyArchiveTimeStamp: atsHashIndexAttr.GetHashAlgorithm() != atsHashAlg",
                CryptException::AtsHashIndexAlgorithmMismatch);
    // The borrowed attribute stack is a temporary that lives until the end of this statement, long
    // enough for the call. The index has to match the container here, since the imprint check
    // below covers only the index bytes themselves.
    index->Verify(m_pCades2Owner->GetCertificates(), m_pCades2Owner->GetCrls(), m_pCades2Owner->GetOcspResponses(),
                  UnsignedAttributes(m_pSigner).get());

    const qorstd::QORArray<unsigned char> input = BuildArchiveImprintInput(*index, hash, algorithm);
    VerifierCades options(verifier);
    options.SetVerifyTime(at);
    VerifierTimeStamp checker(token);
    // The token is checked against the rebuilt bytes at its own proven time, not at the time of
    // the verification.
    KeepChain(data, [&](X509Chain** chain) {
        checker.Verify(input, options, static_cast<const ValidationDataStore*>(store), chain);
    });

    // Reached only if all the checks above passed, because each failure throws. A stamp that does
    // not verify therefore adds no proofs.
    const long stamped = static_cast<long>(token->GetTime());
    // For a token made at 1000, proofs dated 1000 are recorded through the index, and the lines
    // below add the signature value and the signer's certificate with the same time. Stamps and
    // certificates judged later in the call read these from the store.
    index->UpdatePOEInfo(m_pCades2Owner->GetCertificates(), m_pCades2Owner->GetCrls(),
                         m_pCades2Owner->GetOcspResponses(), m_vSignatureTimeStamps, m_vArchiveTimeStamps, stamped,
                         store);
    store->AddHash(&m_aSignature, stamped);
    if (certificate != nullptr) store->AddCertificate(certificate, stamped);
}

}  // namespace QORCrypt2Lib
