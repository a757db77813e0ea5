/*
 * Decodes a DER-encoded CMS SignedData message, splits it into its parts and encodes it again.
 * Decode drops the former message but keeps content supplied by the caller, compares that with any
 * content the new message carries, and hands over to ParseCms. ParseCms takes what it can from
 * OpenSSL's accessors and reads the rest by walking a fresh DER encoding. Signers are built last,
 * because they are matched against the certificates found before. The object owns the decoded
 * message and the signer list, and FreeCms releases both.
 */
#include "qorcrypt2/cms/SignedCms.h"
#include "CmsFail.h"
#include "SignerRecords.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>
#include <memory>

#include "qor_openssl/qor_cms.h"
#include "qor_openssl/qor_der.h"

namespace QORCrypt2Lib {

namespace {

// ParseCms accepts just two content types, plain data and the TSTInfo of a time-stamp token, and
// refuses all others.
const char kData[] = "1.2.840.113549.1.7.1";
const char kTstInfo[] = "1.2.840.113549.1.9.16.1.4";
// The format OID that marks an "other" revocation entry as an OCSP response.
const char kOcspResponse[] = "1.3.6.1.5.5.7.16.2";

// The DER of a ContentInfo; empty when it cannot be encoded.
qorstd::QORArray<unsigned char> Der(CMS_ContentInfo* cms) {
    qorstd::QORArray<unsigned char> out;
    // The first call only measures and the second writes. i2d moves the pointer it is given, so it
    // works on the copy `p`. A null message gives length 0 and so an empty array.
    const int length = cms ? i2d_CMS_ContentInfo(cms, nullptr) : 0;
    if (length < 1) return out;
    out.SetSize(static_cast<size_t>(length));
    unsigned char* p = out.GetData();
    i2d_CMS_ContentInfo(cms, &p);
    return out;
}

// Calls `each` for every element of a [n] IMPLICIT SET found by the DER walk.
template <class F>
void ForEachElement(const QorDer& set, F&& each) {
    // A null start means the optional set is absent, which counts as having no elements.
    if (set.start == nullptr) return;
    const unsigned char* p = set.content;
    const unsigned char* end = set.content + set.len;
    QorDer element;
    while (p < end) {
        // Each read is limited to the octets left in the set, so an element that claims more makes
        // the whole message invalid instead of running past the end.
        if (!QORint_Der_Read(p, static_cast<size_t>(end - p), &element))
            CryptException::Throw(CryptException::InvalidMessage, L"");
        each(element);
        // `total` counts the header as well as the content. An element 30 03 followed by three
        // octets has len 3 and total 5, and the next one starts 5 octets on.
        p += element.total;
    }
}

// The OCSP responses among the RevocationInfoChoices of a SignedData; "other"
// is [1] IMPLICIT { format OID, info ANY }.
QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> OcspResponsesIn(const QorDer& crls) {
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> out;
    ForEachElement(crls, [&](const QorDer& choice) {
        // Ordinary CRLs carry another tag and are read through OpenSSL in ParseCms. An entry that
        // is malformed inside or has an unknown format is skipped as well, whereas a broken set
        // throws in ForEachElement.
        if (choice.tag != 0xA1) return;
        QorDer format, info;
        if (!QORint_Der_Read(choice.content, choice.len, &format) || format.tag != 0x06) return;
        // `info` may use only what the format OID leaves over. The OCSP OID takes 10 octets (06 08
        // and 8 of content), so a choice with 1000 octets of content leaves 990.
        if (!QORint_Der_Read(format.start + format.total, choice.len - format.total, &info) || info.tag != 0x30) return;
        ASN1_OBJECT* object = nullptr;
        const unsigned char* p = format.start;
        object = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(format.total));
        const bool ocsp = object != nullptr && X509Attribute::ObjectText(object) == kOcspResponse;
        // Freed before the early return below, so the object is released for other formats too.
        ASN1_OBJECT_free(object);
        if (!ocsp) return;
        QOROcsp2Lib::OcspResponse response;
        response.Decode(info.start, static_cast<unsigned long>(info.total));
        out.Add(response);
    });
    return out;
}

// The attribute certificates ([1] and [2] choices) of a CertificateSet, each
// under a SEQUENCE tag.
qorstd::QORVector<qorstd::QORArray<unsigned char>> AttributeCertsIn(const QorDer& certs) {
    qorstd::QORVector<qorstd::QORArray<unsigned char>> out;
    ForEachElement(certs, [&](const QorDer& choice) {
        if (choice.tag != 0xA1 && choice.tag != 0xA2) return;
        qorstd::QORArray<unsigned char> bytes(choice.start, choice.total);
        // The implicit tag hides the SEQUENCE tag that a standalone attribute certificate starts
        // with. Both tags are one octet, so the length octets stay valid: A2 82 01 F4 becomes 30
        // 82 01 F4. The change is made in the copy, not in the encoding being walked.
        bytes[0] = 0x30;
        out.Add(bytes);
    });
    return out;
}

}  // namespace

