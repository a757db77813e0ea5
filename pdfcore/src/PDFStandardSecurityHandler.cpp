/*
 * Turns a password into the file key, checks it against the stored /U value, and encrypts or
 * decrypts strings and streams with a key made for each object. ComputeEncryptionKey fills m_key,
 * either called directly or through AuthenticateUserPassword, and has to run before ProcessObject
 * can handle protected data. The object and data entry points all end in ProcessObject, which
 * chooses RC4 or AES from the encryption dictionary and passes some data through unchanged.
 * Buffers that hold key material are overwritten when their scope ends.
 */
#include "PDFStandardSecurityHandler.h"

#include <openssl/crypto.h>

#include <memory>

#include "CryptCipher.h"
#include "CryptHash.h"
#include "CryptRandom.h"
#include "PDFEncryptionDictionary.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/XRefTable.h"

namespace QORPDFCoreLib {

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

// Every error of the security handlers is raised here. A damaged file
// identifier is also logged: it is the one failure of opening an encrypted
// document that no later step reports.
enum class Logged { No, Yes };

// Being noreturn, it can stand as the last statement of a function that must return a value, and
// code after a check may rely on the checked condition.
[[noreturn]] void Fail(const wchar_t* text, e_errCodes number, const char* method,
                       const char* sourceClass = "PDFStandardSecurityHandler", Logged logged = Logged::No) {
    const PDFException failure(QORStringW(text), number, QORString(sourceClass), QORString(method));
    if (logged == Logged::Yes) throw PDFException(failure.LogErr());
    throw failure;
}

// Keys and padded passwords are wiped when they go.
class WipedBytes {
public:
    // Keeps a reference, not a copy, so the array must be declared before its guard: locals are
    // destroyed in reverse order, and the wipe then runs while the buffer still exists.
    explicit WipedBytes(Bytes& bytes) : m_bytes(bytes) {}
    ~WipedBytes() {
        // A plain memset just before the memory is freed could be optimised away; OPENSSL_cleanse
        // is not.
        if (!m_bytes.IsEmpty()) OPENSSL_cleanse(m_bytes.GetData(), m_bytes.GetSize());
    }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

private:
    Bytes& m_bytes;
};

Bytes Md5(const Bytes& data) {
    CryptHash md5(CryptHash::cptHashMD5);
    md5.Update(data);
    Bytes digest;
    md5.Finish(digest);
    return digest;
}

const wchar_t kBadSize[] = L"Incorrect size of the U entry or O entry in the encryption dictionary";

}  // namespace

const unsigned char PDFStandardSecurityHandler::m_paddingString[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// ---- the factory

PDFSecurityHandler* PDFSecurityHandler::Load(PDFDictionary* dict) {
    // Another handler (a public-key one) is named as such, not as a
    // dictionary of the wrong type.
    PDFName* filter =
        dict != nullptr ? PDFName::ResolveName(dict->GetDictEntry(QORStringW(L"Filter")), dict->GetDoc()) : nullptr;
    // A null dictionary also ends here, because filter is then null.
    if (filter == nullptr || !(filter->GetValue() == L"Standard"))
        throw PDFException(QORStringW(L"Unsupported security handler"), ERR_INVALID_ARGUMENT,
                           QORString("PDFSecurityHandler"), QORString("Load"));
    PDFStandardEncryptionDictionary* standard = PDFStandardEncryptionDictionary::ResolveStandardEncryptionDictionary(
        dict, dict != nullptr ? dict->GetDoc() : nullptr);
    if (standard == nullptr) Fail(L"Unsupported security handler", ERR_INVALID_ARGUMENT, "Load", "PDFSecurityHandler");
    const int revision = standard->GetR();
    // Revisions 5 and 6 (AES-256) would authenticate but could not decrypt
    // a single string: they are refused here rather than failing later.
    if (revision < 2 || revision > 4)
        Fail(L"Unsupported revision of standard security handler", ERR_INVALID_ARGUMENT, "Load", "PDFSecurityHandler");
    // No key exists yet: the caller has to authenticate or compute the key before it processes
    // protected data.
    return new PDFStandardSecurityHandler(revision, standard);
}

// ---- PDFStandardSecurityHandler

PDFStandardSecurityHandler::PDFStandardSecurityHandler(int revision, PDFStandardEncryptionDictionary* dict)
    : m_revision(revision), m_encryptDict(dict) {}

// The guard lives and dies inside the destructor body, before the member m_key is itself
// destroyed.
PDFStandardSecurityHandler::~PDFStandardSecurityHandler() { WipedBytes wipe(m_key); }

Bytes PDFStandardSecurityHandler::DecryptObject(PDFObj* obj) { return DecryptData(obj, GetObjectData(obj)); }
Bytes PDFStandardSecurityHandler::EncryptObject(PDFObj* obj) { return EncryptData(obj, GetObjectData(obj)); }
Bytes PDFStandardSecurityHandler::DecryptData(PDFObj* obj, const Bytes& data) {
    return ProcessObject(obj, data, Decrypt);
}
Bytes PDFStandardSecurityHandler::EncryptData(PDFObj* obj, const Bytes& data) {
    return ProcessObject(obj, data, Encrypt);
}

// Null fails both casts and so raises the same error as an object of another type.
Bytes PDFStandardSecurityHandler::GetObjectData(PDFObj* obj) {
    if (PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj)) return stream->GetData();
    if (PDFString* string = dynamic_cast<PDFString*>(obj)) return string->GetByteString();
    Fail(L"Invalid object type", ERR_GENERAL, "GetData");
}

