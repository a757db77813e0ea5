/*
 * Builds a signer record from one OpenSSL CMS_SignerInfo and answers queries about it: algorithms,
 * signature value, attributes, signing time and embedded time-stamp tokens. Construction parses
 * everything at once and copies the simple fields, while attribute queries go back to the borrowed
 * CMS_SignerInfo each time, so the owning SignedCms and its OpenSSL structure must outlive the
 * record. Upgrade is the path that changes the message: it can fetch a token over the signature
 * value, add it as an unsigned attribute, parse the tokens again, and then have the owner update
 * its CMS. The revocation parser is static and only appends to its caller's lists, so one pair of
 * lists can gather the results of many attributes.
 */
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>

#include <memory>

#include "CmsFail.h"
#include "qor_common/qor_time.h"
#include "qor_openssl/qor_der.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qortsp2/TspClient.h"
#include "qortsp2/TspException.h"

namespace QORCrypt2Lib {

namespace {

// Reads the OID without taking ownership of it. An OID that OpenSSL has no entry for comes back as
// NID_undef, which ParseSignerInfo turns into AlgorithmNotSupported.
int NidOf(const X509_ALGOR* algorithm) {
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return OBJ_obj2nid(object);
}

const char kRevocationValues[] = "1.2.840.113549.1.9.16.2.24";
const char kRevocationArchival[] = "1.2.840.113583.1.1.8";

// Passes to `each` the SEQUENCE elements of the SEQUENCE OF under the
// [n] EXPLICIT field of `fields` whose tag is `tag`; a field not so shaped
// gives none.
template <class F>
void ForEachListed(const QorDer& fields, unsigned char tag, F&& each) {
    // Walks the fields by their full encoded size, header included. Only the first field with the
    // wanted tag is looked at, since both exits after the tag test leave the function.
    const unsigned char* p = fields.content;
    const unsigned char* end = fields.content + fields.len;
    QorDer field;
    while (p < end && QORint_Der_Read(p, static_cast<size_t>(end - p), &field)) {
        p += field.total;
        if (field.tag != tag) continue;
        QorDer list;
        // The inner SEQUENCE must fill the explicit field exactly: with a field content of 12
        // bytes and a SEQUENCE of 10 bytes in total, nothing is passed on.
        if (!QORint_Der_Read(field.content, field.len, &list) || list.tag != 0x30 || list.total != field.len) return;
        const unsigned char* q = list.content;
        const unsigned char* stop = list.content + list.len;
        QorDer element;
        while (q < stop && QORint_Der_Read(q, static_cast<size_t>(stop - q), &element)) {
            // An element of another type is stepped over, not treated as the end of the list. An
            // element that cannot be read does end the walk, because its size is then unknown.
            if (element.tag == 0x30) each(element);
            q += element.total;
        }
        return;
    }
}

}  // namespace

// The initializers set m_pSigner and m_pLog before the body runs, and parsing needs both: the
// attribute helpers reach the signer through m_pSigner, not through the parameter. The owner and
// signer pointers are borrowed.
SignedCms::SignerInfo::SignerInfo(const SignedCms* owner, const CMS_SignerInfo* signer, const X509* certificate)
    : m_nVersion(0),
      m_nVerified(0),
      m_eCmsType(static_cast<cptCmsType>(0)),
      m_tSigningTime(0),
      m_nHashAlgorithm(0),
      m_nSignatureAlgorithm(0),
      m_pOwner(owner),
      m_pSigner(signer),
      m_pVerificationData(nullptr),
      m_pTimeStampVerificationData(nullptr),
      m_pLog(new CryptLogger(L"SignedCms.SignerInfo")) {
    try {
        SignerInfo::ParseSignerInfo(signer, certificate);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the logger has to
        // be released here. The two verification pointers are still null at this point.
        delete m_pLog;
        throw;
    }
}

// The verification results are cloned because each record deletes its own. The owner and signer
// pointers are copied as they are, so a copy refers to the same CMS_SignerInfo, and an attribute
// added through one record is seen by the attribute counts of the other.
SignedCms::SignerInfo::SignerInfo(const SignerInfo& other)
    : m_nVersion(other.m_nVersion),
      m_nVerified(other.m_nVerified),
      m_eCmsType(other.m_eCmsType),
      m_sContentType(other.m_sContentType),
      m_tSigningTime(other.m_tSigningTime),
      m_nHashAlgorithm(other.m_nHashAlgorithm),
      m_nSignatureAlgorithm(other.m_nSignatureAlgorithm),
      m_aSignature(other.m_aSignature),
      m_pOwner(other.m_pOwner),
      m_pSigner(other.m_pSigner),
      // Records are views of one SignedData: their copies share its
      // certificate instead of decoding it again.
      m_certificate(other.m_certificate, X509Certificate::Shared()),
      m_pVerificationData(other.m_pVerificationData ? other.m_pVerificationData->Clone() : nullptr),
      m_vSignatureTimeStamps(other.m_vSignatureTimeStamps),
      m_pTimeStampVerificationData(other.m_pTimeStampVerificationData
                                       ? new TimeStampVerificationData(*other.m_pTimeStampVerificationData)
                                       : nullptr),
      m_pLog(new CryptLogger(L"SignedCms.SignerInfo")) {}

SignedCms::SignerInfo& SignedCms::SignerInfo::operator=(const SignerInfo& other) {
    // Without this test, self-assignment would delete the verification data and then clone from
    // the freed object.
    if (this == &other) return *this;
    delete m_pVerificationData;
    m_pVerificationData = other.m_pVerificationData ? other.m_pVerificationData->Clone() : nullptr;
    delete m_pTimeStampVerificationData;
    m_pTimeStampVerificationData = other.m_pTimeStampVerificationData
                                       ? new TimeStampVerificationData(*other.m_pTimeStampVerificationData)
                                       : nullptr;
    m_nVersion = other.m_nVersion;
    m_nVerified = other.m_nVerified;
    m_eCmsType = other.m_eCmsType;
    m_sContentType = other.m_sContentType;
    m_tSigningTime = other.m_tSigningTime;
    m_nHashAlgorithm = other.m_nHashAlgorithm;
    m_nSignatureAlgorithm = other.m_nSignatureAlgorithm;
    m_aSignature = other.m_aSignature;
    m_pOwner = other.m_pOwner;
    m_pSigner = other.m_pSigner;
    m_certificate.Assign(other.m_certificate, X509Certificate::Shared());
    m_vSignatureTimeStamps = other.m_vSignatureTimeStamps;
    // m_pLog is left out on purpose of the copied members: each record owns its logger and deletes
    // it, so a shared pointer would be deleted twice.
    return *this;
}

// Deletes just the three objects the record owns. The owner and the CMS_SignerInfo belong to
// others and are left alone.
SignedCms::SignerInfo::~SignerInfo() {
    delete m_pLog;
    delete m_pVerificationData;
    delete m_pTimeStampVerificationData;
}

// Fills the fields in order: identifier, algorithms, signature value, certificate, signed
// attributes, time-stamps. A missing or unknown algorithm or an empty signature ends in an
// exception, whereas a missing certificate or missing signed attributes are accepted and leave
// their fields at the defaults.
void SignedCms::SignerInfo::ParseSignerInfo(const CMS_SignerInfo* signer, const X509* certificate) {
    if (signer == nullptr)
        CmsFail(m_pLog, L"ParseSignerInfo: Bad parameter - pSigner is null", CryptException::InvalidParameter,
                L"SignedCms.SignerInfo - pSigner=NULL");
    // The OpenSSL accessors take a non-const pointer. Parsing itself only reads from the
    // structure.
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    // The version follows from the kind of signer identifier.
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    CMS_SignerInfo_get0_signer_id(si, &keyId, &issuer, &serial);
    // A signer named by subject key identifier gives version 3, one named by issuer and serial
    // number gives 1. The version encoded in the message is not read.
    m_nVersion = keyId != nullptr ? 3 : 1;
    m_eCmsType = static_cast<cptCmsType>(0);
    X509* attached = nullptr;
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &attached, &digest, &signature);
    if (digest == nullptr) CryptException::Throw(CryptException::InvalidMessage, L"");
    m_nHashAlgorithm = NidOf(digest);
    if (m_nHashAlgorithm == NID_undef)
        CmsFail(m_pLog, L"ParseSignerInfo: m_nHashAlgorithm == NID_undef", CryptException::AlgorithmNotSupported);
    if (signature == nullptr) CryptException::Throw(CryptException::InvalidMessage, L"");
    m_nSignatureAlgorithm = NidOf(signature);
    if (m_nSignatureAlgorithm == NID_undef)
        CmsFail(m_pLog, L"ParseSignerInfo: m_nSignatureAlgorithm == NID_undef", CryptException::AlgorithmNotSupported);
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    if (value == nullptr || ASN1_STRING_length(value) < 1)
        CmsFail(m_pLog, L"ParseSignerInfo: No signature data.", CryptException::InvalidMessage);
    // Append adds to what is there, so the array is emptied first to hold exactly one signature
    // value.
    m_aSignature.RemoveAll();
    m_aSignature.Append(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)));
    // The caller's certificate takes precedence; the one OpenSSL has tied to the signer is the
    // fallback. When both are null, m_certificate is not assigned.
    const X509* cert = certificate != nullptr ? certificate : attached;
    // The certificate stays the SignedData's: the record shares it.
    if (cert != nullptr)
        m_certificate.Assign(X509Certificate(const_cast<X509*>(cert), X509Certificate::Shared()),
                             X509Certificate::Shared());
    m_sContentType.clear();
    m_tSigningTime = 0;
    // Signed attributes are optional. Without them the content type stays empty and the signing
    // time stays 0.
    if (CMS_signed_get_attr_count(si) > 0) {
        // The count is taken first so that an absent attribute is skipped, while a repeated one is
        // still an error: with two content-type attributes the count is 2, and GetContentTypeAttr
        // then fails with ContentTypeMultiple.
        if (GetSignedAttrCount(NID_pkcs9_contentType) > 0) {
            X509_ATTRIBUTE* attribute = GetContentTypeAttr();
            if (attribute == nullptr)
                CmsFail(m_pLog, L"ParseSignerInfo: pContentType=NULL", CryptException::DecodingError);
            m_sContentType = ParseContentType(attribute);
        }
        if (GetSignedAttrCount(NID_pkcs9_signingTime) > 0) {
            X509_ATTRIBUTE* attribute = GetSigningTimeAttr();
            if (attribute == nullptr)
                CmsFail(m_pLog, L"ParseSignerInfo: pSigningTime=NULL", CryptException::DecodingError);
            m_tSigningTime = ParseSigningTime(attribute);
        }
    }
    // The level is basic once all the required parts have been read, and is raised only when at
    // least one time-stamp attribute is found.
    m_eCmsType = cptCmsBasic;
    m_vSignatureTimeStamps = ParseSignatureTimeStamps(si);
    if (!m_vSignatureTimeStamps.IsEmpty()) m_eCmsType = cptCmsTimeStamp;
}