SignedCms::SignedCms()
    : m_pCms(nullptr), m_nVersion(0), m_bDetached(0), m_pLog(new CryptLogger(L"SignedCms")), m_pvSigners(nullptr) {}

// Content given here is kept until Decode reads a message. A detached message then uses it, and an
// attached one replaces it.
SignedCms::SignedCms(const qorstd::QORArray<unsigned char>& content) : SignedCms() { m_aContent = content; }

SignedCms::SignedCms(qorstd::QORArray<unsigned char>&& content) : SignedCms() { m_aContent = std::move(content); }

SignedCms::~SignedCms() {
    // The log goes first, so FreeCms must not write to m_pLog.
    delete m_pLog;
    m_pLog = nullptr;
    FreeCms(1);
}

// Resets everything read from a message. With `content` 0 the content bytes survive, which Decode
// needs for detached messages. The pointers are set to null, so a second call does no harm.
void SignedCms::FreeCms(int content) {
    if (m_pCms != nullptr) CMS_ContentInfo_free(m_pCms);
    m_pCms = nullptr;
    delete m_pvSigners;
    m_pvSigners = nullptr;
    m_nVersion = 0;
    m_bDetached = 0;
    m_bGivenContentDiffers = false;
    if (content) m_aContent.RemoveAll();
    m_sContentType.clear();
    m_vCertificates.RemoveAll();
    m_vCrls.RemoveAll();
    m_vOcspResponses.RemoveAll();
    m_vAttributeCertificates.RemoveAll();
}

void SignedCms::Decode(const unsigned char* data, long size) {
    if (data == nullptr) CmsFail(m_pLog, L"Decode: pMsg is NULL", CryptException::InvalidParameter, L"pMsg=NULL");
    if (size < 1) CmsFail(m_pLog, L"Decode: Invalid nSize", CryptException::InvalidParameter, L"nSize<=0");
    // Copies the bytes into an array, so both overloads share one path.
    Decode(qorstd::QORArray<unsigned char>(data, static_cast<size_t>(size)));
}