// The identifier goes into the file key and, from revision 3, into the /U check. A damaged one
// therefore throws instead of returning empty bytes, which would give a wrong key and look like a
// wrong password.
Bytes PDFStandardSecurityHandler::GetFileIdentifier() {
    PDFDoc* doc = m_encryptDict->GetDoc();
    const char* method = "GetFileIdentifier";
    const char* cls = "PDFStandardSecurityHandler";
    if (doc == nullptr)
        Fail(L"Trailer does not contain File Identifier (ID entry)", ERR_MALFORMED_DOCUMENT, method, cls, Logged::Yes);
    const XRefTrailerContent& trailer = doc->GetXRefTable()->FindLastTrailerContent(-1);
    auto it = trailer.find(QORStringW(L"ID"));
    if (it == trailer.end() || it->second == nullptr)
        Fail(L"Trailer does not contain File Identifier (ID entry)", ERR_MALFORMED_DOCUMENT, method, cls, Logged::Yes);
    PDFArray* id = PDFArray::ResolveArray(it->second, doc);
    if (id == nullptr || id->Size() != 2)
        Fail(L"Incorrect size of the File Identifier array", ERR_MALFORMED_DOCUMENT, method, cls, Logged::Yes);
    // Literal and hexadecimal strings hold the same bytes: writers use both.
    PDFObj* first = id->GetAt(0);
    if (!PDFObjHelper::IsTypeof<PDFString>(first, doc, 0))
        Fail(L"Incorrect type of entry in the File Identifier array", ERR_MALFORMED_DOCUMENT, method, cls, Logged::Yes);
    return PDFObjHelper::ResolvePDFObj<PDFString>(first, doc, 0, true)->GetByteString();
}

