/*
 * Keeps a PDF string as bytes and converts them to text, dates and the two written forms, literal
 * and hexadecimal. Besides the bytes in m_bytes, a string read from a token keeps its spelling in
 * m_written, so that it can be written back exactly as read. Changing or decrypting the bytes
 * clears that spelling, and Encode then spells the string afresh, encrypting it first where the
 * document calls for it. PDFLiteralString and PDFHexString add the token check and the spelling,
 * while the rest is shared. The Resolve...Value functions turn a failure into a plain result
 * instead of an exception.
 */
#include "qorpdfcore/PDFString.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <sstream>

#include "Encoding.h"
#include "PDFSecurityHandler.h"
#include "PDFToken.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFObjHelper.h"

namespace QORPDFCoreLib {

namespace {

// Marked noreturn so that GetString can end in InvalidType, which calls this, without a return
// statement.
[[noreturn]] void StringError(const std::wstring& text, e_errCodes number, const char* method) {
    throw PDFException(QORStringW(text.c_str()), number, QORString("PDFString"), QORString(method));
}

[[noreturn]] void InvalidType(int type, const char* method) {
    std::wostringstream text;
    text << L"Invalid value of the 'type' argument (" << type << L").";
    StringError(text.str(), ERR_INVALID_ARGUMENT, method);
}

// Does not return null: a missing document or handler throws under the calling method's name, so
// callers use the result at once.
PDFSecurityHandler* HandlerOf(const PDFObj* obj, const char* method) {
    PDFSecurityHandler* handler = obj->GetDoc() != nullptr ? obj->GetDoc()->GetSecurityHandler() : nullptr;
    if (handler == nullptr) StringError(L"Security handler is not set", ERR_GENERAL, method);
    return handler;
}

}  // namespace

PDFString::PDFString(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_STRING, byteOffset, byteSize, token) {}

// Chooses the encoding by the byte order mark: FE FF is big-endian UTF-16, FF FE little-endian,
// anything else PDFDocEncoding. The size test comes first, so an empty or one-byte string goes to
// PDFDocEncoding without b being read.
QORStringW PDFString::GetTextString() const {
    const unsigned char* b = m_bytes.GetData();
    const size_t n = m_bytes.GetSize();
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return UTF16Encoding(true, false).GetString(m_bytes);
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return UTF16Encoding(false, false).GetString(m_bytes);
    return PDFDocEncoding().GetString(m_bytes);
}

QORStringW PDFString::GetASCIIString() const { return ASCIIEncoding().GetString(m_bytes); }

// ByteString is refused because bytes are not text. A value outside the enumeration leaves the
// switch and is reported by InvalidType.
QORStringW PDFString::GetString(StringType type) {
    switch (type) {
        case TextString: return GetTextString();
        case ASCIIString: return GetASCIIString();
        case ByteString:
            StringError(
                L"Unsupported string type specified (PDFString::ByteString). Use GetByteString() method instead.",
                ERR_GENERAL, "GetString");
    }
    InvalidType(static_cast<int>(type), "GetString");
}

void PDFString::SetTextString(const QORStringW& text) {
    if (!isEditable()) throw PDFStringException(L"PDFString::SetTextString() : Object is not editable.");
    // Stored as big-endian UTF-16 whatever the characters are, even where the text is plain ASCII.
    m_bytes = UTF16Encoding(true, true).GetBytes(text);
    // The old spelling stands for the old bytes. If it stayed, writing the string as read would
    // bring back the previous value.
    m_written.RemoveAll();
    SetDirtyInternal();
}

void PDFString::SetASCIIString(const QORStringW& text) {
    if (!isEditable()) throw PDFStringException(L"PDFString::SetASCIIString() : Object is not editable.");
    m_bytes = ASCIIEncoding().GetBytes(text);
    m_written.RemoveAll();
    SetDirtyInternal();
}

void PDFString::SetByteString(const QORArray<unsigned char>& bytes) {
    if (!isEditable()) throw PDFStringException(L"PDFString::SetByteString() : Object is not editable.");
    // The test skips assigning the array to itself. The spelling is dropped and the object marked
    // dirty even then.
    if (&bytes != &m_bytes) m_bytes = bytes;
    m_written.RemoveAll();
    SetDirtyInternal();
}

void PDFString::SetString(const QORStringW& text, StringType type) {
    switch (type) {
        case TextString: SetTextString(text); return;
        case ASCIIString: SetASCIIString(text); return;
        case ByteString:
            StringError(
                L"Unsupported string type specified (PDFString::ByteString). Use SetByteString() method instead.",
                ERR_GENERAL, "SetString");
    }
    InvalidType(static_cast<int>(type), "SetString");
}

// Compares across the two written forms: the literal (A) and the hexadecimal <41> hold the same
// byte and are equal.
bool PDFString::IsEqual(PDFObj* other) {
    PDFString* s = dynamic_cast<PDFString*>(other);
    if (s == nullptr) return false;
    // The bytes, all of them: a text view may stop at a NUL byte or map
    // two byte sequences to one text.
    if (s == this) return true;
    if (!(s->m_bytes == m_bytes)) return false;
    // A raw CR in a literal string is a line feed for some readers and
    // itself for others: where a spelling holds one, the same bytes spelled
    // another way read differently for some reader.
    const auto holdsCR = [](const QORArray<unsigned char>& spelling) {
        // Only a spelling that opens with a parenthesis matters: between the digits of a
        // hexadecimal string a CR is mere white space.
        return spelling.GetSize() > 0 && spelling.GetData()[0] == '(' &&
               std::memchr(spelling.GetData(), '\r', spelling.GetSize()) != nullptr;
    };
    // Without a raw CR on either side, equal bytes are enough. With one, the spellings must match
    // too, so such a string differs from one whose spelling was cleared by a setter.
    return !(holdsCR(m_written) || holdsCR(s->m_written)) || s->m_written == m_written;
}

void PDFString::Decrypt() {
    m_bytes = HandlerOf(this, "Decrypt")->DecryptObject(this);
    // The spelling read is of the encrypted bytes.
    m_written.RemoveAll();
}

// The token carries the decoded bytes in its buffer and the spelling in its label. The label holds
// one byte in each wide character, so the cast back to unsigned char restores the bytes read.
void PDFString::FillFromToken(PDFToken* token) {
    m_bytes = token->Buffer();
    const std::wstring& spelling = token->GetLabel();
    m_written.SetSize(spelling.size());
    for (size_t i = 0; i < spelling.size(); ++i) m_written.GetData()[i] = static_cast<unsigned char>(spelling[i]);
}

// Writes the spelling unchanged. It does not check that this is allowed: the subclasses ask
// WritesAsRead first.
QORArray<unsigned char> PDFString::EncodeAsRead(unsigned long& offset) {
    RecordEncoding(offset, m_written.GetSize(), offset);
    return m_written;
}

QORArray<unsigned char> PDFString::EncryptData(const QORArray<unsigned char>& bytes) {
    return HandlerOf(this, "EncryptData")->EncryptData(this, bytes);
}

bool PDFString::WritesEncrypted(bool encrypt) const {
    return encrypt && GetDoc() != nullptr && GetDoc()->IsEncrypted();
}

// Asks for encryption by default; WritesEncrypted still refuses it when the document is missing or
// not encrypted.
QORArray<unsigned char> PDFString::Encode(unsigned long& offset) { return Encode(offset, true); }

// Converts D:YYYYMMDDHHmmSS with an optional zone to seconds since 1970 in UTC.
// D:20240229123000+05'30' gives the fields 2024, 2, 29, 12, 30, 0 and a shift of 5 * 3600 + 30 *
// 60 = 19800 seconds, which is subtracted, so the result is 07:00:00 UTC on that day. Prefix and
// year are required and throw when bad; what follows is optional.
long PDFString::DecodeDate() {
    const QORStringW textW = GetTextString();  // ends at its first NUL
    const std::wstring text(textW.c_str());
    const size_t length = text.size();
    // The shortest date is D: and a four-digit year, six characters. This also makes the reads of
    // text[0] and text[1] valid.
    if (length <= 5) StringError(L"String is not a date", ERR_INVALID_ARGUMENT, "DecodeDate");
    if (text[0] != L'D' || text[1] != L':')
        StringError(L"String is not a date, D: is missing", ERR_INVALID_ARGUMENT, "DecodeDate");
    const int year = StringUtils::ParsePositiveIntFromWString(text, 2, 4);
    if (year < 0) StringError(L"String is not a valid date, year decode error", ERR_INVALID_ARGUMENT, "DecodeDate");

    // Values for fields that are left out: D:2024 means midnight on 1 January 2024.
    int fields[5] = {1, 1, 0, 0, 0};  // month, day, hour, minute, second
    static const int kMin[5] = {1, 1, 0, 0, 0};
    static const int kMax[5] = {12, 31, 23, 59, 59};
    unsigned int p = 6;
    for (int f = 0; f < 5; ++f) {
        const int v = StringUtils::ParsePositiveIntFromWString(text, p, 2);
        // A field that can't be parsed comes back negative and so falls below its minimum too. The
        // loop stops there with p on that field, and it and the later ones keep their defaults:
        // D:202413 is read as 1 January 2024.
        if (v < kMin[f] || v > kMax[f]) break;
        fields[f] = v;
        p += 2;
    }

    wchar_t zone = 0;
    int offsetHours = 0;
    int offsetMinutes = 0;
    // p stands behind the last field accepted, so a zone may follow a shortened date as well. The
    // length test guards text[p].
    if (p < length && (text[p] == L'+' || text[p] == L'-' || text[p] == L'Z')) {
        zone = text[p];
        const int h = StringUtils::ParsePositiveIntFromWString(text, p + 1, 2);
        if (h >= 0 && h <= 23) {
            offsetHours = h;
            // Minutes count only after an apostrophe. With the sign at p, the hours take p + 1 and
            // p + 2 and the apostrophe p + 3, hence the length of at least p + 4 before it is
            // read.
            if (length >= p + 4 && text[p + 3] == L'\'') {
                const int m = StringUtils::ParsePositiveIntFromWString(text, p + 4, 2);
                if (m >= 0 && m <= 59) offsetMinutes = m;
            }
        }
    }

    // The fields are a UTC time: converted without the machine's time zone.
    std::tm tm = {};
    // struct tm counts years from 1900 and months from 0, so 2024 is stored as 124 and February as
    // 1.
    tm.tm_year = year - 1900;
    tm.tm_mon = fields[0] - 1;
    tm.tm_mday = fields[1];
    tm.tm_hour = fields[2];
    tm.tm_min = fields[3];
    tm.tm_sec = fields[4];
    tm.tm_isdst = 0;
    const time_t t = timegm(&tm);
    // timegm reports failure as -1, which is also the correct result for one second before 1970.
    // That one date is let through by its fields.
    if (t == static_cast<time_t>(-1) &&
        !(year == 1969 && fields[0] == 12 && fields[1] == 31 && fields[2] == 23 && fields[3] == 59 && fields[4] == 59))
        StringError(L"String is not date, convert to time_t failed", ERR_INVALID_ARGUMENT, "DecodeDate");
    long seconds = static_cast<long>(t);
    const long shift = static_cast<long>(offsetHours) * 3600 + static_cast<long>(offsetMinutes) * 60;
    // A plus sign means local time is ahead of UTC, so the shift is taken off, and a minus sign
    // the reverse. With Z neither line applies, even if digits follow it.
    if (zone == L'+') seconds -= shift;
    if (zone == L'-') seconds += shift;
    return seconds;
}

// Gives -1 instead of throwing, both for an object that is no string and for a string that
// DecodeDate rejects.
long PDFString::ResolveDateValue(PDFObj* obj, PDFDoc* doc) {
    try {
        if (PDFObjHelper::IsTypeof<PDFLiteralString>(obj, doc, 0))
            return PDFObjHelper::ResolvePDFObj<PDFLiteralString>(obj, doc, 0, true)->DecodeDate();
        if (PDFObjHelper::IsTypeof<PDFHexString>(obj, doc, 0))
            return PDFObjHelper::ResolvePDFObj<PDFHexString>(obj, doc, 0, true)->DecodeDate();
    } catch (const PDFException&) {
    } catch (const std::exception&) {
        // A text string with a broken UTF-16 sequence is no date either.
    }
    return -1;
}

// Gives an empty text when the object is no string or can't be decoded, so callers can't tell
// these from a string that is empty.
QORStringW PDFString::ResolveTextStringValue(PDFObj* obj, PDFDoc* doc) {
    try {
        if (PDFObjHelper::IsTypeof<PDFString>(obj, doc, 0))
            return PDFObjHelper::ResolvePDFObj<PDFString>(obj, doc, 0, true)->GetTextString();
    } catch (const PDFException&) {
    } catch (const std::exception&) {
        // A broken UTF-16 sequence reads as no text.
    }
    return QORStringW();
}

// ---- PDFLiteralString

PDFLiteralString::PDFLiteralString(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFString(byteOffset, byteSize, token) {
    // Without a token the string starts out empty, as CreateDirect needs it.
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFLiteralString::~PDFLiteralString() {}

void PDFLiteralString::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) throw PDFLiteralStringException(L"token is NULL");
    if (!token->IsOfKind(PDFToken::LITERAL_STRING)) throw PDFLiteralStringException(L"Not valid LiteralString token");
    FillFromToken(token);
}

// Returns a number whose decimal digits are the byte's three octal digits: 0xE9 is 233 = 3 * 64 +
// 5 * 8 + 1 and gives 351. The cast to unsigned char matters where char is signed, as such a byte
// would be negative there.
int PDFLiteralString::DecToOct(char c) {
    const unsigned int b = static_cast<unsigned char>(c);
    return static_cast<int>((b >> 6) * 100 + ((b >> 3) & 7) * 10 + (b & 7));
}

// Spells the bytes as a literal string using printable ASCII alone. Parentheses are escaped even
// when they balance, so nothing has to be matched up ahead, and a CR or line feed is written as an
// escape, so that readers can't take it for another line end.
std::wstring PDFLiteralString::EncodeToWstring(const QORArray<unsigned char>& bytes) {
    std::wstring out = L"(";
    unsigned int count = 0;
    for (size_t i = 0; i < bytes.GetSize(); ++i) {
        const unsigned char b = bytes.GetAt(i);
        switch (b) {
            case '\n':
                out += L"\\n";
                count += 2;
                break;
            case '\r':
                out += L"\\r";
                count += 2;
                break;
            case '\t':
                out += L"\\t";
                count += 2;
                break;
            case '\b':
                out += L"\\b";
                count += 2;
                break;
            case '\f':
                out += L"\\f";
                count += 2;
                break;
            case '(':
                out += L"\\(";
                count += 2;
                break;
            case ')':
                out += L"\\)";
                count += 2;
                break;
            case '\\':
                out += L"\\\\";
                count += 2;
                break;
            default:
                if (b >= 32 && b <= 126) {
                    out += static_cast<wchar_t>(b);
                    count += 1;
                } else {
                    // All three octal digits are written, with leading zeros, so a digit that
                    // follows is not drawn into the escape: a zero byte and the character 1 become
                    // \0001, which reads as \000 and then 1.
                    const int oct = DecToOct(static_cast<char>(b));
                    out += L'\\';
                    out += static_cast<wchar_t>(L'0' + oct / 100);
                    out += static_cast<wchar_t>(L'0' + (oct / 10) % 10);
                    out += static_cast<wchar_t>(L'0' + oct % 10);
                    count += 3;
                }
        }
        // A backslash before a line end continues the string in PDF and adds nothing to its value.
        // The test follows the whole byte, so an escape is not split: 201 plain letters get the
        // break after the last of them.
        if (count > 200) {
            out += L"\\\n";
            count = 0;
        }
    }
    out += L")";
    return out;
}

// The spelling read comes first, as it needs no new escaping. Otherwise encryption comes before
// escaping, since encrypted bytes may hold parentheses or backslashes.
std::wstring PDFLiteralString::EncodeToWstring(bool encrypt) {
    if (WritesAsRead(encrypt)) return std::wstring(m_written.GetData(), m_written.GetData() + m_written.GetSize());
    if (WritesEncrypted(encrypt)) return EncodeToWstring(EncryptData(m_bytes));
    return EncodeToWstring(m_bytes);
}

QORArray<unsigned char> PDFLiteralString::Encode(unsigned long& offset, bool encrypt) {
    if (!isEditable()) throw PDFLiteralStringException(L"PDFLiteralString::Encode() : Object is not editable.");
    if (WritesAsRead(encrypt)) return EncodeAsRead(offset);
    return EncodeText(EncodeToWstring(encrypt), offset);
}

QORStringW PDFLiteralString::ToString(int depth, bool noIndent) const {
    std::wstring text;
    try {
        text = GetTextString().c_str();
    } catch (...) {
        // A diagnostic text never fails: show the bytes one by one.
        text.clear();
        for (size_t i = 0; i < m_bytes.GetSize(); ++i) text += static_cast<wchar_t>(m_bytes.GetAt(i));
    }
    return QORStringW((Indent(depth, noIndent) + L"(" + text + L")").c_str());
}

PDFObj* PDFLiteralString::MakeCopy() { return new PDFLiteralString(*this); }

// The new string is returned to the caller. SetString throws for ByteString, and the object is
// deleted then, since nobody else holds it.
PDFLiteralString* PDFLiteralString::CreateDirect(const QORStringW& text, StringType type) {
    PDFLiteralString* s = new PDFLiteralString(0, 0, nullptr);
    try {
        s->SetString(text, type);
    } catch (...) {
        delete s;
        throw;
    }
    return s;
}

PDFLiteralString* PDFLiteralString::ResolveLiteralString(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFLiteralString>(obj, doc, 0, true);
}

// ---- PDFHexString

PDFHexString::PDFHexString(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFString(byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFHexString::~PDFHexString() {}

void PDFHexString::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) throw PDFHexStringException(L"token is NULL");
    if (!token->IsOfKind(PDFToken::HEX_STRING)) throw PDFHexStringException(L"Not valid HexString token");
    FillFromToken(token);
}

QORArray<unsigned char> PDFHexString::EncodeData(unsigned long& offset, const QORArray<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    const size_t n = bytes.GetSize();
    QORArray<unsigned char> out;
    // Two digits for a byte plus the angle brackets: the bytes 4F A0 become <4FA0>, 2 * 2 + 2 = 6
    // characters. The loop writes through p without checks, so this size has to match exactly. An
    // empty string gives <>.
    out.SetSize(2 * n + 2);
    unsigned char* p = out.GetData();
    *p++ = '<';
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = bytes.GetData()[i];
        *p++ = static_cast<unsigned char>(kDigits[b >> 4]);
        *p++ = static_cast<unsigned char>(kDigits[b & 0x0F]);
    }
    *p = '>';
    RecordEncoding(offset, out.GetSize(), offset);
    return out;
}

// Same order of choices as for a literal string: the spelling read, then encrypted bytes, then the
// plain ones.
QORArray<unsigned char> PDFHexString::Encode(unsigned long& offset, bool encrypt) {
    if (!isEditable()) throw PDFHexStringException(L"PDFHexString::Encode() : Object is not editable.");
    if (WritesAsRead(encrypt)) return EncodeAsRead(offset);
    if (WritesEncrypted(encrypt)) return EncodeData(offset, EncryptData(m_bytes));
    return EncodeData(offset, m_bytes);
}

// Shows the number of bytes, not their values.
QORStringW PDFHexString::ToString(int depth, bool noIndent) const {
    std::wostringstream text;
    text << Indent(depth, noIndent) << L"<HEXSTRING|" << m_bytes.GetSize() << L">";
    return QORStringW(text.str().c_str());
}

PDFObj* PDFHexString::MakeCopy() { return new PDFHexString(*this); }

PDFHexString* PDFHexString::CreateDirect(const QORArray<unsigned char>& bytes) {
    PDFHexString* s = new PDFHexString(0, 0, nullptr);
    s->SetByteString(bytes);
    return s;
}

PDFHexString* PDFHexString::ResolveHexString(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFHexString>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
