/*
 * Keeps one decoded OpenSSL CRL together with values read from it once. DER and PEM input both end
 * in Import, which clears the object, decodes the bytes and hands the result to ParseX509Crl; that
 * fills the scalar fields, issuer and key identifier and finally builds the revocation index. The
 * index holds bare pointers into m_pCrl, so it must be rebuilt or cleared whenever m_pCrl changes.
 * Lookups search the sorted serial keys and decode an entry only when it is asked for. Failures
 * are reported by exceptions, and the export functions encode m_pCrl again instead of keeping the
 * input bytes.
 */
#include "X509Crl.h"

#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "CrlException.h"
#include "Utils.h"
#include "qor_openssl/qor_x509.h"
#include "x509pp/OpenSSLHelpers.h"

namespace QORGetOneCrlLib {

namespace {
// These must stay arrays, not pointers: ImportPEM uses sizeof minus one for the marker length,
// which is 24 for kBegin.
const char kBegin[] = "-----BEGIN X509 CRL-----";
const char kEnd[] = "-----END X509 CRL-----";

// Sign and magnitude of a serial as one comparable key.
std::string KeyOf(const ASN1_INTEGER* serial) {
    // The sign goes in front so that 5 and -5 get different keys. Octets 00 01 02 of a positive
    // serial become '+' 01 02, and zero becomes a bare '+'. The resulting order is bytewise, not
    // numeric ('+' 01 02 sorts before '+' 02), which is enough because sorting and searching use
    // the same comparison.
    std::string key(1, ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? '-' : '+');
    const unsigned char* p = ASN1_STRING_get0_data(serial);
    int n = ASN1_STRING_length(serial);
    // Leading zero octets do not change the value.
    while (n > 0 && *p == 0) {
        ++p;
        --n;
    }
    key.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    return key;
}

void CopyBytes(const unsigned char* data, size_t n, qorstd::QORArray<unsigned char>& out) {
    // The request is for the missing part only: with 20 bytes held and 32 needed it asks for 12
    // more.
    if (n > out.GetSize()) out.EnsureExtraCapacity(n - out.GetSize());
    out.SetSize(n);
    // An empty source may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(out.GetData(), data, n);
}

// A null number gives an empty string, so a CRL without a CRL number reads as empty text and not
// as an error. Hex output has whole octets: ten is "0A" in hex and "10" in decimal.
qorstd::QORString BignumText(const BIGNUM* bn, bool hex) {
    if (bn == nullptr) return qorstd::QORString("");
    char* text = hex ? BN_bn2hex(bn) : BN_bn2dec(bn);
    if (text == nullptr) CrlException::Throw(kAsn1DecodingError, hex ? L"BN_bn2hex() failed" : L"BN_bn2dec() failed");
    qorstd::QORString result(text);
    OPENSSL_free(text);
    return result;
}
}  // namespace

// The other constructors delegate to this one. Once it has finished, an exception in their bodies
// still runs the destructor, so a half-imported CRL is released.
X509Crl::X509Crl()
    : m_pCrl(nullptr),
      m_nVersion(0),
      m_dtThisUpdate(0),
      m_dtNextUpdate(0),
      m_nSignatureAlgorithm(0),
      m_pCrlNumber(nullptr) {}

X509Crl::X509Crl(const unsigned char* data, long size) : X509Crl() { Import(data, size); }

X509Crl::X509Crl(const X509_CRL* crl) : X509Crl() {
    if (crl == nullptr) CrlException::Throw(kBadParameter, L"pCrl=NULL");
    // The caller keeps its own CRL; this object owns and later frees the duplicate.
    m_pCrl = X509_CRL_dup(crl);
    if (m_pCrl == nullptr) CrlException::Throw(kBadParameter, L"pCrl=NULL");
    ParseX509Crl(m_pCrl);
}

X509Crl::X509Crl(const X509Crl& other) : X509Crl() { *this = other; }

// The self-assignment test must come first, because Reset would otherwise destroy the source.
// Parsed values are copied rather than parsed again; only the index cannot be copied, as its
// pointers lead into the other object's CRL.
X509Crl& X509Crl::operator=(const X509Crl& other) {
    if (this == &other) return *this;
    Reset();
    if (other.m_pCrl != nullptr) {
        m_pCrl = X509_CRL_dup(other.m_pCrl);
        if (m_pCrl == nullptr) qorstd::StdLibException::Throw(qorstd::StdLibException::OutOfMemory, nullptr);
    }
    if (other.m_pCrlNumber != nullptr) m_pCrlNumber = BN_dup(other.m_pCrlNumber);
    m_nVersion = other.m_nVersion;
    m_dtThisUpdate = other.m_dtThisUpdate;
    m_dtNextUpdate = other.m_dtNextUpdate;
    m_nSignatureAlgorithm = other.m_nSignatureAlgorithm;
    m_aIssuerDER = other.m_aIssuerDER;
    m_aAuthorityKeyId = other.m_aAuthorityKeyId;
    m_Issuer = other.m_Issuer;
    // The entries belong to the duplicate: index them anew.
    if (m_pCrl != nullptr) IndexRevoked();
    return *this;
}

X509Crl::~X509Crl() { Reset(); }

// Returns the object to its freshly constructed state so it can be loaded again. Both OpenSSL free
// functions accept null, so repeated calls do no harm. The index has to be emptied along with the
// CRL because its pointers end with it.
void X509Crl::Reset() {
    X509_CRL_free(m_pCrl);
    m_pCrl = nullptr;
    BN_free(m_pCrlNumber);
    m_pCrlNumber = nullptr;
    m_nVersion = 0;
    m_dtThisUpdate = 0;
    m_dtNextUpdate = 0;
    m_nSignatureAlgorithm = 0;
    m_aIssuerDER.SetSize(0);
    m_aAuthorityKeyId.SetSize(0);
    m_Issuer.Reset();
    m_vRevoked.clear();
    m_vSerialIndex.clear();
}

// Arguments are checked before Reset, so a null pointer or a size of zero or less leaves the
// earlier contents in place. After Reset the old CRL is gone, even if decoding then fails.
void X509Crl::Import(const unsigned char* data, long size) {
    if (data == nullptr) CrlException::Throw(kBadParameter, L"pCrl=NULL");
    if (size <= 0) CrlException::Throw(kBadParameter, L"nSize<=0");
    Reset();
    // d2i_X509_CRL moves the pointer it is given past the bytes it read, so it gets a copy.
    const unsigned char* p = data;
    m_pCrl = d2i_X509_CRL(nullptr, &p, size);
    if (m_pCrl == nullptr) CrlException::Throw(kAsn1DecodingError, L"");
    ParseX509Crl(m_pCrl);
}

void X509Crl::ImportPEM(const qorstd::QORString& pem) {
    if (pem.empty()) CrlException::Throw(kBadParameter, L"crl is empty");
    const char* text = pem.c_str();
    const char* begin = std::strstr(text, kBegin);
    const char* end = std::strstr(text, kEnd);
    // An END marker in front of the BEGIN marker leaves no body between them.
    if (begin == nullptr || end == nullptr || end < begin + sizeof(kBegin) - 1)
        CrlException::Throw(kBadParameter, L"Format of CRL-PEM is invalid.");
    // The body runs from just behind the BEGIN marker up to the END marker. With BEGIN at offset 0
    // and END at offset 88 it starts at 24 and is 64 characters long. Text before BEGIN and after
    // END is ignored.
    const qorstd::QORString body(begin + sizeof(kBegin) - 1, static_cast<size_t>(end - (begin + sizeof(kBegin) - 1)));
    qorstd::QORArray<unsigned char> der;
    Utils::Base64Decode(body, der);
    // If decoding produced no bytes, Import refuses the input with kBadParameter.
    Import(der.GetData(), static_cast<long>(der.GetSize()));
}

// Callers pass m_pCrl itself, and that matters: the fields are read from the argument, but
// IndexRevoked reads m_pCrl. Optional values missing from the CRL are not cleared here, so the
// object should be fresh or Reset beforehand.
void X509Crl::ParseX509Crl(X509_CRL* crl) {
    if (crl == nullptr) CrlException::Throw(kBadParameter, L"pCrl=NULL");
    // This is the encoded number, one less than the usual name: a v2 CRL gives 1.
    m_nVersion = X509_CRL_get_version(crl);
    if (!x509pp::AsnTimeToTime(X509_CRL_get0_lastUpdate(crl), m_dtThisUpdate))
        CrlException::Throw(kAsn1DecodingError, L"");
    if (!x509pp::AsnTimeToTime(X509_CRL_get0_nextUpdate(crl), m_dtNextUpdate))
        CrlException::Throw(kAsn1DecodingError, L"");
    m_nSignatureAlgorithm = X509_CRL_get_signature_nid(crl);
    if (m_nSignatureAlgorithm == NID_undef) CrlException::Throw(kAlgorithmNotSupported, L"");
    X509_NAME* issuer = X509_CRL_get_issuer(crl);
    if (issuer == nullptr) CrlException::Throw(kAsn1DecodingError, L"pIssuerName=NULL");
    m_Issuer = X509CrlName(issuer);
    // With a null pointer i2d_X509_NAME allocates the buffer itself. It must be released with
    // OPENSSL_free on both paths, hence the catch around the copy, which may throw.
    unsigned char* der = nullptr;
    const int n = i2d_X509_NAME(issuer, &der);
    if (n <= 0) CrlException::Throw(kAsn1DecodingError, L"");
    try {
        CopyBytes(der, static_cast<size_t>(n), m_aIssuerDER);
    } catch (...) {
        OPENSSL_free(der);
        throw;
    }
    OPENSSL_free(der);

    int crit = 0;
    AUTHORITY_KEYID* aki =
        static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, &crit, nullptr));
    // The extension and the keyid inside it are both optional; without either, m_aAuthorityKeyId
    // is left as it was, which is empty after Reset.
    if (aki != nullptr) {
        if (aki->keyid != nullptr)
            CopyBytes(ASN1_STRING_get0_data(aki->keyid), static_cast<size_t>(ASN1_STRING_length(aki->keyid)),
                      m_aAuthorityKeyId);
        AUTHORITY_KEYID_free(aki);
    }
    ASN1_INTEGER* number = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, &crit, nullptr));
    if (number != nullptr) {
        // Releases a number left by an earlier parse before the pointer is overwritten.
        BN_free(m_pCrlNumber);
        m_pCrlNumber = ASN1_INTEGER_to_BN(number, nullptr);
        ASN1_INTEGER_free(number);
        if (m_pCrlNumber == nullptr) CrlException::Throw(kAsn1DecodingError, L"Parsing CRL number failed.");
    }
    IndexRevoked();
}