// On a false return, bytes is left untouched and the callers use their own defaults: a 5-byte file
// key in ComputeEncryptionKey and a 10-byte object key in ProcessObject.
bool PDFStandardSecurityHandler::KeyLengthFromDictionary(int& bytes) {
    PDFDoc* doc = m_encryptDict->GetDoc();
    PDFObj* entry = m_encryptDict->GetDictEntry(QORStringW(L"Length"));
    if (entry == nullptr) {
        // Crypt filters (/V 4) may leave /Length out: the key length is then
        // the stream filter's own /Length (bytes, though some writers give
        // bits), and 128 bits when that is absent too, as AESV2 requires.
        PDFInteger* v = PDFInteger::ResolveInteger(m_encryptDict->GetDictEntry(QORStringW(L"V")), doc);
        // Crypt filters exist only from /V 4 on, so below that a missing /Length simply means the
        // default.
        if (v == nullptr || v->GetValue() < 4) return false;
        bytes = 16;
        PDFName* stmf = PDFName::ResolveName(m_encryptDict->GetDictEntry(QORStringW(L"StmF")), doc);
        PDFDictionary* filters =
            PDFDictionary::ResolveDictionary(m_encryptDict->GetDictEntry(QORStringW(L"CF")), doc, true);
        PDFDictionary* filter =
            (stmf != nullptr && filters != nullptr)
                ? PDFDictionary::ResolveDictionary(filters->GetDictEntry(stmf->GetValue()), doc, true)
                : nullptr;
        PDFInteger* own =
            filter != nullptr ? PDFInteger::ResolveInteger(filter->GetDictEntry(QORStringW(L"Length")), doc) : nullptr;
        // Values from 40 up are taken as bits, so 128 becomes 16 and 40 becomes 5, while 16 stays
        // 16 bytes. A value between the two readings, such as 32, is kept as it is and then
        // rejected by the range check.
        if (own != nullptr) bytes = own->GetValue() >= 40 ? own->GetValue() / 8 : own->GetValue();
        if (bytes < 1 || bytes > 16)
            Fail(L"Incorrect key length in the encryption dictionary", ERR_MALFORMED_DOCUMENT, "ComputeEncryptionKey");
        return true;
    }
    PDFInteger* length = PDFInteger::ResolveInteger(entry, doc);
    if (length == nullptr) return false;
    // This /Length is in bits: 128 gives 16 bytes and 40 gives 5. A value below 8 divides to 0 and
    // is rejected.
    bytes = length->GetValue() / 8;
    // The key is cut from one 16-byte digest.
    if (bytes < 1 || bytes > 16)
        Fail(L"Incorrect key length in the encryption dictionary", ERR_MALFORMED_DOCUMENT, "ComputeEncryptionKey");
    return true;
}

