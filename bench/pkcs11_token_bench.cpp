// Cost of the PKCS#11 library over a SoftHSM2 token against the floor: the
// same Cryptoki work done with direct calls on the same module. Reports the
// ratio library/floor and the peak resident memory.
//
// The token (25 certificates and an RSA 2048 key) is made in a temporary
// directory with softhsm2-util, openssl and pkcs11-tool at start.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "QORPKCS11.h"

using namespace QORPKCS11Lib;
// Times certificate search and RSA signing through the library and, in the same iteration, through
// raw Cryptoki calls against the same token. One Token, built on first use and torn down at
// process exit, serves both benchmarks; it holds the library's logged-in slot and a separate raw
// session. Compare takes a pair of functions, library first, runs them back to back and publishes
// the summed times as counters.
typedef std::chrono::steady_clock Clock;

namespace {

const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";

// The buffer is static because the PIN is read after this function has returned. The length leaves
// out the terminating zero.
int Answer(int, int, unsigned char** pin, unsigned long* length, unsigned char**, unsigned long*) {
    static unsigned char user[] = "1234";
    *pin = user;
    *length = 4;
    return 0;
}

struct Token {
    std::string dir;
    PKCS11Module* module = nullptr;
    Slot* slot = nullptr;
    CK_SESSION_HANDLE session = 0;  // the floor's own session
    CK_OBJECT_HANDLE key = 0;
    PrivateKey* keyObject = nullptr;

    Token() {
        char templ[] = "/tmp/pelmora-p11bench-XXXXXX";
        dir = mkdtemp(templ);
        // set -e stops at the first failing command, so a half-filled token never reaches the
        // benchmarks. seq -w pads the numbers, giving the ids 01 to 25 as two-digit hex bytes.
        const std::string script =
            "set -e; cd '" + dir +
            "'; mkdir tokens; "
            "printf 'directories.tokendir = %s/tokens\\nobjectstore.backend = file\\nlog.level = ERROR\\n' \"$PWD\" "
            "> softhsm2.conf; export SOFTHSM2_CONF=$PWD/softhsm2.conf; "
            "softhsm2-util --init-token --free --label bench --so-pin 5678 --pin 1234 >/dev/null; "
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out k.der 2>/dev/null; "
            "p11() { pkcs11-tool --module " +
            std::string(kModule) +
            " --token-label bench --login --pin 1234 \"$@\" >/dev/null 2>&1; }; "
            "p11 --write-object k.der --type privkey --id 01 --label key; "
            "for i in $(seq -w 1 25); do openssl req -x509 -new -key k.der -subj /CN=c$i -days 9 -outform DER "
            "-out c.der 2>/dev/null; p11 --write-object c.der --type cert --id $i --label c$i; done";
        if (std::system(("bash -c \"" + Escape(script) + "\"").c_str()) != 0) std::abort();
        // SoftHSM reads this variable when it is initialised, so it must be set before Initialize;
        // otherwise the module would not look in the temporary directory.
        setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
        QORPKCS11_SetCallbacks(Answer, nullptr);
        module = new PKCS11Module(L"/usr/lib/softhsm/libsofthsm2.so");
        module->Initialize();
        PKCS11Vector<Slot*> slots = module->GetSlots(1, 0);
        for (size_t i = 0; i < slots.GetSize(); ++i)
            if (slots[i]->GetTokenInfo().label == L"bench") slot = slots[i];
        slot->Login(UserType::User);
        PKCS11Vector<Object*> keys = slot->FindObjects(Slot::PrivateKeys);
        keyObject = dynamic_cast<PrivateKey*>(keys[0]);
        key = keyObject->GetHandle();
        // Cryptoki shares the login state between an application's sessions on a token, so this
        // session can use the private key without a login of its own.
        Functions()->C_OpenSession(slot->GetSlotID(), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    }
    // The key object and the session go while the module is still initialised, and the module goes
    // after the last use of its function list. The token files are removed last.
    ~Token() {
        delete keyObject;
        Functions()->C_CloseSession(session);
        module->Finalize();
        delete module;
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    CK_FUNCTION_LIST* Functions() const { return module->GetFunctionList(); }
    // The script passes in double quotes through the shell that std::system starts, which would
    // otherwise expand these characters itself. Written as \$i, the loop variable reaches the
    // inner bash as $i and not as an empty string. Single quotes need no escape there.
    static std::string Escape(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '"' || c == '$' || c == '\\' || c == '`') out += '\\';
            out += c;
        }
        return out;
    }
};

Token& TheToken() {
    static Token token;
    return token;
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark for the whole process, so it
// includes earlier benchmarks and both sides of the comparison.
double PeakKb() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss);
}