void X509Crl::IndexRevoked() {
    m_vRevoked.clear();
    m_vSerialIndex.clear();
    STACK_OF(X509_REVOKED)* list = X509_CRL_get_REVOKED(m_pCrl);
    // OpenSSL returns -1 for a null list, so the test below covers a CRL without a revoked list as
    // well as an empty one.
    const int count = sk_X509_REVOKED_num(list);
    if (count <= 0) return;
    m_vRevoked.reserve(static_cast<size_t>(count));
    m_vSerialIndex.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const X509_REVOKED* revoked = sk_X509_REVOKED_value(list, i);
        const ASN1_INTEGER* serial = revoked ? X509_REVOKED_get0_serialNumber(revoked) : nullptr;
        // Every indexed entry therefore has a serial, which EntryOf relies on.
        if (serial == nullptr) CrlException::Throw(kAsn1DecodingError, L"");
        m_vRevoked.push_back(revoked);
        m_vSerialIndex.emplace_back(KeyOf(serial), revoked);
    }
    // Stable: of repeated serials the first in CRL order is found.
    std::stable_sort(m_vSerialIndex.begin(), m_vSerialIndex.end(),
                     [](const std::pair<std::string, const X509_REVOKED*>& a,
                        const std::pair<std::string, const X509_REVOKED*>& b) { return a.first < b.first; });
}