// Hashes the padded password, /O, /P and the file identifier with MD5 and keeps the first n bytes
// as the file key. The inputs and their order are fixed by the PDF format; changing either gives a
// key that no longer opens existing documents.
void PDFStandardSecurityHandler::ComputeEncryptionKey(Bytes password) {
    WipedBytes wipePassword(password);
    // Room for all 32 bytes first: a buffer that grew would leave a copy of
    // the password behind in freed memory.
    Bytes padded(32);
    WipedBytes wipePadded(padded);
    // Only the first 32 bytes of a password count. A 5-byte password is followed by the first 27
    // bytes of the padding string, and one of 40 bytes loses its last 8.
    padded.Append(password.GetData(), password.GetSize() < 32 ? password.GetSize() : 32);
    if (padded.GetSize() < 32) padded.Append(m_paddingString, 32 - padded.GetSize());

    const Bytes owner = m_encryptDict->GetOValue();
    const unsigned int p = static_cast<unsigned int>(m_encryptDict->GetPValue());
    // /P is hashed low-order byte first whatever the byte order of the machine: -4 is 0xFFFFFFFC
    // and gives FC FF FF FF.
    const unsigned char pBytes[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                                     static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
    const Bytes id = GetFileIdentifier();
    int n = 5;
    // Revision 2 has a fixed 5-byte key, so its /Length is not looked at.
    if (m_revision >= 3 && !KeyLengthFromDictionary(n)) n = 5;

    CryptHash md5(CryptHash::cptHashMD5);
    md5.Update(padded);
    md5.Update(owner);
    md5.Update(pBytes, 4);
    md5.Update(id);
    if (m_revision >= 4) {
        PDFObj* entry = m_encryptDict->GetDictEntry(QORStringW(L"EncryptMetadata"));
        PDFBoolean* encryptMetadata = PDFBoolean::ResolveBoolean(entry, m_encryptDict->GetDoc());
        // Only an explicit false adds the four bytes; a missing entry counts as true.
        // IsStoredInClear reads the same entry the same way, and the two have to agree.
        if (encryptMetadata != nullptr && !encryptMetadata->GetValue()) {
            static const unsigned char kAllOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            md5.Update(kAllOnes, 4);
        }
    }
    Bytes digest;
    WipedBytes wipeDigest(digest);
    md5.Finish(digest);
    if (m_revision >= 3) {
        for (int i = 0; i < 50; ++i) {
            md5.Reset();
            // Each of the 50 extra rounds hashes only the first n bytes of the previous digest,
            // not all 16. With a 5-byte key, hashing the whole digest would give a different key.
            md5.Update(digest.GetData(), static_cast<unsigned long>(n));
            md5.Finish(digest);
        }
    }
    // Written in place: a temporary copy would be freed without wiping.
    if (!m_key.IsEmpty()) OPENSSL_cleanse(m_key.GetData(), m_key.GetSize());
    m_key.Assign(digest.GetData(), static_cast<size_t>(n));
}

// Both variants call ComputeEncryptionKey first, so computing the value also replaces m_key.
Bytes PDFStandardSecurityHandler::ComputeUserPasswordValue(const Bytes& password) {
    return m_revision == 2 ? ComputeUserPasswordValueRev2(password) : ComputeUserPasswordValueRev3(password);
}

Bytes PDFStandardSecurityHandler::ComputeUserPasswordValueRev2(const Bytes& password) {
    ComputeEncryptionKey(password);
    // The plaintext is the padding string itself, so the result has 32 bytes and all of them are
    // meaningful.
    return RC4(m_key).Encrypt(m_paddingString, 32);
}

Bytes PDFStandardSecurityHandler::ComputeUserPasswordValueRev3(const Bytes& password) {
    ComputeEncryptionKey(password);
    Bytes input(m_paddingString, 32);
    // The digest covers the padding string followed by the file identifier, in that order.
    input.Append(GetFileIdentifier());
    Bytes value = RC4(m_key).Encrypt(Md5(input));
    Bytes stepKey(m_key);
    WipedBytes wipe(stepKey);
    for (unsigned int i = 1; i <= 19; ++i) {
        // Each pass starts again from m_key, not from the previous step key. A key byte 0x5A
        // becomes 0x5B in pass 1, 0x58 in pass 2 and 0x49 in pass 19.
        for (size_t k = 0; k < stepKey.GetSize(); ++k) stepKey[k] = static_cast<unsigned char>(m_key[k] ^ i);
        value = RC4(stepKey).Encrypt(value);
    }
    // Only the first 16 bytes are ever compared.
    static const unsigned char kFiller[16] = {};
    // Brings the 16 encrypted digest bytes up to the 32 bytes of a /U entry.
    value.Append(kFiller, 16);
    return value;
}

// The computation stores its key in m_key before the comparison, so the return value, not the
// presence of a key, tells whether the password matched.
bool PDFStandardSecurityHandler::AuthenticateUserPassword(const Bytes& password) {
    const Bytes computed = ComputeUserPasswordValue(password);
    const Bytes stored = m_encryptDict->GetUValue();
    // From revision 3 on, the second half of /U is filler that may differ between writers, so
    // comparing it could refuse a correct password.
    const size_t compared = m_revision == 2 ? 32 : 16;
    if (stored.GetSize() < compared || computed.GetSize() < compared)
        Fail(kBadSize, ERR_MALFORMED_DOCUMENT, "AuthenticateUserPassword");
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(stored.GetData(), computed.GetData(), compared) == 0;
}

// Streams and strings may name different filters, so the type of the object decides which entry is
// read. A missing entry yields the matching default of the encryption dictionary.
QORStringW PDFStandardSecurityHandler::GetCryptFilter(PDFObj* obj) {
    const wchar_t* key = nullptr;
    const QORStringW* fallback = nullptr;
    if (dynamic_cast<PDFStreamContent*>(obj) != nullptr) {
        key = L"StmF";
        fallback = &PDFEncryptionDictionary::m_defaultStmF;
    } else if (dynamic_cast<PDFString*>(obj) != nullptr) {
        key = L"StrF";
        fallback = &PDFEncryptionDictionary::m_defaultStrF;
    } else {
        Fail(L"Invalid object type", ERR_GENERAL, "GetCryptFilter");
    }
    PDFObj* entry = m_encryptDict->GetDictEntry(QORStringW(key));
    if (entry == nullptr) return *fallback;
    return m_encryptDict->GetDictEntryValue<PDFName, QORStringW>(QORStringW(key));
}

// Any other name, including "None", is an error rather than a fall back to RC4.
int PDFStandardSecurityHandler::GetEncryptionMethodFromCFM(const QORStringW& cfm) {
    if (cfm == L"V2") return MethodRC4;
    if (cfm == L"AESV2") return MethodAES;
    Fail(L"Unsupported encryption/decryption method specified in crypt filter dictionary", ERR_MALFORMED_DOCUMENT,
         "GetEncryptionMethodFromCFM");
}

unsigned int PDFStandardSecurityHandler::GetPermissions() {
    // As an unsigned value, the signed /P can be tested with the Permission masks.
    return static_cast<unsigned int>(m_encryptDict->GetPValue());
}

// obj is the item being processed and owner the nearest indirect object around it, so a string
// nested deep in the encryption dictionary is still recognised.
bool PDFStandardSecurityHandler::IsStoredInClear(PDFObj* obj, PDFObj* owner) {
    // The strings of the encryption dictionary are what the key is made from.
    if (dynamic_cast<PDFEncryptionDictionary*>(owner) != nullptr) return true;
    PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj);
    if (stream == nullptr) return false;
    PDFName* type = dynamic_cast<PDFName*>(stream->GetDictEntry(QORStringW(L"Type")));
    if (type == nullptr) return false;
    // The cross-reference stream is needed to find the other objects, the encryption dictionary
    // among them, so it cannot itself be encrypted.
    if (type->GetValue() == L"XRef") return true;
    // Before revision 4 the metadata stream is encrypted like any other stream.
    if (m_revision < 4 || !(type->GetValue() == L"Metadata")) return false;
    PDFBoolean* encryptMetadata = PDFBoolean::ResolveBoolean(
        m_encryptDict->GetDictEntry(QORStringW(L"EncryptMetadata")), m_encryptDict->GetDoc());
    return encryptMetadata != nullptr && !encryptMetadata->GetValue();
}

