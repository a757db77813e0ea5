// Time-stamp replies and tokens as the client receives them: the
// TimeStampResp decoder with its status and token, the token decoder with
// every accessor, re-encoding, the match and signature checks; certificates
// and PKCS#12 files through the shared certificate and key classes. Only
// TspException may end an input.
#include <cstdint>
#include <cstring>
#include <string>

#include "TimeStampResponse.h"
#include "qor_openssl/qor_openssl.h"
#include "qortsp2/QORTsp2.h"
#include "qortsp2/TspCertificate.h"
#include "qortsp2/TspKey.h"
#include "qortsp2/TspTimeStamp.h"

using namespace QORTsp2Lib;

namespace {

void StartUp() {
    // The comma expression runs both start-ups in order for their effect and yields true; as a
    // function-local static it runs once per process, on the first input.
    static const bool started = (QOR_OpenSSL_Crypto_Startup(), QORTsp2_Initialize(0), true);
    (void)started;
}

// Swallows TspException alone, so the caller goes on with whatever state f left behind. Another
// exception type passes through and ends the fuzzing run.
template <class F>
void Step(F&& f) {
    try {
        f();
    } catch (const TspException&) {
    }
}

void Token(TspTimeStamp& ts, const uint8_t* data, size_t size) {
    Step([&] { ts.Decode(data, static_cast<unsigned int>(size)); });
    // These three run outside Step, even after a failed Decode: they have to cope with a partly
    // filled object, and an exception from them is not caught.
    ts.GetSerialNumberStringHex();
    ts.GetNonceStringDec();
    ts.GetTsaCertificate();
    Step([&] { ts.Encode(1); });
    // The request takes its imprint and nonce from the token itself, so Verify compares matching
    // values.
    Step([&] {
        TimeStampRequest req;
        req.m_eHashAlg = ts.GetMessageImprint().m_eHashAlg;
        req.m_aHashedMessage = ts.GetMessageImprint().m_aHashedMessage;
        req.m_Nonce = ts.GetNonce();
        ts.m_pToken->Verify(req);
    });
    Step([&] { ts.VerifySignature(nullptr); });
    // Covers copy construction, then assignment onto an object that already holds content; both
    // objects are destroyed separately.
    TspTimeStamp copy(ts);
    copy = ts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartUp();
    if (size < 1) return 0;
    // The first byte picks the decoder and is not part of its input: 7 gives 7 % 5 = 2, a
    // certificate. A one-byte input leaves an empty payload.
    const uint8_t mode = data[0] % 5;
    ++data;
    --size;
    switch (mode) {
        case 0: {
            TspArray<unsigned char> der(data, size);
            TimeStampResponse resp;
            Step([&] { resp.Decode(der); });
            TspTimeStamp ts;
            // Read even when Decode threw, so a token stored before the failure is still tried.
            const TspArray<unsigned char>& tok = resp.m_Token.m_aEncoded;
            if (!tok.IsEmpty()) Token(ts, tok.GetData(), tok.GetSize());
            break;
        }
        case 1: {
            TspTimeStamp ts;
            Token(ts, data, size);
            break;
        }
        case 2: {
            TspCertificate cert;
            Step([&] { cert.Import(data, static_cast<long>(size)); });
            cert.GetSubjectStringX500(0);
            cert.GetHashAlgorithmName();
            cert.GetSubjectKeyIdStringHex();
            cert.m_Subject.GetSHA1HashHex();
            Step([&] { cert.Export(); });
            Step([&] { cert.ExportPEM(); });
            TspCertificate copy(cert);
            Step([&] { copy.Verify(TspCertificate::tspVerifyTimeAndSignature, &cert); });
            break;
        }
        case 3: {
            TspCertificate cert;
            Step([&] { cert.ImportPKCS12(data, static_cast<long>(size), L"pelmora-test"); });
            cert.HasPrivateKey();
            break;
        }
        default: {
            // The copy supplies the terminating zero that c_str() readers need and the raw input
            // lacks.
            std::string pem(reinterpret_cast<const char*>(data), size);
            TspKeyRSA key;
            Step([&] { key.ImportPEM(pem.c_str(), L"pelmora-test"); });
            TspCertificate cert;
            Step([&] { cert.ImportPEM(pem.c_str()); });
            break;
        }
    }
    return 0;
}
