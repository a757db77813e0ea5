// Outside bytes through the certificate library's decoders: the first byte
// picks the road, the rest is the input.
//   0 a PEM bundle into a memory store (every entry's getters, and the
//     store's lookup of the text as a signing certificate's PEM)
//   1 a PKCS#12 file into a memory store and into a certificate and a key
//   2 a DER certificate with every getter, comparison and re-encoding
//   3 a DER CRL with its getters, looked up for a fixed certificate
// Any CryptException is a documented answer; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptKey.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace QORCrypt2Lib;

namespace {

template <class F>
void Step(F&& f) {
    try {
        f();
    } catch (const CryptException&) {
    }
}

void Touch(const X509Certificate& cert) {
    Step([&] { cert.GetSubjectStringX500(0); });
    Step([&] { cert.GetIssuerStringX500(0x01010008); });
    Step([&] { cert.GetSerialNumberStringHex(); });
    Step([&] { cert.GetSerialNumberStringDec(); });
    Step([&] { cert.GetSHA1HashHex(); });
    Step([&] { cert.ExportPEM(); });
    Step([&] { cert.Export(); });
    Step([&] { cert.GetSubjectName().GetStringX500(); });
    Step([&] { cert.GetIssuerName().GetSHA1HashHex(); });
    cert.GetSignatureAlgorithmName();
    cert.GetSignatureAlgorithmOID();
    cert.GetHashAlgorithmName();
    cert.GetKeyAlgorithmName();
    cert.GetSubjectKeyIdStringHex();
    cert.GetAuthorityKeyIdStringHex();
    cert.GetQorTwinId();
    cert.IsSelfSigned();
    cert.IsCA();
    cert.IsPseudonymous();
    Step([&] { cert.IsQorStandard(); });
    for (int option = 0; option <= 4; ++option)
        Step([&] { cert.Compare(static_cast<X509Certificate::cptCompareOption>(option), cert); });
    Step([&] { cert.Verify(X509Certificate::cptVerifySignature, 0, const_cast<X509Certificate*>(&cert)); });
    Step([&] { cert.HasPrivateKey(); });
    Step([&] { cert.ExportPrivateKey(); });
    Step([&] {
        X509Certificate copy(cert);
        copy = cert;
    });
    for (size_t i = 0; i < cert.GetQCStatements().GetSize(); ++i) {
        const QcStatement& s = cert.GetQCStatements()[i];
        if (s.GetInfo() != nullptr) s.GetInfo()->GetStatementId();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (QORCrypt2_Initialize(0), true);
    (void)started;
    if (size < 1) return 0;
    const uint8_t road = data[0] & 3;
    const unsigned char* body = data + 1;
    const long n = static_cast<long>(size - 1);
    switch (road) {
        case 0: {
            const std::string text(reinterpret_cast<const char*>(body), static_cast<size_t>(n));
            Step([&] {
                X509MemoryStore store(text.c_str());
                const qorstd::QORVector<X509Certificate> list = store.GetCertificates();
                for (size_t i = 0; i < list.GetSize(); ++i) Touch(list[i]);
                // The text as a host's signing certificate: what the lookup
                // without parsing finds is what the text parses to.
                X509Certificate byPem;
                if (store.FindCertificatePem(text.c_str(), byPem, 1) == 1) {
                    try {
                        if (!byPem.Equals(X509Certificate(text.c_str()))) abort();
                    } catch (const CryptException&) {
                        abort();
                    }
                }
                // The store's indexed lookups agree with a walk of its list,
                // also after a removal has moved the later certificates.
                for (int round = 0; round < 2; ++round) {
                    for (size_t i = 0; i < list.GetSize(); ++i) {
                        X509Certificate indexed, walked;
                        const int a = store.FindIssuer(list[i], indexed);
                        const int b = store.X509Store::FindIssuer(list[i], walked);
                        if (a != b || (a && !indexed.Equals(walked))) abort();
                        const int c = store.FindCertificate(list[i].GetSubjectName(), indexed);
                        const int d = store.X509Store::FindCertificate(list[i].GetSubjectName(), walked);
                        if (c != d || (c && !indexed.Equals(walked))) abort();
                    }
                    if (list.GetSize() > 0) store.RemoveCertificate(list[0]);
                }
                store.GetX509Store();
            });
            Step([&] {
                CryptKeyRSA key;
                key.ImportPEM(text.c_str(), "pelmora-test");
            });
            break;
        }
        case 1: {
            Step([&] {
                X509MemoryStore store(body, n, "pelmora-test");
                const qorstd::QORVector<X509Certificate> list = store.GetCertificates();
                for (size_t i = 0; i < list.GetSize(); ++i) {
                    X509Certificate found(list[i]);
                    store.FindCertificate(found, 1);
                    Touch(found);
                }
            });
            Step([&] {
                X509Certificate cert;
                cert.ImportPKCS12(body, n, L"pelmora-test");
            });
            Step([&] {
                CryptKeyEC key;
                key.ImportPKCS12(body, n, static_cast<const char*>(nullptr));
            });
            break;
        }
        case 2:
            Step([&] {
                X509Certificate cert(body, n);
                Touch(cert);
                X509MemoryStore store;
                store.AddCertificate(cert);
                X509Certificate found(cert);
                store.FindCertificate(found, 0);
                CryptKeyRSA key;
                Step([&] { key.ImportX509(cert, CryptKey::cptKeyRsaPrivate); });
            });
            break;
        default:
            Step([&] {
                X509Crl crl(body, n);
                crl.GetCRLNumberHex();
                crl.GetCRLNumberDec();
                crl.GetIssuerStringX500();
                crl.GetAuthorityKeyIdStringHex();
                crl.GetSHA1HashHex();
                crl.GetHashAlgorithmName();
                crl.Equals(crl);
                X509Crl copy(crl);
                X509MemoryStore store;
                store.AddCrl(copy);
                store.RemoveCrl(crl);
            });
            break;
    }
    return 0;
}