// Settles the method first, then the owning object, then the object key, and only then runs the
// cipher. Data that needs no cipher is returned before the check for a missing file key, so it can
// be read without authentication.
Bytes PDFStandardSecurityHandler::ProcessObject(PDFObj* obj, const Bytes& data, Mode mode) {
    PDFDoc* doc = m_encryptDict->GetDoc();
    PDFInteger* v = PDFInteger::ResolveInteger(m_encryptDict->GetDictEntry(QORStringW(L"V")), doc);
    // A missing /V counts as 0 and is refused below together with an explicit 0.
    const int version = v != nullptr ? v->GetValue() : 0;
    if (version == 0 || version == 3)
        Fail(L"An undocumented or unpublished algorithm specified in the encryption dictionary", ERR_MALFORMED_DOCUMENT,
             "ProcessObject");

    // Revisions 2 and 3 have no crypt filters and use RC4 throughout.
    int method = MethodRC4;
    if (m_revision >= 4) {
        const QORStringW filter = GetCryptFilter(obj);
        // Identity means no encryption and needs no entry in /CF, so it has to be handled before
        // the lookup.
        if (filter == L"Identity") return data;
        PDFDictionary* filters =
            PDFDictionary::ResolveDictionary(m_encryptDict->GetDictEntry(QORStringW(L"CF")), doc, true);
        PDFDictionary* chosen =
            filters != nullptr ? PDFDictionary::ResolveDictionary(filters->GetDictEntry(filter), doc, true) : nullptr;
        if (chosen == nullptr) Fail(L"Crypt Filter dictionary not found", ERR_MALFORMED_DOCUMENT, "ProcessObject");
        method = GetEncryptionMethodFromCFM(chosen->GetDictEntryValue<PDFName, QORStringW>(QORStringW(L"CFM")));
    }

    // A direct object has no number for the key, so the search climbs to the nearest indirect one.
    // A string in an array inside object 12 is processed with the number and generation of object
    // 12.
    PDFObj* owner = obj;
    while (owner != nullptr && owner->GetIsDirect()) owner = owner->GetParent();
    if (owner == nullptr) Fail(L"Parent object was not found", ERR_GENERAL, "ProcessObject");
    if (IsStoredInClear(obj, owner)) return data;
    if (m_key.IsEmpty())
        Fail(L"The encryption key is not known: the document was not authenticated", ERR_GENERAL, "ProcessObject");

    // The object key: file key, object number (3 bytes) and generation
    // (2 bytes), low-order bytes first, and "sAlT" for AES.
    const unsigned int number = owner->GetObjectNumber();
    const unsigned int generation = owner->GetGenerationNumber();
    // Room for the file key and the longest suffix, so that appending does not move the key to a
    // new buffer.
    Bytes input(m_key.GetSize() + 9);
    WipedBytes wipeInput(input);
    input.Append(m_key);
    // Object 300, generation 0, gives 2C 01 00 00 00 ahead of the four AES bytes.
    const unsigned char suffix[9] = {static_cast<unsigned char>(number),
                                     static_cast<unsigned char>(number >> 8),
                                     static_cast<unsigned char>(number >> 16),
                                     static_cast<unsigned char>(generation),
                                     static_cast<unsigned char>(generation >> 8),
                                     0x73,
                                     0x41,
                                     0x6C,
                                     0x54};
    // RC4 takes only the 5 number bytes; AES takes all 9.
    input.Append(suffix, method == MethodAES ? 9 : 5);
    Bytes digest = Md5(input);
    WipedBytes wipeDigest(digest);
    int keyLength = 10;
    int fileKeyLength = 0;
    // The object key is 5 bytes longer than the file key, up to the 16 bytes of the digest: 5
    // gives 10, while 16 would give 21 and is cut to 16. For /V 1 it stays at 10.
    if (version > 1 && KeyLengthFromDictionary(fileKeyLength))
        keyLength = fileKeyLength + 5 > 16 ? 16 : fileKeyLength + 5;
    Bytes key(digest.GetData(), static_cast<size_t>(keyLength));
    WipedBytes wipeKey(key);

    // RC4 applies the same operation in both directions, so mode does not matter here and the
    // length stays the same.
    if (method == MethodRC4) return RC4(key).Encrypt(data);
    if (mode == Decrypt) {
        // AES data begins with its 16-byte initialisation vector; anything shorter cannot even
        // supply that.
        if (data.GetSize() <= 15) Fail(L"Encrypted string is too short", ERR_MALFORMED_DOCUMENT, "ProcessObject");
        const Bytes iv(data.GetData(), 16);
        return AES(static_cast<unsigned int>(keyLength) * 8, AES::CBC, key, iv)
            .Decrypt(data.GetData() + 16, data.GetSize() - 16);
    }
    // A new random vector for each call makes equal texts encrypt differently. It is put in clear
    // before the ciphertext, which is where the decryption branch above takes it from.
    const Bytes iv = CryptRandom().GetBytes(16);
    Bytes out(iv);
    out.Append(AES(static_cast<unsigned int>(keyLength) * 8, AES::CBC, key, iv).Encrypt(data));
    return out;
}