// Common entry for the methods that need the live CMS_SignerInfo: it throws Internal when there is
// none, so callers can use the result untested. The operation name serves the log line only. The
// const is dropped because the OpenSSL calls need it, and AddUnsignedAttribute really does modify
// the structure.
CMS_SignerInfo* SignedCms::SignerInfo::Signer(const wchar_t* operation) const {
    if (m_pSigner == nullptr) {
        if (m_pLog->IsError()) m_pLog->ErrorFormat(L"%ls: m_pSigner is null", operation);
        CryptException::Throw(CryptException::Internal, L"SignedCms::SignerInfo - m_pSigner = NULL");
    }
    return const_cast<CMS_SignerInfo*>(m_pSigner);
}

namespace {

// The one attribute of `nid` among the signed attributes; 0 or several are
// the given errors.
X509_ATTRIBUTE* OnlySigned(CMS_SignerInfo* si, int nid, const CryptLogger* log, const wchar_t* missing, int missingCode,
                           const wchar_t* repeated, int repeatedCode) {
    // A search starts after the index it is given, so -1 covers the whole set. Passing the first
    // hit back in finds a second one if it exists.
    const int first = CMS_signed_get_attr_by_NID(si, nid, -1);
    if (first < 0) CmsFail(log, missing, missingCode);
    if (CMS_signed_get_attr_by_NID(si, nid, first) >= 0) CmsFail(log, repeated, repeatedCode);
    // The returned attribute still belongs to the CMS_SignerInfo and must not be freed by the
    // caller.
    return CMS_signed_get_attr(si, first);
}

}  // namespace