void SignedCms::Decode(const qorstd::QORArray<unsigned char>& der) {
    m_pLog->Debug(L"Decoding...");
    if (der.IsEmpty())
        CmsFail(m_pLog, L"Decode: Bad parameter - msg is empty.", CryptException::InvalidParameter,
                L"SignedCms - Crypto message is empty.");
    // Content held before that came from the caller, not from an earlier
    // attached message (whose content the parse replaces anyway).
    const bool given = !m_aContent.IsEmpty() && (m_pCms == nullptr || m_bDetached);
    // `given` had to be worked out first, because this call clears m_pCms and m_bDetached. The
    // argument 0 keeps the caller's content.
    FreeCms(0);
    const unsigned char* p = der.GetData();
    m_pCms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.GetSize()));
    if (m_pCms == nullptr) {
        m_pLog->ErrorsOpenSSL(qorstd::QORString("Decode: d2i_CMS_ContentInfo() failed."));
        CryptException::Throw(CryptException::InvalidMessage, L"");
    }
    // Must run before ParseCms, which overwrites m_aContent with the carried content. A difference
    // is only recorded in m_bGivenContentDiffers and does not stop decoding. Given 3 octets and
    // carried 4, the lengths alone decide; two empty contents count as equal without calling
    // memcmp.
    ASN1_OCTET_STRING** carried = CMS_get0_content(m_pCms);
    if (given && carried != nullptr && *carried != nullptr) {
        const size_t length = static_cast<size_t>(ASN1_STRING_length(*carried));
        m_bGivenContentDiffers =
            length != m_aContent.GetSize() ||
            (length > 0 && std::memcmp(ASN1_STRING_get0_data(*carried), m_aContent.GetData(), length) != 0);
    }
    ParseCms(m_pCms);
}

// Returns an empty array when no message is held, but throws when OpenSSL can't encode the one
// that is.
qorstd::QORArray<unsigned char> SignedCms::Encode() const {
    m_pLog->Debug(L"Encoding...");
    qorstd::QORArray<unsigned char> out;
    if (m_pCms == nullptr) return out;
    const int length = i2d_CMS_ContentInfo(m_pCms, nullptr);
    if (length < 1) {
        m_pLog->ErrorsOpenSSL(qorstd::QORString("Encode: i2d_CMS_ContentInfo() failed."));
        CryptException::Throw(CryptException::EncodingError, L"");
    }
    out.SetSize(static_cast<size_t>(length));
    unsigned char* q = out.GetData();
    i2d_CMS_ContentInfo(m_pCms, &q);
    return out;
}

unsigned long SignedCms::GetSignerInfoCount() const { return SignerRecords<SignerInfo>::Count(m_pvSigners); }

SignedCms::SignerInfo* SignedCms::GetSignerInfo(unsigned long i) { return RecordAt(m_pvSigners, i); }

const SignedCms::SignerInfo* SignedCms::GetSignerInfo(unsigned long i) const { return RecordAt(m_pvSigners, i); }

