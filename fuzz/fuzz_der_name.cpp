// Distinguished names from outside: printing in several codings, the item
// array, lookups, and the canonical forms and hashes (UTF-8 conversion,
// normalising, diacritics, the canonical order with exclusion lists).
#include <cstring>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_x509.h"

namespace {

// Decodes a distinguished name and passes it to the library's printing, lookup, hashing and
// canonical-form functions. The entry point reads flags, the sized DER of the name, a text and
// some error numbers, and Canonical then takes its exclusion rows and code points from what
// remains, so the order of reads is part of the input format. Two properties are enforced: a
// decoded name must hash, and converting its values to UTF-8 must leave the canonical hash as it
// was. These tables are indexed through Pick, so adding an entry changes what existing inputs
// select.
const char* const kCodings[] = {"UTF-8", "ISO-8859-2", "CP1250", "ASCII", "UTF-16", "UCS-4"};
const char* const kOids[] = {
    "2.5.4.3", "2.5.4.5", "2.5.4.6", "2.5.4.10", "2.5.4.97", "1.2.840.113549.1.9.1", "0.9.2342.19200300.100.1.1"};

// N is deduced from the array, so the remainder fits whichever table is passed. With the six
// codings, 13 gives index 1, ISO-8859-2.
template <size_t N>
const char* Pick(const char* const (&arr)[N], uint8_t b) {
    return arr[b % N];
}

void Canonical(X509_NAME* name, fuzzder::Input& in) {
    // Exclusion rows: a type alone or a type with a value prefix.
    std::vector<std::string> values;
    std::vector<qor_oidval> rows;
    int nrows = in.Byte() % 4;
    // The rows keep c_str pointers into these strings. Without the reserve, a growing vector could
    // move the strings and leave earlier rows pointing at freed memory.
    values.reserve(nrows);
    for (int i = 0; i < nrows; i++) {
        uint8_t b = in.Byte();
        // The text is read even when the row ends up without a value, so the position of later
        // reads does not depend on bit 7.
        values.push_back(in.Text());
        qor_oidval row;
        // One byte gives both choices: 0x83 is 131, and 131 % 7 picks index 5, while bit 7 adds
        // the value.
        row.pcOID = const_cast<char*>(Pick(kOids, b));
        row.pcValue = (b & 0x80) ? const_cast<char*>(values.back().c_str()) : nullptr;
        rows.push_back(row);
    }
    // A pair of nulls ends the list. The data pointer is taken only after this last push, since a
    // push may move the array.
    rows.push_back(qor_oidval{nullptr, nullptr});
    qor_oidval* exclude = (in.Byte() & 1) ? rows.data() : nullptr;

    char sha1[20], again[20];
    int len = QOR_X509Name_SHA1_SortDNInUTF8(name, sha1, sizeof(sha1), exclude);
    X509_NAME* utf8 = QOR_X509Name_ConversionToUTF8(name);
    if (utf8 != nullptr) {
        // The canonical hash does not change when the values already are
        // UTF-8.
        int len2 = QOR_X509Name_SHA1_SortDNInUTF8(utf8, again, sizeof(again), exclude);
        // Both calls must agree on the result code too. After a negative length the buffers are
        // not compared, as they may not have been filled.
        if (len != len2 || (len >= 0 && std::memcmp(sha1, again, sizeof(sha1)) != 0))
            fuzzder::Fail("canonical hash changes after the UTF-8 conversion");
    }
    X509_NAME_free(utf8);
    QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(name, "identification", sha1, sizeof(sha1));
    X509_NAME_free(QOR_X509Name_Sort(name, exclude));
    X509_NAME_free(QOR_X509Name_AddDiacritics(name));

    unsigned long normchar[4];
    unsigned int count = 1 + in.Byte() % 4;
    // The remainder keeps each number at or below 0x10FFFF, the last Unicode code point;
    // surrogates can still occur. count is 1 to 4, which fits the array.
    for (unsigned int i = 0; i < count; i++) normchar[i] = in.U32() % 0x110000;
    unsigned long onechar = in.U32() % 0x110000;
    X509_NAME* norm = QOR_X509Name_Normalizing(name, normchar, count, onechar);
    if (norm != nullptr) {
        std::free(QOR_X509Name_Print(norm, "UTF-8", 0));
        X509_NAME_free(norm);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t flags = in.Byte();
    fuzzder::TraceScope scope((flags & 0x80) != 0);
    std::vector<uint8_t> der = in.SizedBytes();
    const unsigned char* p = der.data();
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
    if (name == nullptr) return 0;
    int printflags = (flags & 1) ? 0 : static_cast<int>(XN_FLAG_RFC2253);
    const char* coding = Pick(kCodings, flags >> 1);
    std::free(QOR_X509Name_Print(name, coding, printflags));
    qor_oidval** items = QOR_X509Name_GetItems(name, coding, static_cast<char>(flags));
    if (items != nullptr) QOR_X509Name_FreeItems(items);
    char sha1[20];
    if (QOR_X509Name_SHA1(name, sha1, sizeof(sha1)) <= 0) fuzzder::Fail("a decoded name does not hash");
    std::string prefix = in.Text();
    const char* oid = Pick(kOids, flags >> 4);
    QOR_X509Name_FindEntry(name, oid, prefix.c_str(), flags & 3);
    QOR_X509Name_EntryCount(name, oid, (flags & 8) ? nullptr : prefix.c_str());
    // The first element holds 3, the number of entries that follow it.
    t_qor_openssl_errentry errors[4] = {3, 0, 0, 0};
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
    errors[1] = static_cast<t_qor_openssl_errentry>(in.U32()) << 32 | in.U32();
    errors[2] = static_cast<t_qor_openssl_errentry>(0xFF01) << 32;
    errors[3] = static_cast<t_qor_openssl_errentry>(in.U32()) << 16;
    std::free(QOR_X509Name_PrintErrors(name, errors, "%s -> %s", " | "));
    Canonical(name, in);
    X509_NAME_free(name);
    return 0;
}