// Throws ContentTypeNotFound or ContentTypeMultiple rather than returning null, so a caller for
// whom the attribute is optional must ask GetSignedAttrCount first.
X509_ATTRIBUTE* SignedCms::SignerInfo::GetContentTypeAttr() const {
    return OnlySigned(Signer(L"GetContentTypeAttr"), NID_pkcs9_contentType, m_pLog,
                      L"GetContentTypeAttr: Signed attribute pkcs9_contentType not found.",
                      CryptException::ContentTypeNotFound,
                      L"GetContentTypeAttr: Signed attribute pkcs9_contentType occurs more than once.",
                      CryptException::ContentTypeMultiple);
}

X509_ATTRIBUTE* SignedCms::SignerInfo::GetSigningTimeAttr() const {
    return OnlySigned(Signer(L"GetSigningTimeAttr"), NID_pkcs9_signingTime, m_pLog,
                      L"GetSigningTimeAttr: Signed attribute pkcs9_signingTime not found.",
                      CryptException::SigningTimeNotFound,
                      L"GetSigningTimeAttr: Signed attribute pkcs9_signingTime occurs more than once.",
                      CryptException::SigningTimeMultiple);
}

// Only the first value of the attribute is read. A value that is missing or is not an OBJECT
// IDENTIFIER gives an empty string, not an error.
qorstd::QORString SignedCms::SignerInfo::ParseContentType(const X509_ATTRIBUTE* attribute) {
    if (attribute == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"SignedCms.SignerInfo - pContentType = NULL");
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(const_cast<X509_ATTRIBUTE*>(attribute), 0);
    if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_OBJECT) return qorstd::QORString();
    return SignedCms::ParseContentType(value->value.object);
}

