// Parameter blocks read from hostile memory: private keys (PEM with a
// password callback or text, DER, PKCS#12), certificates, certificate lists
// and PKCS#7 in each format, and writing what was read back into memory.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_param.h"

namespace {

// Reads a parameter block in one of four formats as a private key, a certificate, a certificate
// list or a PKCS#7, and writes a copy of what was read to a second block in memory. The first byte
// packs the choices: bits 0 and 1 the kind of object, bits 2 and 3 the format, bits 4 and 5 the
// password source, bit 6 the output format. For example, 0x49 reads a certificate from a PKCS#12
// block and writes PEM.
const int kFormats[] = {QOR_PARAM_PEM, QOR_PARAM_DER, QOR_PARAM_PKCS12, QOR_PARAM_TEXT};

// u is the password string. A leading '!' claims more bytes than the buffer holds and a leading
// '-' reports failure, both without touching buf; other passwords are copied, cut to size, with no
// terminating NUL.
int PasswordCb(char* buf, int size, int rwflag, void* u) {
    (void)rwflag;
    const std::string* pass = static_cast<const std::string*>(u);
    // A callback may answer with any number; the library must cope.
    if (!pass->empty() && (*pass)[0] == '!') return size + 7;
    if (!pass->empty() && (*pass)[0] == '-') return -1;
    int n = static_cast<int>(pass->size()) < size ? static_cast<int>(pass->size()) : size;
    std::memcpy(buf, pass->data(), static_cast<size_t>(n));
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t mode = in.Byte();
    fuzzder::TraceScope scope((mode & 0x80) != 0);
    std::string pass = in.Text();
    std::vector<uint8_t> bytes = in.Rest();
    // The mask yields 0 to 3, so the format table must keep four entries.
    int format = kFormats[(mode >> 2) & 3];
    qor_param block = fuzzder::MemoryBlock(bytes, format);
    qor_param out = fuzzder::OutputBlock((mode & 0x40) ? QOR_PARAM_PEM : QOR_PARAM_DER);

    switch (mode & 3) {
        case 0: {
            // Bit 4 passes the callback with the string as its argument; otherwise bit 5 decides
            // between the password as plain text and none.
            EVP_PKEY* key =
                (mode & 0x10) ? QOR_Param_EvpOpen(&block, QOR_PARAM_READ, PasswordCb, &pass)
                              : QOR_Param_EvpOpen(&block, QOR_PARAM_READ, nullptr, (mode & 0x20) ? &pass[0] : nullptr);
            if (key != nullptr) {
                // The copy is made first because the read-mode close ends the use of key, and the
                // write-mode close needs an object of its own.
                EVP_PKEY* copy = EVP_PKEY_dup(key);
                QOR_Param_EvpClose(&block, QOR_PARAM_READ, nullptr, nullptr, key);
                if (copy != nullptr) QOR_Param_EvpClose(&out, QOR_PARAM_WRITE, nullptr, nullptr, copy);
            }
            break;
        }
        case 1: {
            X509* x = QOR_Param_X509Open(&block, QOR_PARAM_READ);
            if (x != nullptr) {
                X509* copy = X509_dup(x);
                QOR_Param_X509Close(&block, QOR_PARAM_READ, x);
                if (copy != nullptr) QOR_Param_X509Close(&out, QOR_PARAM_WRITE, copy);
            }
            break;
        }
        case 2: {
            STACK_OF(X509)* sk = QOR_Param_X509StackOpen(&block, QOR_PARAM_READ);
            if (sk != nullptr) {
                // Makes a new stack that shares the same certificates, each with one more
                // reference, so each stack can be closed separately.
                STACK_OF(X509)* copy = X509_chain_up_ref(sk);
                QOR_Param_X509StackClose(&block, QOR_PARAM_READ, sk);
                if (copy != nullptr) QOR_Param_X509StackClose(&out, QOR_PARAM_WRITE, copy);
            }
            break;
        }
        default: {
            PKCS7* p7 = QOR_Param_Pkcs7Open(&block, QOR_PARAM_READ);
            if (p7 != nullptr) {
                PKCS7* copy = PKCS7_dup(p7);
                QOR_Param_Pkcs7Close(&block, QOR_PARAM_READ, p7);
                if (copy != nullptr) QOR_Param_Pkcs7Close(&out, QOR_PARAM_WRITE, copy);
            }
            break;
        }
    }
    // Reached on each route, including those where nothing was read and out was left as it was set
    // up.
    QOR_Param_MemFree(&out);
    return 0;
}