// Decodes one entry on demand, so a malformed date or reason in one entry does not stop the CRL
// from loading and surfaces only when that entry is read.
X509CrlEntry X509Crl::EntryOf(const X509_REVOKED* revoked) const {
    X509CrlEntry entry;
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_REVOKED_get0_serialNumber(revoked), nullptr);
    if (serial == nullptr) CrlException::Throw(kAsn1DecodingError, L"");
    char* hex = BN_bn2hex(serial);
    BN_free(serial);
    if (hex == nullptr) CrlException::Throw(kAsn1DecodingError, L"BN_bn2hex() failed");
    entry.m_szSerialHex = hex;
    OPENSSL_free(hex);
    // A time of -1 is refused even if the conversion reports success, since that value commonly
    // stands for a failed time conversion.
    if (!x509pp::AsnTimeToTime(X509_REVOKED_get0_revocationDate(revoked), entry.m_dtRevocationDate) ||
        entry.m_dtRevocationDate == -1)
        CrlException::Throw(kAsn1DecodingError, L"revocationDate");
    entry.m_nReason = -1;
    // A null result alone is ambiguous, so crit decides: OpenSSL sets it to -1 when the extension
    // is absent, to -2 when it is repeated, and to 0 or 1 when it was found but could not be
    // decoded. Only the first case keeps the reason -1.
    int crit = 0;
    ASN1_ENUMERATED* reason =
        static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(revoked, NID_crl_reason, &crit, nullptr));
    if (reason != nullptr) {
        entry.m_nReason = static_cast<int>(ASN1_ENUMERATED_get(reason));
        ASN1_ENUMERATED_free(reason);
    } else if (crit != -1) {
        // The extension is there more than once, or does not decode.
        CrlException::Throw(kAsn1DecodingError, L"reasonCode");
    }
    return entry;
}

X509CrlEntry X509Crl::GetRevokedEntry(size_t index) const {
    // The index counts from zero: with three entries, 0 to 2 are valid and 3 throws.
    if (index >= m_vRevoked.size()) CrlException::Throw(kOutOfBounds, L"");
    return EntryOf(m_vRevoked[index]);
}