// Returns 0 when the value is missing or is neither UTCTime nor GeneralizedTime, the same 0 a
// record without the attribute has, so callers cannot tell these cases apart.
long SignedCms::SignerInfo::ParseSigningTime(const X509_ATTRIBUTE* attribute) {
    if (attribute == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"SignedCms.SignerInfo - pTime = NULL");
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(const_cast<X509_ATTRIBUTE*>(attribute), 0);
    if (value == nullptr) return 0;
    const int type = ASN1_TYPE_get(value);
    if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return 0;
    const ASN1_STRING* text = value->value.asn1_string;
    // The ASN.1 string is copied by its length because the time parser takes a C string, and the
    // copy guarantees the terminating zero.
    std::string s(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                  static_cast<size_t>(ASN1_STRING_length(text)));
    return static_cast<long>(QOR_Time_MakeGMTime(s.c_str()));
}

// Collects the time-stamp token attributes in the order they stand among the unsigned attributes.
// A null signer or one without tokens gives an empty list.
qorstd::QORVector<TimeStampAttribute> SignedCms::SignerInfo::ParseSignatureTimeStamps(const CMS_SignerInfo* signer) {
    qorstd::QORVector<TimeStampAttribute> out;
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    if (si == nullptr) return out;
    // Each search resumes after the last hit and the loop ends at the first negative index. With
    // tokens at indexes 0 and 2, the searches return 0, 2 and then a negative value, and two
    // entries are added.
    for (int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1); at >= 0;
         at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, at))
        out.Add(TimeStampAttribute(CMS_unsigned_get_attr(si, at)));
    return out;
}

