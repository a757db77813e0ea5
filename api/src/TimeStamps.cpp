// The time-stamp family: a decoded RFC 3161 token per TIMESTAMP__ handle and
// the readers of its fields.
#include <memory>
#include <utility>

#include "Handles.h"
#include "qortsp2/TspException.h"

namespace Pelmora {

using QORTsp2Lib::TspException;

// The token starts out undecoded; LoadTimeStampDer has to succeed before the readers have anything
// to report.
TimeStamp::TimeStamp() : m_pToken(new QORTsp2Lib::TspTimeStamp()) {}

TimeStamp::~TimeStamp() { delete m_pToken; }

void TimeStamp::LoadTimeStampDer(const unsigned char* der, size_t length) {
    // The decoder takes a 32-bit length. Without this check a length of 0x100000005 would be cut
    // to 5 by the cast, and only the first five bytes would be decoded.
    if (length > 0xFFFFFFFFu) TspException::Throw(QORTsp2Lib::kBadParameter, L"Token length out of range.");
    m_pToken->Decode(der, static_cast<unsigned int>(length));
}

// Forwards to the pointer form so that the same length check applies.
void TimeStamp::LoadTimeStampDer(const QORTsp2Lib::TspArray<unsigned char>& der) {
    LoadTimeStampDer(der.GetData(), der.GetSize());
}

// A token may come without the certificate of its authority. That case raises kNoTsaCertificate,
// so a caller can tell it from an empty export.
void TimeStamp::GetCertificateDer(QORTsp2Lib::TspArray<unsigned char>& der) const {
    const QORTsp2Lib::TspCertificate* certificate = m_pToken->GetTsaCertificate();
    if (certificate == nullptr) TspException::Throw(QORTsp2Lib::kNoTsaCertificate, L"No TSA certificate present.");
    der = certificate->Export();
}

// Same rule as for the DER form: a missing certificate raises and pem is left untouched.
void TimeStamp::GetCertificatePem(QORTsp2Lib::StlString& pem) const {
    const QORTsp2Lib::TspCertificate* certificate = m_pToken->GetTsaCertificate();
    if (certificate == nullptr) TspException::Throw(QORTsp2Lib::kNoTsaCertificate, L"No TSA certificate present.");
    pem = certificate->ExportPEM();
}

}  // namespace Pelmora

using namespace Pelmora;

namespace {

// The common path of the field readers: resolve the handle, check the output pointer, then run
// read under Guarded. The handle is tested first, so a bad handle together with a null output
// gives kInvalidHandle. Outputs are not cleared here; each caller does that before calling.
template <class Read>
PelStatus ReadToken(TIMESTAMP__* handle, const void* out, Read&& read) {
    TimeStamp* token = TimeStamp::FromHandle(handle);
    if (token == nullptr) return kInvalidHandle;
    if (out == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t { return read(*token); });
}

}  // namespace

extern "C" {

PEL_API PelStatus PelLoadTimeStampDer(const unsigned char* der, size_t length, TIMESTAMP__** timeStamp) {
    // Clearing comes before the checks, so a host that ignores the status does not go on with a
    // stale handle.
    ClearOutputs(timeStamp);
    if (timeStamp == nullptr || der == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        // The unique_ptr frees the token if decoding raises. Publish comes only after a successful
        // decode, so no handle is given out for a token that failed to load.
        std::unique_ptr<TimeStamp> token(new TimeStamp());
        token->LoadTimeStampDer(der, length);
        *timeStamp = TimeStamp::Publish(std::move(token))->HostHandle<TIMESTAMP__>();
        return kOk;
    });
}

// Deleting the object also frees the decoded token it owns, so the host must not use the handle
// afterwards.
PEL_API PelStatus PelFreeTimeStamp(TIMESTAMP__* timeStamp) {
    TimeStamp* token = TimeStamp::FromHandle(timeStamp);
    if (token == nullptr) return kInvalidHandle;
    return Guarded([&]() -> uint32_t {
        delete token;
        return kOk;
    });
}