bool X509Crl::FindRevoked(const ASN1_INTEGER* serial, X509CrlEntry* entry) const {
    if (serial == nullptr) CrlException::Throw(kBadParameter, L"serial=NULL");
    const std::string key = KeyOf(serial);
    auto it = std::lower_bound(
        m_vSerialIndex.begin(), m_vSerialIndex.end(), key,
        [](const std::pair<std::string, const X509_REVOKED*>& a, const std::string& k) { return a.first < k; });
    // lower_bound gives the first key not less than the one sought, which may be a larger one, so
    // equality still has to be tested.
    if (it == m_vSerialIndex.end() || it->first != key) return false;
    // With a null entry nothing is decoded, so an unreadable date or reason cannot make a plain
    // membership test throw.
    if (entry != nullptr) *entry = EntryOf(it->second);
    return true;
}

bool X509Crl::FindRevoked(const BIGNUM* serial, X509CrlEntry* entry) const {
    if (serial == nullptr) CrlException::Throw(kBadParameter, L"serial=NULL");
    // Converting to ASN1_INTEGER lets both overloads build their key in KeyOf. The temporary is
    // freed on the normal and the throwing path.
    ASN1_INTEGER* value = BN_to_ASN1_INTEGER(serial, nullptr);
    if (value == nullptr) CrlException::Throw(kAsn1DecodingError, L"");
    try {
        const bool found = FindRevoked(value, entry);
        ASN1_INTEGER_free(value);
        return found;
    } catch (...) {
        ASN1_INTEGER_free(value);
        throw;
    }
}

qorstd::QORArray<unsigned char> X509Crl::Export() const {
    qorstd::QORArray<unsigned char> out;
    if (m_pCrl == nullptr) return out;
    // The first call only measures. The second writes through p, which OpenSSL advances, and must
    // report the same length.
    const int n = i2d_X509_CRL(m_pCrl, nullptr);
    if (n <= 0) CrlException::Throw(kAsn1EncodingError, L"");
    out.SetSize(static_cast<size_t>(n));
    unsigned char* p = out.GetData();
    if (i2d_X509_CRL(m_pCrl, &p) != n) CrlException::Throw(kAsn1EncodingError, L"");
    return out;
}

qorstd::QORString X509Crl::ExportPEM() const {
    qorstd::QORString pem(kBegin);
    pem += "\n";
    const qorstd::QORArray<unsigned char> der = Export();
    // Without a CRL the DER is empty, and the result is just the two marker lines.
    if (!der.IsEmpty()) {
        Utils::Base64Encode(der, pem, Utils::lineBreakLF);
        pem += "\n";
    }
    pem += kEnd;
    return pem;
}

qorstd::QORString X509Crl::GetCRLNumberHex() const { return BignumText(m_pCrlNumber, true); }
qorstd::QORString X509Crl::GetCRLNumberDec() const { return BignumText(m_pCrlNumber, false); }

qorstd::QORString X509Crl::GetSignatureAlgorithmName() const {
    // OpenSSL returns null for an identifier it does not know, which becomes an empty name here.
    const char* name = OBJ_nid2ln(m_nSignatureAlgorithm);
    return qorstd::QORString(name ? name : "");
}

qorstd::QORString X509Crl::GetHashAlgorithmName() const {
    std::string name = GetSignatureAlgorithmName().c_str();
    Utils::CutRight(name, "With");
    return qorstd::QORString(name.c_str());
}

qorstd::QORStringW X509Crl::GetIssuerStringX500() const {
    if (m_aIssuerDER.IsEmpty() || m_pCrl == nullptr) return qorstd::QORStringW(L"");
    char* text = QOR_X509Name_Print(X509_CRL_get_issuer(m_pCrl), "UTF-8", 0);
    if (text == nullptr) CrlException::Throw(kAsn1DecodingError, L"");
    const std::wstring wide = Utils::MultiByte2WideChar(text, "UTF-8");
    // The text comes from QOR_X509Name_Print and is released with std::free, unlike the OpenSSL
    // buffers elsewhere, which need OPENSSL_free.
    std::free(text);
    return qorstd::QORStringW(wide.c_str());
}

qorstd::QORString X509Crl::GetAuthorityKeyIdStringHex() const {
    return qorstd::QORString(
        Utils::Bin2HexStr(m_aAuthorityKeyId.GetData(), m_aAuthorityKeyId.GetSize(), 1, nullptr).c_str());
}

// Returns 1 for a match and 0 otherwise, turning round X509_CRL_match, which gives 0 for equal
// CRLs. An object without a CRL equals nothing, not even itself or another empty one, so
// operator!= is true for two empty objects.
int X509Crl::Equals(const X509Crl& other) const {
    if (m_pCrl == nullptr || other.m_pCrl == nullptr) return 0;
    return X509_CRL_match(m_pCrl, other.m_pCrl) == 0 ? 1 : 0;
}

}  // namespace QORGetOneCrlLib