// Appends to both lists and never clears them, which lets CarriedLists call it for every signed
// and unsigned attribute in turn. Attributes with another OID are ignored, and a malformed value
// or entry is skipped without losing the good ones around it.
void SignedCms::SignerInfo::ParseRevocationLists(X509_ATTRIBUTE* attribute, qorstd::QORVector<X509Crl>& crls,
                                                 QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses) {
    if (attribute == nullptr) return;
    const qorstd::QORString oid = X509Attribute::GetOID(attribute);
    const bool values = oid == kRevocationValues;
    if (!values && oid != kRevocationArchival) return;
    for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
        if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_SEQUENCE || value->value.sequence == nullptr) continue;
        const ASN1_STRING* encoding = value->value.sequence;
        QorDer fields;
        if (!QORint_Der_Read(ASN1_STRING_get0_data(encoding), static_cast<size_t>(ASN1_STRING_length(encoding)),
                             &fields) ||
            fields.tag != 0x30)
            continue;
        // The CRLs stand under [0]. One that does not decode is dropped by the catch, and the walk
        // goes on with the next.
        ForEachListed(fields, 0xA0, [&](const QorDer& element) {
            try {
                crls.Add(X509Crl(element.start, static_cast<long>(element.total)));
            } catch (const CryptException&) {
            }
        });
        // The CAdES attribute holds BasicOCSPResponses, the PDF one whole
        // OCSPResponses; a basic one is wrapped as a successful response.
        ForEachListed(fields, 0xA1, [&](const QorDer& element) {
            // Starts as the element's own bytes, which is already right for the archival
            // attribute. The revocation values branch replaces them.
            qorstd::QORArray<unsigned char> whole(element.start, element.total);
            if (values) {
                const unsigned char* p = element.start;
                OCSP_BASICRESP* basic = d2i_OCSP_BASICRESP(nullptr, &p, static_cast<long>(element.total));
                // The decoder must stop exactly at the end of the element, otherwise the entry
                // counts as undecodable.
                OCSP_RESPONSE* wrapped = basic != nullptr && p == element.start + element.total
                                             ? OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic)
                                             : nullptr;
                // OCSP_response_create stores an encoding of the basic response rather than the
                // object itself, so both are freed separately. The free functions accept null,
                // which covers the failed cases.
                OCSP_BASICRESP_free(basic);
                unsigned char* der = nullptr;
                // With a null output pointer, i2d allocates the buffer, which therefore goes back
                // through OPENSSL_free once its bytes have been taken over.
                const int length = wrapped != nullptr ? i2d_OCSP_RESPONSE(wrapped, &der) : 0;
                OCSP_RESPONSE_free(wrapped);
                whole = length > 0 ? qorstd::QORArray<unsigned char>(der, static_cast<size_t>(length))
                                   : qorstd::QORArray<unsigned char>();
                OPENSSL_free(der);
                // A failed decode leaves entries in the thread's OpenSSL error queue. They are
                // cleared so that a later, unrelated call is not blamed for them; entries queued
                // before this point go too.
                ERR_clear_error();
                // Returns from the lambda only, so this entry is skipped and the remaining ones
                // are still read.
                if (whole.IsEmpty()) return;
            }
            try {
                QOROcsp2Lib::OcspResponse response;
                response.Decode(whole.GetData(), static_cast<unsigned long>(whole.GetSize()));
                responses.Add(response);
            } catch (const QOROcsp2Lib::OcspException&) {
            }
        });
    }
}

int SignedCms::SignerInfo::HasSignedAttributes() const {
    return CMS_signed_get_attr_count(Signer(L"HasSignedAttributes")) > 0 ? 1 : 0;
}

// Counts attributes, not the values inside them: one attribute holding two values counts as 1.
int SignedCms::SignerInfo::GetSignedAttrCount(int nid) const {
    CMS_SignerInfo* si = Signer(L"GetSignedAttrCount");
    int count = 0;
    for (int at = CMS_signed_get_attr_by_NID(si, nid, -1); at >= 0; at = CMS_signed_get_attr_by_NID(si, nid, at))
        ++count;
    return count;
}

int SignedCms::SignerInfo::GetUnsignedAttrCount(int nid) const {
    CMS_SignerInfo* si = Signer(L"GetUnsignedAttrCount");
    int count = 0;
    for (int at = CMS_unsigned_get_attr_by_NID(si, nid, -1); at >= 0; at = CMS_unsigned_get_attr_by_NID(si, nid, at))
        ++count;
    return count;
}