void SignedCms::ParseCms(CMS_ContentInfo* cms) {
    m_pLog->Debug(L"Parsing...");
    if (cms == nullptr)
        CmsFail(m_pLog, L"ParseCms: Bad parameter - pCms is null", CryptException::InvalidParameter,
                L"SignedCms - pCms=NULL");
    // Comes first because the steps below rely on a SignedData body.
    if (OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) CryptException::Throw(CryptException::InvalidMessage, L"");
    // OpenSSL offers no accessor for the SignedData version nor for the
    // "other" revocation and certificate choices: one encoding gives all
    // three and shows whether a SignedData body is there.
    const qorstd::QORArray<unsigned char> der = Der(cms);
    // These are views into the buffer of `der`, which therefore has to live until crlSet and
    // certSet are read further down.
    QorDer version, certSet, crlSet;
    if (!QOR_CMS_SignedData_Fields(der.GetData(), der.GetSize(), nullptr, nullptr, &version, &certSet, &crlSet))
        CmsFail(m_pLog, L"ParseCms: pSignedData=NULL", CryptException::InvalidMessage);
    {
        long value = 0;
        // Reads the INTEGER as big-endian octets: 03 gives 3, and 01 00 gives 256. Stopping one
        // octet short of a long keeps the shifts clear of the sign bit. With no version field the
        // value stays 0.
        for (size_t i = 0; version.start && i < version.len && i < sizeof(long) - 1; ++i)
            value = (value << 8) | version.content[i];
        m_nVersion = value;
    }
    m_bDetached = CMS_is_detached(cms);
    ASN1_OCTET_STRING** position = CMS_get0_content(cms);
    if (position == nullptr) CmsFail(m_pLog, L"ParseCms: pContentPos=NULL", CryptException::Internal);
    // Missing content is accepted only for a detached message, and m_aContent then keeps what the
    // caller supplied. Attached content replaces it, even when it has zero octets.
    if (*position == nullptr) {
        if (!m_bDetached) CmsFail(m_pLog, L"ParseCms: *pContentPos=NULL", CryptException::InvalidMessage);
    } else {
        m_aContent.RemoveAll();
        const int length = ASN1_STRING_length(*position);
        if (length > 0) m_aContent.Append(ASN1_STRING_get0_data(*position), static_cast<size_t>(length));
    }
    const ASN1_OBJECT* contentType = CMS_get0_eContentType(cms);
    if (contentType == nullptr) CmsFail(m_pLog, L"ParseCms: pContentType=NULL", CryptException::DecodingError);
    m_sContentType = ParseContentType(contentType);
    if (m_sContentType != kData && m_sContentType != kTstInfo)
        CmsFail(m_pLog, L"ParseCms: Unsupported content type.", CryptException::InvalidMessage);

    // CMS_get1_certs returns a stack with its own references, or null when there are no
    // certificates. The unique_ptr releases them at the end of the function, after the signers
    // have been matched against them.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certs(
        CMS_get1_certs(cms), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    if (certs) m_vCertificates = ParseCertificates(certs.get());
    if (STACK_OF(X509_CRL)* crls = CMS_get1_crls(cms)) {
        // This stack is a plain pointer, so it has to be freed by hand both when ParseCRLs throws
        // and when it succeeds.
        try {
            m_vCrls = ParseCRLs(crls);
        } catch (...) {
            sk_X509_CRL_pop_free(crls, X509_CRL_free);
            throw;
        }
        sk_X509_CRL_pop_free(crls, X509_CRL_free);
    }
    m_vOcspResponses = OcspResponsesIn(crlSet);
    m_vAttributeCertificates = AttributeCertsIn(certSet);
    if (STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms)) {
        // The new list is complete before the old one is deleted. If building it throws,
        // m_pvSigners still points to a valid list.
        qorstd::QORVector<SignerInfo>* fresh = CreateSignerInfos(this, signers, certs.get());
        delete m_pvSigners;
        m_pvSigners = fresh;
    }
}

// An OID that yields no text is a decoding error, so callers never get an empty content type.
qorstd::QORString SignedCms::ParseContentType(const ASN1_OBJECT* type) {
    if (type == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"SignedCms - pContentType=NULL");
    const qorstd::QORString text = X509Attribute::ObjectText(type);
    if (text.empty()) CryptException::Throw(CryptException::DecodingError, L"");
    return text;
}

qorstd::QORVector<X509Certificate> SignedCms::ParseCertificates(const STACK_OF(X509)* certs) {
    if (certs == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"SignedCms - pCerts=NULL");
    qorstd::QORVector<X509Certificate> out;
    out.Reserve(static_cast<size_t>(sk_X509_num(certs)));
    // The container's certificates are never changed: the list shares them.
    for (int i = 0; i < sk_X509_num(certs); ++i)
        out.Add(X509Certificate(sk_X509_value(certs, i), X509Certificate::Shared()));
    return out;
}

qorstd::QORVector<X509Crl> SignedCms::ParseCRLs(const STACK_OF(X509_CRL)* crls) {
    if (crls == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"SignedCms - pCRLs=NULL");
    qorstd::QORVector<X509Crl> out;
    for (int i = 0; i < sk_X509_CRL_num(crls); ++i) out.Add(X509Crl(sk_X509_CRL_value(crls, i)));
    return out;
}