// The floor of a certificate search: find the certificates and read each
// one's value, two calls per value.
size_t FloorCertificates(Token& t) {
    CK_FUNCTION_LIST* f = t.Functions();
    CK_OBJECT_CLASS c = CKO_CERTIFICATE;
    CK_ATTRIBUTE filter = {CKA_CLASS, &c, sizeof c};
    f->C_FindObjectsInit(t.session, &filter, 1);
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_OBJECT_HANDLE batch[10];
    CK_ULONG found = 0;
    // With 25 certificates and a batch of 10, the calls yield 10, 10, 5 and then 0, which ends the
    // loop.
    while (f->C_FindObjects(t.session, batch, 10, &found) == CKR_OK && found > 0)
        handles.insert(handles.end(), batch, batch + found);
    f->C_FindObjectsFinal(t.session);
    size_t bytes = 0;
    for (CK_OBJECT_HANDLE h : handles) {
        CK_ATTRIBUTE v = {CKA_VALUE, nullptr, 0};
        f->C_GetAttributeValue(t.session, h, &v, 1);
        std::vector<unsigned char> value(v.ulValueLen);
        v.pValue = value.data();
        f->C_GetAttributeValue(t.session, h, &v, 1);
        bytes += value.size();
    }
    return bytes;
}

size_t LibraryCertificates(Token& t) {
    PKCS11Vector<Object*> certs = t.slot->FindObjects(Slot::Certificates);
    size_t bytes = 0;
    for (size_t i = 0; i < certs.GetSize(); ++i)
        bytes += dynamic_cast<X509Certificate*>(certs[i])->m_Value.GetValue().GetSize();
    t.slot->FreeObjectList(certs);
    return bytes;
}

// sizeof counts the terminating zero too, so both sides sign 31 bytes.
const unsigned char kData[] = "Pelmora benchmark data to sign";

size_t FloorSign(Token& t) {
    CK_FUNCTION_LIST* f = t.Functions();
    CK_MECHANISM m = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    f->C_SignInit(t.session, &m, t.key);
    CK_ULONG n = 0;
    // A null buffer asks for the length and leaves the signing operation active, so the second
    // call finishes it without another C_SignInit. For the 2048-bit key n is 256.
    f->C_Sign(t.session, const_cast<unsigned char*>(kData), sizeof kData, nullptr, &n);
    std::vector<unsigned char> sig(n);
    f->C_Sign(t.session, const_cast<unsigned char*>(kData), sizeof kData, sig.data(), &n);
    return n;
}

size_t LibrarySign(Token& t) {
    return t.slot
        ->Sign(static_cast<MechanismType::Type>(CKM_SHA256_RSA_PKCS), t.keyObject,
               PKCS11Array<unsigned char>(kData, sizeof kData), nullptr)
        .GetSize();
}

void Compare(benchmark::State& state, size_t (*library)(Token&), size_t (*floor)(Token&)) {
    Token& t = TheToken();
    double libraryNs = 0, floorNs = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        benchmark::DoNotOptimize(library(t));
        auto b = Clock::now();
        benchmark::DoNotOptimize(floor(t));
        auto c = Clock::now();
        libraryNs += std::chrono::duration<double, std::nano>(b - a).count();
        floorNs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    // kAvgIterations divides by the iteration count: 5,000,000 ns over 10 iterations is 5,000 us
    // in total, shown as 500. The ratio uses the raw sums, since the count cancels out.
    state.counters["library_us"] = benchmark::Counter(libraryNs / 1000, benchmark::Counter::kAvgIterations);
    state.counters["floor_us"] = benchmark::Counter(floorNs / 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = floorNs > 0 ? libraryNs / floorNs : 0;
    state.counters["peak_rss_kb"] = PeakKb();
}

void BM_FindCertificates(benchmark::State& state) { Compare(state, LibraryCertificates, FloorCertificates); }
void BM_SignRsa2048(benchmark::State& state) { Compare(state, LibrarySign, FloorSign); }

}  // namespace

BENCHMARK(BM_FindCertificates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignRsa2048)->Unit(benchmark::kMillisecond);