// Does the work of both OID overloads, for attributes that may have no NID in OpenSSL. A null or
// malformed OID throws Internal instead of counting as 0.
int SignedCms::SignerInfo::CountAttributes(bool signedSet, const char* oid, const wchar_t* operation) const {
    CMS_SignerInfo* si = Signer(operation);
    // The flag 1 admits only the dotted form, so a name such as signingTime is refused. The object
    // is allocated here and freed after the count.
    ASN1_OBJECT* object = oid != nullptr ? OBJ_txt2obj(oid, 1) : nullptr;
    if (object == nullptr) {
        if (m_pLog->IsError()) m_pLog->ErrorFormat(L"%ls: pAsn1Obj is null", operation);
        CryptException::Throw(CryptException::Internal, L"SignedCms::SignerInfo - pAsn1Obj = NULL");
    }
    int count = 0;
    if (signedSet) {
        for (int at = CMS_signed_get_attr_by_OBJ(si, object, -1); at >= 0;
             at = CMS_signed_get_attr_by_OBJ(si, object, at))
            ++count;
    } else {
        for (int at = CMS_unsigned_get_attr_by_OBJ(si, object, -1); at >= 0;
             at = CMS_unsigned_get_attr_by_OBJ(si, object, at))
            ++count;
    }
    ASN1_OBJECT_free(object);
    return count;
}

int SignedCms::SignerInfo::GetSignedAttrCount(const char* oid) const {
    return CountAttributes(true, oid, L"GetSignedAttrCount");
}

int SignedCms::SignerInfo::GetUnsignedAttrCount(const char* oid) const {
    return CountAttributes(false, oid, L"GetUnsignedAttrCount");
}

// OpenSSL stores its own copy, so the caller keeps the attribute it passed. Unsigned attributes
// lie outside the signed data, which is why adding one leaves the existing signature valid.
void SignedCms::SignerInfo::AddUnsignedAttribute(const X509Attribute& attribute) {
    CMS_SignerInfo* si = Signer(L"AddUnsignedAttribute");
    if (attribute.GetAttribute() == nullptr || !CMS_unsigned_add1_attr(si, attribute.GetAttribute()))
        CmsFail(m_pLog, L"AddUnsignedAttribute: CMS_unsigned_add1_attr() failed.", CryptException::AddAttributeError);
}

// Hashes the raw signature octets, which is what a signature time-stamp covers. It is static and
// reads from the structure it is given rather than from m_aSignature, and so needs a logger of its
// own.
qorstd::QORArray<unsigned char> SignedCms::SignerInfo::ComputeSignatureHash(const CMS_SignerInfo* signer,
                                                                            CryptHash::cptHashAlgorithm algorithm) {
    CryptLogger log(L"SignedCms.SignerInfo");
    if (signer == nullptr)
        CmsFail(&log, L"ComputeSignatureHash: Bad parameter - pSigner is null", CryptException::InvalidParameter);
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(const_cast<CMS_SignerInfo*>(signer));
    if (value == nullptr || ASN1_STRING_length(value) < 1)
        CmsFail(&log, L"ComputeSignatureHash: No signature data.", CryptException::InvalidSignature);
    return CryptHash::Digest(algorithm, ASN1_STRING_get0_data(value),
                             static_cast<unsigned long>(ASN1_STRING_length(value)));
}

// Works on the copy taken at parse time, so it does not need the CMS_SignerInfo.
qorstd::QORArray<unsigned char> SignedCms::SignerInfo::GetSignatureValueSHA1Hash() const {
    return CryptHash::Digest(CryptHash::cptHashSHA1, m_aSignature.GetData(),
                             static_cast<unsigned long>(m_aSignature.GetSize()));
}

qorstd::QORString SignedCms::SignerInfo::GetSignatureValueSHA1HashHex() const {
    const qorstd::QORArray<unsigned char> hash = GetSignatureValueSHA1Hash();
    if (hash.IsEmpty()) return qorstd::QORString();
    return qorstd::QORString(Utils::Hex(hash).c_str());
}

qorstd::QORString SignedCms::SignerInfo::GetHashAlgorithmOID() const {
    // OpenSSL has an object for NID_undef as well, so the unset case must be caught before the
    // lookup.
    if (m_nHashAlgorithm == NID_undef) return qorstd::QORString();
    const ASN1_OBJECT* object = OBJ_nid2obj(m_nHashAlgorithm);
    return X509Attribute::ObjectText(object);
}

qorstd::QORString SignedCms::SignerInfo::GetHashAlgorithmName() const {
    const char* name = OBJ_nid2ln(m_nHashAlgorithm);
    return qorstd::QORString(name ? name : "");
}

qorstd::QORString SignedCms::SignerInfo::GetSignatureAlgorithmName() const {
    const char* name = OBJ_nid2ln(m_nSignatureAlgorithm);
    return qorstd::QORString(name ? name : "");
}