// Works on its own for any message: it encodes the message again and walks the revocation set.
// ParseCms doesn't need it, since it already holds that set from its single encoding. A message
// without SignedData fields gives an empty list, not an error.
QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> SignedCms::ParseOcspRespones(CMS_ContentInfo* cms) {
    if (cms == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"SignedCms - pCms=NULL");
    const qorstd::QORArray<unsigned char> der = Der(cms);
    QorDer crls;
    if (!QOR_CMS_SignedData_Fields(der.GetData(), der.GetSize(), nullptr, nullptr, nullptr, nullptr, &crls))
        return QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>();
    return OcspResponsesIn(crls);
}

// The counterpart for attribute certificates, with the same empty result for a message that has no
// SignedData fields.
qorstd::QORVector<qorstd::QORArray<unsigned char>> SignedCms::ParseAttributeCerts(CMS_ContentInfo* cms) {
    if (cms == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"SignedCms - pCms=NULL");
    const qorstd::QORArray<unsigned char> der = Der(cms);
    QorDer certs;
    if (!QOR_CMS_SignedData_Fields(der.GetData(), der.GetSize(), nullptr, nullptr, nullptr, &certs, nullptr))
        return qorstd::QORVector<qorstd::QORArray<unsigned char>>();
    return AttributeCertsIn(certs);
}

// The returned list belongs to the caller; ParseCms stores it in m_pvSigners, and FreeCms deletes
// it.
qorstd::QORVector<SignedCms::SignerInfo>* SignedCms::CreateSignerInfos(const SignedCms* owner,
                                                                       const STACK_OF(CMS_SignerInfo)* signers,
                                                                       const STACK_OF(X509)* certs) {
    return MakeRecords<SignerInfo>(owner, signers, certs, L"SignedCms - pSignedCms=NULL", L"SignedCms - pSigners=NULL");
}

// Prefers the certificate OpenSSL has already attached to the signer and otherwise takes the first
// in `certs` that matches the signer's identifier. The result is null when none fits. It is a
// borrowed pointer, so the caller must not free it.
X509* SignedCms::CertificateOfSigner(CMS_SignerInfo* signer, const STACK_OF(X509)* certs) {
    X509* attached = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, &attached, nullptr, nullptr);
    X509* found = attached;
    for (int j = 0; found == nullptr && certs != nullptr && j < sk_X509_num(certs); ++j) {
        X509* candidate = sk_X509_value(certs, j);
        if (candidate == nullptr) CryptException::Throw(CryptException::Internal, L"");
        if (CompareSignerCertificate(signer, candidate) == 0) found = candidate;
    }
    return found;
}

// Returns 0 for a match, in the manner of a comparison function. Other values only mean
// "different"; -1 also covers a signer or certificate without a usable identifier.
int SignedCms::CompareSignerCertificate(CMS_SignerInfo* signer, X509* certificate) {
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (signer == nullptr || !CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial))
        CryptException::Throw(CryptException::InvalidParameter, L"pSignerId==NULL");
    if (certificate == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCert==NULL");
    // A signer is identified either by issuer and serial number or by a key identifier. The serial
    // number counts only when the issuers are equal, since it is unique only within one issuer:
    // serial 5 against 7 from the same issuer is no match.
    if (issuer != nullptr && serial != nullptr) {
        const int byName = X509_NAME_cmp(issuer, X509_get_issuer_name(certificate));
        return byName != 0 ? byName : ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(certificate));
    }
    if (keyId != nullptr) {
        // With -1 as the purpose nothing is tested. The call makes OpenSSL parse and cache the
        // extensions, among them the subject key identifier read next.
        X509_check_purpose(certificate, -1, -1);
        const ASN1_OCTET_STRING* own = X509_get0_subject_key_id(certificate);
        // A certificate without a subject key identifier can't match a signer named by one.
        return own == nullptr ? -1 : ASN1_OCTET_STRING_cmp(keyId, own);
    }
    return -1;
}

}  // namespace QORCrypt2Lib
