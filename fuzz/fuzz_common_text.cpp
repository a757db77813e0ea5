// Text helpers of lib_qor_common over hostile texts: cutting, replacing,
// escaping, UTF-8 checks and iconv conversions (name values, RFC 2253 texts),
// the dynamic string and the trace core that records such texts.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_der_support.h"
#include "qor_common/qor_dstring.h"
#include "qor_common/qor_string.h"

namespace {

// The first byte modulo 6 picks one group of helpers, and the group draws its texts and options
// from the shared Input in a fixed order. Many calls check no result and only have to get through
// the text without a memory error or a hang; the checks that end in fuzzder::Fail cover lengths,
// termination and UTF-8 validity. Helpers given a null destination return a buffer that is freed
// here, while those given a destination write into it, sometimes over their own source.
const char* const kCodings[] = {"UTF-8",      "ISO-8859-2", "CP1250", "ASCII",       "UTF-16",         "UCS-4",
                                "ISO-8859-1", "CP852",      "UTF-7",  "ISO-2022-JP", "ASCII//TRANSLIT"};

// Bytes below 0xFF index the table modulo its 11 entries, so 0xFE gives 254 % 11 = 1, ISO-8859-2.
// Adding an entry shifts what stored inputs select.
std::string Coding(fuzzder::Input& in) {
    uint8_t c = in.Byte();
    if (c == 0xFF) return in.Text();  // a coding name from outside
    return kCodings[c % (sizeof(kCodings) / sizeof(kCodings[0]))];
}

// Freeing null does nothing, so a helper that returns null needs no test at the call.
void FreeText(char* t) { std::free(t); }

void Cutting(fuzzder::Input& in) {
    std::string src = in.Text();
    std::string a = in.Text();
    std::string b = in.Text();
    unsigned first = in.Byte(), count = in.Byte();
    const char* s = src.c_str();
    QOR_Str_IsDigit(s);
    QOR_Str_IsAZ09(s);
    QOR_Str_IsAZaz09(s);
    QOR_Str_IsPrintableString(s);
    QOR_Str_IsIA5String(s);
    QOR_Str_IsVisibleString(s);
    FreeText(QOR_Str_ToLower(nullptr, s));
    FreeText(QOR_Str_ToUpper(nullptr, s));
    {
        std::vector<char> buf(src.begin(), src.end());
        // The helpers take C strings, and a vector built from src has no terminator of its own.
        buf.push_back('\0');
        // Source and destination are the same buffer, so both calls must work in place.
        QOR_Str_ToUpper(buf.data(), buf.data());
        QOR_Str_Trim(buf.data(), buf.data(), a.empty() ? nullptr : a.c_str());
        if (std::strlen(buf.data()) > src.size()) fuzzder::Fail("trim grew the text");
    }
    std::vector<char> copy(src.begin(), src.end());
    copy.push_back('\0');
    FreeText(QOR_Str_TrimLeft(nullptr, copy.data(), a.c_str()));
    FreeText(QOR_Str_TrimRight(nullptr, copy.data(), nullptr));
    FreeText(QOR_Str_Trim(nullptr, copy.data(), b.c_str()));
    char* mid = QOR_Str_Mid(nullptr, s, first, count);
    // Both numbers run from 0 to 255 and may lie beyond the end of the text; count is still the
    // upper limit.
    if (mid != nullptr && std::strlen(mid) > count) fuzzder::Fail("mid longer than asked");
    FreeText(mid);
    FreeText(QOR_Str_Replace(nullptr, s, a.c_str(), b.c_str()));
    FreeText(QOR_Str_Envelop(nullptr, s, a.c_str()));
    FreeText(QOR_Str_Double(nullptr, s, a.c_str()));
    FreeText(QOR_Str_DoubleEnvelop(nullptr, s, a.c_str()));
    FreeText(QOR_Str_Append(nullptr, s, a.c_str(), b.c_str()));
    FreeText(QOR_Str_Reverse(nullptr, s));
    FreeText(QOR_Str_GetPart(nullptr, s, a.c_str(), count % 8));
    // The lists run in parallel and end at null. They swap a and b, so each replacement is also a
    // search text.
    const char* const olds[] = {a.c_str(), b.c_str(), nullptr};
    const char* const news[] = {b.c_str(), a.c_str(), nullptr};
    FreeText(QOR_Str_ReplaceArray(nullptr, s, olds, news));
}

void Lines(fuzzder::Input& in) {
    char separator = static_cast<char>(in.Byte());
    std::string src = in.Text();
    // The parser is told no buffer sizes, so each buffer has room for the whole line and its
    // terminator.
    std::vector<char> name(src.size() + 1), value(src.size() + 1);
    QOR_Str_ParseIniLine(name.data(), value.data(), src.c_str(), separator);
    const char* cursor = src.c_str();
    size_t lines = 0;
    for (char* line; (line = QOR_Str_GetLine(nullptr, &cursor)) != nullptr; lines++) {
        // The count stops a reader that no longer moves the cursor, which would otherwise loop for
        // ever. Line indexes up to src.size() are allowed, so an empty text may still yield one
        // line.
        if (std::strlen(line) > src.size() || lines > src.size()) fuzzder::Fail("line reader runs past the text");
        std::free(line);
    }
    FreeText(QOR_Str_EscapeRegExpMetachars(src.c_str()));
    FreeText(QOR_Str_EscapeHtmlChars(src.c_str()));
    char* nagios = QOR_Str_EscapeNagiosChars(src.c_str());
    if (nagios != nullptr && std::strlen(nagios) > 79) fuzzder::Fail("nagios text too long");
    FreeText(nagios);
}

void Utf8(fuzzder::Input& in) {
    size_t n = in.Byte();
    std::string src = in.Text();
    int valid = QOR_Str_IsUTF8(src.c_str());
    // The buffer has n + 1 bytes and is filled with 'x', so a terminator found later must have
    // been written by the copy, even when n is 0.
    std::vector<char> dest(n + 1, 'x');
    int r = QOR_Str_StrncpyUTF8(dest.data(), src.c_str(), n);
    if (std::memchr(dest.data(), 0, dest.size()) == nullptr) fuzzder::Fail("StrncpyUTF8 left the text open");
    if (valid && r != 0) fuzzder::Fail("StrncpyUTF8 refused valid UTF-8");
    // With n = 1 and a two-byte character first, the copy must drop that character and not keep
    // half of it.
    if (valid && !QOR_Str_IsUTF8(dest.data())) fuzzder::Fail("StrncpyUTF8 cut a character");
}

void Conversions(fuzzder::Input& in) {
    std::string from = Coding(in);
    std::string to = Coding(in);
    // Bit 0 passes the substitute text, bit 1 is esc and bits 2 and 3 are escflag: 0x0D gives a
    // substitute, esc 0 and escflag 3.
    uint8_t flags = in.Byte();
    std::string substr = in.Text();
    std::string src = in.Text();
    const char* sub = (flags & 1) ? substr.c_str() : nullptr;
    int esc = (flags >> 1) & 1;

    FreeText(QOR_Str_Convert(src.c_str(), from.c_str(), to.c_str()));
    FreeText(QOR_Str_ConvertFromUTF8Ex(nullptr, src.c_str(), to.c_str(), sub, esc));
    {
        // A caller's buffer holds strlen(src) + 1 bytes; nothing is written
        // past it.
        std::vector<char> dest(src.size() + 1);
        QOR_Str_ConvertFromUTF8Ex(dest.data(), src.c_str(), to.c_str(), sub, esc);
    }
    int escflag = (flags >> 2) & 3;
    std::vector<char> same(src.begin(), src.end());
    same.push_back('\0');
    // Converting in place works only if the output never overtakes the part of the source still to
    // be read.
    QOR_Str_ConvertEscToUtf8(same.data(), same.data(), escflag);
    FreeText(QOR_Str_ConvertEscToUtf8(nullptr, src.c_str(), escflag));
    FreeText(QOR_Str_ConvertFromRFC2253(nullptr, src.c_str(), to.c_str()));
    FreeText(QOR_Str_ConvertFromRFC2253Ex(nullptr, src.c_str(), to.c_str(), sub, esc));
    FreeText(QOR_Str_ConvertFromRFC2253WithX(nullptr, src.c_str(), to.c_str()));
    FreeText(QOR_Str_ConvertFromRFC2253WithXEx(nullptr, src.c_str(), to.c_str(), sub, esc));
    {
        // The buffer has no slack, so one byte too many lands outside the allocation.
        std::vector<char> dest(src.size() + 1);
        QOR_Str_ConvertFromRFC2253Ex(dest.data(), src.c_str(), to.c_str(), sub, esc);
        QOR_Str_ConvertFromRFC2253WithXEx(dest.data(), src.c_str(), to.c_str(), sub, esc);
    }
}

void Dynamic(fuzzder::Input& in) {
    qor_dstring* ds = QOR_dstr_new();
    int rounds = in.Byte() % 64;
    for (int i = 0; i < rounds && in.Left() > 0; i++) {
        std::string piece = in.Text();
        switch (i % 3) {
            case 0: QOR_dstr_putnstr(ds, piece.c_str(), -1); break;
            case 1: QOR_dstr_printf(ds, "[%s]%d", piece.c_str(), i); break;
            // An empty piece appends a zero character, which puts a terminator in the middle of
            // the string.
            default: QOR_dstr_putchar(ds, piece.empty() ? 0 : piece[0]); break;
        }
    }
    // Closing hands over the text, which is then freed; ds is not used after this.
    std::free(QOR_dstr_close(ds));
}

void Trace(fuzzder::Input& in) {
    // The scope lives until the function ends, so all the trace calls below run inside it.
    fuzzder::TraceScope scope(true);
    std::string text = in.Text();
    // The text is passed as an argument and not as the format, so a percent sign in it is not
    // taken as a conversion.
    qor_bt_msg("%s", text.c_str());
    std::vector<uint8_t> bytes = in.ShortBytes();
    qor_bt_bin(bytes.data(), bytes.size());
    qor_bt_err_msg("%s", in.Text().c_str());
    qor_bt_logmsg_set("%s", text.c_str());
    qor_bt_err_extmsg(QOR_BT_EXT_OPENSSL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(false);
    fuzzder::Input in(data, size);
    switch (in.Byte() % 6) {
        case 0: Cutting(in); break;
        case 1: Lines(in); break;
        case 2: Utf8(in); break;
        case 3: Conversions(in); break;
        case 4: Dynamic(in); break;
        default: Trace(in); break;
    }
    return 0;
}