// The value is written only once the token has been read; on failure it stays as ClearOutputs left
// it.
PEL_API PelStatus PelGetTimeStampTime(TIMESTAMP__* timeStamp, time_t* value) {
    ClearOutputs(value);
    return ReadToken(timeStamp, value, [&](const TimeStamp& t) -> uint32_t {
        *value = t.GetTimeStamp().GetTime();
        return kOk;
    });
}

PEL_API PelStatus PelGetTimeStampGeneralizedTime(TIMESTAMP__* timeStamp, char** text) {
    ClearOutputs(text);
    return ReadToken(timeStamp, text, [&](const TimeStamp& t) -> uint32_t {
        // The status of PutNarrow is the result of the call, so a failure to deliver the text
        // reaches the host.
        return PutNarrow(t.GetTimeStamp().GetGeneralizedTime(), text);
    });
}

PEL_API PelStatus PelGetTimeStampPolicyOid(TIMESTAMP__* timeStamp, char** oid) {
    ClearOutputs(oid);
    return ReadToken(timeStamp, oid,
                     [&](const TimeStamp& t) -> uint32_t { return PutNarrow(t.GetTimeStamp().GetPolicyId(), oid); });
}

PEL_API PelStatus PelGetTimeStampNonceHex(TIMESTAMP__* timeStamp, char** hex) {
    ClearOutputs(hex);
    return ReadToken(timeStamp, hex, [&](const TimeStamp& t) -> uint32_t {
        return PutNarrow(t.GetTimeStamp().GetNonceStringHex(), hex);
    });
}

PEL_API PelStatus PelGetTimeStampSerialNumHex(TIMESTAMP__* timeStamp, char** hex) {
    ClearOutputs(hex);
    return ReadToken(timeStamp, hex, [&](const TimeStamp& t) -> uint32_t {
        return PutNarrow(t.GetTimeStamp().GetSerialNumberStringHex(), hex);
    });
}

PEL_API PelStatus PelGetTimeStampVersion(TIMESTAMP__* timeStamp, long* version) {
    ClearOutputs(version);
    return ReadToken(timeStamp, version, [&](const TimeStamp& t) -> uint32_t {
        *version = static_cast<long>(t.GetTimeStamp().GetVersion());
        return kOk;
    });
}

// The only reader here with two outputs. ReadToken checks der alone, so length is tested
// beforehand, with the handle still taking precedence: a bad handle and a null length give
// kInvalidHandle.
PEL_API PelStatus PelGetTimeStampCertificateDer(TIMESTAMP__* timeStamp, unsigned char** der, size_t* length) {
    ClearOutputs(der, length);
    if (length == nullptr) return TimeStamp::FromHandle(timeStamp) ? kInvalidParameter : kInvalidHandle;
    return ReadToken(timeStamp, der, [&](const TimeStamp& t) -> uint32_t {
        // These bytes live only until the lambda returns, so PutBinary has to finish with them
        // before then.
        QORTsp2Lib::TspArray<unsigned char> bytes;
        t.GetCertificateDer(bytes);
        return PutBinary(bytes.GetData(), bytes.GetSize(), der, length);
    });
}

PEL_API PelStatus PelGetTimeStampCertificatePem(TIMESTAMP__* timeStamp, char** pem) {
    ClearOutputs(pem);
    return ReadToken(timeStamp, pem, [&](const TimeStamp& t) -> uint32_t {
        QORTsp2Lib::StlString text;
        t.GetCertificatePem(text);
        return PutNarrow(text, pem);
    });
}

// Builds the certificate handle from the token's DER export rather than from the decoded object.
// The checks are repeated here in the same order as in ReadToken, because certificate is not an
// argument of the inner call and would otherwise go untested.
PEL_API PelStatus PelGetTimeStampCertificate(TIMESTAMP__* timeStamp, CERT__** certificate) {
    ClearOutputs(certificate);
    if (TimeStamp::FromHandle(timeStamp) == nullptr) return kInvalidHandle;
    if (certificate == nullptr) return kInvalidParameter;
    return CertificateFromDer(
        [&](unsigned char** der, size_t* length) { return PelGetTimeStampCertificateDer(timeStamp, der, length); },
        certificate);
}

}  // extern "C"