// A level of 0 or less is logged and ignored without an exception. Any other level ends with the
// owner being updated, but only cptCmsTimeStamp adds something first. If the time-stamp cannot be
// obtained, the exception leaves before the owner is touched.
void SignedCms::SignerInfo::Upgrade(cptCmsType type, const QORTsp2Lib::TspClient* client) {
    if (m_pLog->IsInfo())
        m_pLog->InfoFormat(L"Upgrade(Signer:%ls Type:%ld)",
                           m_certificate.GetX509() ? m_certificate.GetSubjectStringX500(0).c_str() : L"",
                           static_cast<long>(type));
    if (type <= 0) {
        m_pLog->Debug(L"Upgrade: Invalid requested level.");
        return;
    }
    if (type == cptCmsTimeStamp) AddTimeStamp(const_cast<QORTsp2Lib::TspClient*>(client));
    const_cast<SignedCms*>(m_pOwner)->UpdateSignerCms(*this);
}

// Runs in a fixed order: choose the digest, hash the signature value, request the token, check it,
// and only then embed it. A failure at any earlier step leaves the message without a new
// attribute.
void SignedCms::SignerInfo::AddTimeStamp(QORTsp2Lib::TspClient* client) {
    m_pLog->Debug(L"Adding timestamp...");
    if (client == nullptr)
        CmsFail(m_pLog, L"AddTimeStamp: Bad parameter - pTspClient is null", CryptException::InvalidParameter);
    CMS_SignerInfo* si = Signer(L"AddTimeStamp");
    int algorithm = static_cast<int>(client->GetHashAlgorithm());
    if (algorithm == 0) {
        const int nids[] = {NID_sha1, NID_sha224, NID_sha256, NID_sha384, NID_sha512};
        // The position in the table plus one is the algorithm number: a SHA-256 signer matches
        // index 2 and gives 3. The number is cast to both the CryptHash and the TspHash
        // enumeration, so the table order must stay in step with both.
        for (int i = 0; i < 5; ++i)
            if (nids[i] == m_nHashAlgorithm) algorithm = i + 1;
        if (algorithm == 0)
            CmsFail(m_pLog, L"AddTimeStamp: Bad parameter - Hash algorithm not set", CryptException::InvalidParameter);
        // The signer's digest serves this request only: the client may be
        // shared, and a later request for another signer picks its own.
    }
    const qorstd::QORArray<unsigned char> imprint =
        ComputeSignatureHash(si, static_cast<CryptHash::cptHashAlgorithm>(algorithm));
    // The client matches the reply to this request (token present, imprint,
    // nonce) whatever the verify flag says; the token is checked here once
    // more against the signature value it must cover before it is embedded,
    // and its own signature is checked.
    QORTsp2Lib::TspTimeStamp token =
        client->TimeStamp(imprint.GetData(), static_cast<unsigned int>(imprint.GetSize()),
                          static_cast<QORTsp2Lib::TspHash::tspHashAlgorithm>(algorithm), 0);
    // A token whose signature does not verify under the certificate it
    // carries is no time-stamp: it is refused with the time-stamp library's
    // error before it is embedded. Whether the authority is trusted is for
    // the validation of the signature to judge, as before.
    token.VerifySignature(nullptr);
    const QORTsp2Lib::TspMessageImprint& covered = token.GetMessageImprint();
    // The sizes are compared before the bytes, so memcmp never reads beyond the shorter array.
    if (static_cast<int>(covered.m_eHashAlg) != algorithm || covered.m_aHashedMessage.GetSize() != imprint.GetSize() ||
        std::memcmp(covered.m_aHashedMessage.GetData(), imprint.GetData(), imprint.GetSize()) != 0)
        CmsFail(m_pLog, L"AddTimeStamp: The time-stamp token does not cover the signature value.",
                CryptException::HashError);
    AddUnsignedAttribute(TimeStampAttribute::CreateFromTimeStamp(token));
    // The list is read again from the structure instead of being appended to, so it shows what the
    // message now holds, earlier tokens included.
    m_vSignatureTimeStamps = ParseSignatureTimeStamps(si);
    if (!m_vSignatureTimeStamps.IsEmpty()) m_eCmsType = cptCmsTimeStamp;
}

}  // namespace QORCrypt2Lib