// ---- PDFStandardSecurityHandlerRev5

PDFStandardSecurityHandlerRev5::PDFStandardSecurityHandlerRev5(PDFStandardEncryptionDictionary* dict)
    : PDFStandardSecurityHandler(5, dict) {}

PDFStandardSecurityHandlerRev5::~PDFStandardSecurityHandlerRev5() {}

// Overwrites its argument and leaves m_key empty, so ProcessObject has no file key to work with
// after this call.
void PDFStandardSecurityHandlerRev5::ComputeEncryptionKey(Bytes password) {
    if (!password.IsEmpty()) OPENSSL_cleanse(password.GetData(), password.GetSize());
}

Bytes PDFStandardSecurityHandlerRev5::GetValidationSalt(const Bytes& value) {
    // A value consists of a 32-byte hash, 8 bytes of validation salt and 8 bytes of key salt, 48
    // in all.
    if (value.GetSize() < 48)
        Fail(kBadSize, ERR_MALFORMED_DOCUMENT, "GetValidationSalt", "PDFStandardSecurityHandlerRev5");
    return Bytes(value.GetData() + 32, 8);
}

Bytes PDFStandardSecurityHandlerRev5::GetKeySalt(const Bytes& value) {
    if (value.GetSize() < 48) Fail(kBadSize, ERR_MALFORMED_DOCUMENT, "GetKeySalt", "PDFStandardSecurityHandlerRev5");
    // The key salt follows the validation salt: 32 + 8 = 40.
    return Bytes(value.GetData() + 40, 8);
}

bool PDFStandardSecurityHandlerRev5::AuthenticateUserPassword(const Bytes& password) {
    const Bytes stored = m_encryptDict->GetUValue();
    // This call also proves that stored has at least 48 bytes, which the 32-byte comparison at the
    // end relies on.
    const Bytes salt = GetValidationSalt(stored);
    CryptHash sha256(CryptHash::cptHashSHA256);
    // The password goes in unpadded and before the salt; the file identifier plays no part in this
    // revision.
    sha256.Update(password);
    sha256.Update(salt);
    Bytes digest;
    sha256.Finish(digest);
    return digest.GetSize() == 32 && CRYPTO_memcmp(digest.GetData(), stored.GetData(), 32) == 0;
}

}  // namespace QORPDFCoreLib
