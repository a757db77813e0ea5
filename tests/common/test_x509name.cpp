/*
 * Drives the X.509 name functions of the QOR library: printing, item listing, entry search, UTF-8
 * conversion, normalizing, canonical sorting and SHA-1 hashing. Tests build a name with MakeName
 * from numeric OIDs, string types and raw bytes, hand it to a library function, and compare the
 * outcome as plain strings made by Print, Values or CanonicalHash. Expected hashes come from
 * Sha1Hex over bytes spelled out in the test, so they do not depend on the name functions. The
 * fixture starts the library before a test and empties the OpenSSL error queue after it, because
 * many cases provoke failures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "openssl_test_util.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_x509.h"

using namespace qortest;

namespace {

struct Attr {
    const char* oid;
    int type;  // V_ASN1_* string type
    // Raw content bytes in the encoding that the type implies: a BMPString is given as big-endian
    // two-byte units. Such values hold NUL bytes, so tests must construct them with an explicit
    // length.
    std::string value;
};

// Entries are appended in the order given, each in an RDN of its own. With multi_valued_last the
// final entry joins the RDN of the one before it, so at least two attributes are needed for that
// to mean anything.
Name MakeName(const std::vector<Attr>& attrs, bool multi_valued_last = false) {
    Name n(X509_NAME_new());
    for (size_t i = 0; i < attrs.size(); i++) {
        const auto& a = attrs[i];
        // The 1 accepts dotted OIDs only, not names. Adding the entry copies the object, so this
        // one is still ours to free.
        ASN1_OBJECT* obj = OBJ_txt2obj(a.oid, 1);
        // For OpenSSL, set -1 joins the previous RDN and 0 starts a new one.
        int set = multi_valued_last && i + 1 == attrs.size() ? -1 : 0;
        // A V_ASN1_* type makes OpenSSL store the bytes unchanged, without checking or converting
        // them, which lets tests build values such as Latin-1 bytes in an IA5String.
        X509_NAME_add_entry_by_OBJ(n.get(), obj, a.type, reinterpret_cast<const unsigned char*>(a.value.data()),
                                   static_cast<int>(a.value.size()), -1, set);
        ASN1_OBJECT_free(obj);
    }
    return n;
}

// A null result becomes "<null>", so an expected failure can be compared like any other text.
// Flags of 0 select the library's default format.
std::string Print(X509_NAME* n, const char* coding = "UTF-8", int flags = 0) {
    char* t = QOR_X509Name_Print(n, coding, flags);
    std::string s = t ? t : "<null>";
    std::free(t);
    return s;
}

std::string Sha1Hex(const std::string& data) {
    unsigned char md[20];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
    return Hex(std::string(reinterpret_cast<char*>(md), len));
}

// Returns "<fail>" for a negative result, in which case the digest buffer is not read. Through len
// the caller gets the raw result, which on success is the number of bytes hashed, not the digest
// size.
std::string CanonicalHash(X509_NAME* n, qor_oidval* exclude = nullptr, int* len = nullptr) {
    char sha1[20];
    int r = QOR_X509Name_SHA1_SortDNInUTF8(n, sha1, sizeof(sha1), exclude);
    if (len) *len = r;
    return r < 0 ? "<fail>" : Hex(std::string(sha1, 20));
}

// Gives "dotted OID=value" in stored order. Values are copied by length without conversion, so a
// BMPString keeps its NUL bytes and a changed encoding shows up in the comparison.
std::vector<std::string> Values(X509_NAME* n) {
    std::vector<std::string> out;
    for (int i = 0; i < X509_NAME_entry_count(n); i++) {
        X509_NAME_ENTRY* e = X509_NAME_get_entry(n, i);
        char oid[64];
        OBJ_obj2txt(oid, sizeof(oid), X509_NAME_ENTRY_get_object(e), 1);
        ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
        out.push_back(std::string(oid) + "=" +
                      std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                  static_cast<size_t>(ASN1_STRING_length(v))));
    }
    return out;
}

using Strings = std::vector<std::string>;
const int UTF8 = V_ASN1_UTF8STRING;
const int PRINTABLE = V_ASN1_PRINTABLESTRING;

class NameTest : public ::testing::Test {
protected:
    void SetUp() override { QOR_OpenSSL_Crypto_Startup(); }
    // OpenSSL queues errors per thread; what a failing call left there would otherwise be seen by
    // the next test.
    void TearDown() override { ERR_clear_error(); }
};

TEST_F(NameTest, PrintUndoesEscaping) {
    Name n = MakeName({{"2.5.4.6", PRINTABLE, "CZ"},
                       {"2.5.4.10", UTF8, "Firma, s.r.o. + \"x\\y\""},
                       {"2.5.4.3", UTF8, "K\xC3\xA1m"},
                       {"1.2.3.4", UTF8, "u"}});
    EXPECT_EQ(Print(n.get()), "C=CZ,O=Firma, s.r.o. + \"x\\y\",CN=K\xC3\xA1m,1.2.3.4=#0C0175");
    EXPECT_EQ(Print(n.get(), "ISO-8859-2"), "C=CZ,O=Firma, s.r.o. + \"x\\y\",CN=K\xE1m,1.2.3.4=#0C0175");
    // Multi-valued RDNs join with '+'.
    Name mv = MakeName({{"2.5.4.3", UTF8, "a"}, {"2.5.4.5", PRINTABLE, "1"}}, true);
    EXPECT_EQ(Print(mv.get()), "CN=a+serialNumber=1");
}

TEST_F(NameTest, PrintFailures) {
    Name empty(X509_NAME_new());
    EXPECT_EQ(Print(empty.get()), "<null>");
    Name euro = MakeName({{"2.5.4.3", UTF8, "1\xE2\x82\xAC"}});
    // The euro sign does not exist in ISO-8859-2. Printing fails as a whole here, while
    // QOR_X509Name_GetItems puts a substitute in its place.
    EXPECT_EQ(Print(euro.get(), "ISO-8859-2"), "<null>");
    EXPECT_EQ(Print(euro.get(), "UTF-16"), "<null>");
    EXPECT_EQ(QOR_X509Name_Print(nullptr, "UTF-8", 0), nullptr);
    EXPECT_EQ(QOR_X509Name_Print(euro.get(), nullptr, 0), nullptr);
}

TEST_F(NameTest, PrintWithCallerFlags) {
    Name n = MakeName({{"2.5.4.6", PRINTABLE, "CZ"}, {"2.5.4.3", UTF8, "a,b"}});
    // Flags other than 0 replace the defaults. ESC_QUOTE protects the comma by quoting the whole
    // value, and those quotes stay in the output; the second call below does not ask for them and
    // gets a bare a,b.
    int flags = XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_DUMP_UNKNOWN_FIELDS | ASN1_STRFLGS_ESC_QUOTE;
    EXPECT_EQ(Print(n.get(), "UTF-8", flags), "C=CZ,CN=\"a,b\"");
    EXPECT_EQ(Print(n.get(), "UTF-8", XN_FLAG_SEP_CPLUS_SPC), "C=CZ, CN=a,b");
}

// OpenSSL prints a name's attribute types by their short or long names and
// takes every object it knows to have both; the library's own objects, some
// registered with one name only, print by the one they have.
TEST_F(NameTest, PrintsTheLibrarysOwnAttributeTypes) {
    // Registration has to come first: a type OpenSSL does not know prints as its OID with a hex
    // dump.
    ASSERT_EQ(0, QOR_Obj_AddAll());
    const char* oids[] = {QOR_OID_TWIN_ID,
                          QOR_OID_USER_ID,
                          QOR_OID_COMMON_PKI_CERT_HASH,
                          QOR_OID_MPSV_IK,
                          QOR_OID_SMARTCARD_INFO,
                          QOR_OID_QCS_PKIX_SYNTAX_V2,
                          QOR_OID_QCT_WEB,
                          QOR_OID_EXPIRED_CERTS_ON_CRL};
    for (const char* oid : oids) {
        Name n = MakeName({{"2.5.4.3", UTF8, "a"}, {oid, UTF8, "v"}});
        for (int longNames : {0, 1}) {
            // 0: the library's default flags (short names)
            const int flags = longNames ? static_cast<int>(XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_FN_LN) : 0;
            const std::string expected =
                std::string(longNames ? "commonName" : "CN") + "=a," + QOR_Obj_Oid2Name(oid, longNames) + "=v";
            EXPECT_EQ(Print(n.get(), "UTF-8", flags), expected) << oid;
        }
    }
}

TEST_F(NameTest, ItemsInStoredOrder) {
    Name n = MakeName({{"2.5.4.6", PRINTABLE, "CZ"},
                       {"2.5.4.3", UTF8, "K\xC3\xA1m \xE2\x82\xAC"},
                       {"2.5.4.10", V_ASN1_BMPSTRING, std::string("\0F\0i\0r\0m\0a", 10)}});
    // The result is an array closed by a null pointer and must be released with
    // QOR_X509Name_FreeItems. Values are converted to the coding asked for, so the ten bytes of
    // the BMPString come back as the five letters of Firma.
    qor_oidval** items = QOR_X509Name_GetItems(n.get(), "UTF-8", ' ');
    ASSERT_NE(items, nullptr);
    EXPECT_STREQ(items[0]->pcOID, "2.5.4.6");
    EXPECT_STREQ(items[0]->pcValue, "CZ");
    EXPECT_STREQ(items[1]->pcValue, "K\xC3\xA1m \xE2\x82\xAC");
    EXPECT_STREQ(items[2]->pcOID, "2.5.4.10");
    EXPECT_STREQ(items[2]->pcValue, "Firma");
    EXPECT_EQ(items[3], nullptr);
    QOR_X509Name_FreeItems(items);

    // A character the coding lacks becomes one substitute byte.
    items = QOR_X509Name_GetItems(n.get(), "ISO-8859-2", '?');
    ASSERT_NE(items, nullptr);
    EXPECT_STREQ(items[1]->pcValue, "K\xE1m ?");
    QOR_X509Name_FreeItems(items);

    EXPECT_EQ(QOR_X509Name_GetItems(n.get(), "NO-SUCH-CODING", ' '), nullptr);
    // A coding wider than UTF-8 fails instead of overrunning the value block.
    EXPECT_EQ(QOR_X509Name_GetItems(n.get(), "UTF-32", ' '), nullptr);
    EXPECT_EQ(QOR_X509Name_GetItems(nullptr, "UTF-8", ' '), nullptr);
}

TEST_F(NameTest, Sha1OfDer) {
    Name n = MakeName({{"2.5.4.6", PRINTABLE, "CZ"}, {"2.5.4.3", UTF8, "x"}});
    unsigned char* der = nullptr;
    // With der null, i2d_X509_NAME allocates the buffer itself, hence the OPENSSL_free below.
    int len = i2d_X509_NAME(n.get(), &der);
    std::string ders(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    char sha1[20];
    // A buffer under 20 bytes is refused. On success the result is the length of the DER that was
    // hashed.
    EXPECT_EQ(QOR_X509Name_SHA1(n.get(), sha1, 19), -1);
    EXPECT_EQ(QOR_X509Name_SHA1(n.get(), sha1, 20), len);
    EXPECT_EQ(Hex(std::string(sha1, 20)), Sha1Hex(ders));
    EXPECT_EQ(QOR_X509Name_SHA1(nullptr, sha1, 20), -1);
}

TEST_F(NameTest, FindAndCountEntries) {
    Name n = MakeName({{"2.5.4.5", PRINTABLE, "XYZ - 1"},
                       {"2.5.4.11", UTF8, "a"},
                       {"2.5.4.5", PRINTABLE, "QOR - 42"},
                       {"2.5.4.11", UTF8, "b"},
                       {"2.5.4.5", V_ASN1_BMPSTRING, std::string("\0Q\0O\0R", 6)}});
    // The text is a prefix and the last argument the index to start from. Entry 0 has the right
    // type but begins with XYZ, so the first match is entry 2; starting from 3 finds nothing more.
    EXPECT_EQ(QOR_X509Name_FindEntry(n.get(), "2.5.4.5", "QOR - ", 0), 2);
    EXPECT_EQ(QOR_X509Name_FindEntry(n.get(), "2.5.4.5", "QOR - ", 3), -1);
    EXPECT_EQ(QOR_X509Name_FindEntry(n.get(), "2.5.4.5", "Q", 3), -1);  // BMP never matches
    // A null prefix accepts any value, and a negative start counts as 0.
    EXPECT_EQ(QOR_X509Name_FindEntry(n.get(), "2.5.4.5", nullptr, -5), 0);
    EXPECT_EQ(QOR_X509Name_EntryCount(n.get(), "2.5.4.11", nullptr), 2);
    // Without a prefix the BMPString entry counts too: entries 0, 2 and 4.
    EXPECT_EQ(QOR_X509Name_EntryCount(n.get(), "2.5.4.5", nullptr), 3);
    EXPECT_EQ(QOR_X509Name_EntryCount(n.get(), "2.5.4.7", nullptr), 0);
    EXPECT_EQ(QOR_X509Name_EntryCount(nullptr, "2.5.4.7", nullptr), -1);
}

TEST_F(NameTest, ConversionToUtf8) {
    // Expected conversions: the Latin-1 byte E9 becomes C3 A9, and the BMP unit 0161 becomes C5
    // A1. The PrintableString keeps its bytes but is retyped as UTF8String like the rest.
    Name n = MakeName({{"2.5.4.6", PRINTABLE, "CZ"},
                       {"2.5.4.3", V_ASN1_IA5STRING, "caf\xE9"},  // read as Latin-1
                       {"2.5.4.10", V_ASN1_BMPSTRING, std::string("\x01\x61\0b", 4)}});
    Name u(QOR_X509Name_ConversionToUTF8(n.get()));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(Values(u.get()), (Strings{"2.5.4.6=CZ", "2.5.4.3=caf\xC3\xA9",
                                        "2.5.4.10=\xC5\xA1"
                                        "b"}));
    for (int i = 0; i < X509_NAME_entry_count(u.get()); i++)
        EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(u.get(), i))), UTF8);

    // A TeletexString is not converted: the whole call fails, and the canonical hash fails with
    // it.
    Name teletex = MakeName({{"2.5.4.3", V_ASN1_T61STRING, "x"}});
    EXPECT_EQ(QOR_X509Name_ConversionToUTF8(teletex.get()), nullptr);
    EXPECT_EQ(CanonicalHash(teletex.get()), "<fail>");
}

TEST_F(NameTest, Normalizing) {
    Name n = MakeName({{"2.5.4.3", UTF8, "  a   b\t c  "},
                       {"2.5.4.10", UTF8, "   "},
                       {"2.5.4.6", PRINTABLE, " CZ "},
                       {"2.5.4.11", V_ASN1_BMPSTRING, std::string("\0 \0x\0 \0 \0y", 10)}});
    unsigned long blanks[] = {' ', '\t'};
    Name out(QOR_X509Name_Normalizing(n.get(), blanks, 2, ' '));
    ASSERT_NE(out, nullptr);
    // Blanks at both ends go, and a run inside becomes one replacement, even a mixed run such as
    // tab and space. The entry made only of blanks disappears. The BMPString stays in two-byte
    // units: its five characters shrink to three, so ten bytes become six.
    EXPECT_EQ(Values(out.get()), (Strings{"2.5.4.3=a b c", "2.5.4.6=CZ", "2.5.4.11=" + std::string("\0x\0 \0y", 6)}));
    // A replacement longer than what it replaces still fits.
    unsigned long space[] = {' '};
    Name utf8 = MakeName({{"2.5.4.3", UTF8, "  a   b\t c  "}});
    // Only the space is a blank here, so the tab survives. The single space after it grows from
    // one byte to the three bytes of U+2014.
    Name wide(QOR_X509Name_Normalizing(utf8.get(), space, 1, 0x2014));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(Values(wide.get())[0],
              "2.5.4.3=a\xE2\x80\x94"
              "b\t\xE2\x80\x94"
              "c");
    // The replacement must fit the string type.
    EXPECT_EQ(QOR_X509Name_Normalizing(n.get(), space, 1, 0x100), nullptr);
    EXPECT_EQ(QOR_X509Name_Normalizing(n.get(), space, 0, ' '), nullptr);
}

TEST_F(NameTest, Diacritics) {
    Name n = MakeName({{"2.5.4.10", PRINTABLE, "Vzorova firma a.s."},
                       {"2.5.4.3", PRINTABLE, "Vzorova firma a.s."},
                       {"2.5.4.6", PRINTABLE, "CZ"}});
    Name out(QOR_X509Name_AddDiacritics(n.get()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Values(out.get()),
              (Strings{"2.5.4.10=Vzorov\xC3\xA1 firma a.s.", "2.5.4.3=Vzorova firma a.s.", "2.5.4.6=CZ"}));
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(out.get(), 0))), UTF8);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(out.get(), 2))), PRINTABLE);
}

TEST_F(NameTest, SortIntoCanonicalOrder) {
    Name n = MakeName(
        {{"2.5.4.3", UTF8, "B"}, {"2.5.4.10", UTF8, "Org"}, {"2.5.4.6", PRINTABLE, "CZ"}, {"2.5.4.3", UTF8, "A"}});
    Name s(QOR_X509Name_Sort(n.get(), nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Values(s.get()), (Strings{"2.5.4.6=CZ", "2.5.4.3=A", "2.5.4.3=B", "2.5.4.10=Org"}));

    Name uid = MakeName({{"2.5.4.3", UTF8, "x"}, {"0.9.2342.19200300.100.1.1", UTF8, "u"}});
    EXPECT_EQ(QOR_X509Name_Sort(uid.get(), nullptr), nullptr);
    // A row with a null value excludes the type whatever its value, and a row of nulls ends the
    // list. Sorting fails on a type outside the canonical order unless it is excluded like this.
    qor_oidval drop_uid[] = {{const_cast<char*>("0.9.2342.19200300.100.1.1"), nullptr}, {nullptr, nullptr}};
    Name s2(QOR_X509Name_Sort(uid.get(), drop_uid));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(Values(s2.get()), (Strings{"2.5.4.3=x"}));
}

TEST_F(NameTest, SortExcludesValuesByPrefix) {
    Name n = MakeName({{"2.5.4.5", PRINTABLE, "QOR - 123"},
                       {"2.5.4.5", PRINTABLE, "OTHER"},
                       {"2.5.4.5", PRINTABLE, ""},
                       {"2.5.4.5", PRINTABLE, "QOR"}});
    // Values are compared over the shorter of the two lengths: six characters for "QOR - 123",
    // three for "QOR" and none for the empty value, so all three are dropped. OTHER differs at
    // once and stays.
    qor_oidval ex[] = {{const_cast<char*>("2.5.4.5"), const_cast<char*>("QOR - ")}, {nullptr, nullptr}};
    Name s(QOR_X509Name_Sort(n.get(), ex));
    ASSERT_NE(s, nullptr);
    // "QOR" agrees with the row over its own length, so it goes too.
    EXPECT_EQ(Values(s.get()), (Strings{"2.5.4.5=OTHER"}));
}

TEST_F(NameTest, SortCompletesWithEmptyValues) {
    Name n = MakeName({{"2.5.4.3", UTF8, "C"}, {"2.5.4.3", UTF8, ""}, {"2.5.4.3", UTF8, "A"}});
    Name s(QOR_X509Name_Sort(n.get(), nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Values(s.get()), (Strings{"2.5.4.3=", "2.5.4.3=A", "2.5.4.3=C"}));
    // Equal names hash alike whatever order their values came in.
    Name other = MakeName({{"2.5.4.3", UTF8, "A"}, {"2.5.4.3", UTF8, "C"}, {"2.5.4.3", UTF8, ""}});
    EXPECT_EQ(CanonicalHash(n.get()), CanonicalHash(other.get()));
    // The hash input is the sorted values run together, without OIDs or separators; the empty
    // value adds nothing.
    EXPECT_EQ(CanonicalHash(n.get()), Sha1Hex("AC"));
}

TEST_F(NameTest, EqualNamesGiveTheSameCanonicalHash) {
    Name a = MakeName({{"2.5.4.6", PRINTABLE, "CZ"}, {"2.5.4.3", PRINTABLE, "Jan Novak"}});
    Name b = MakeName({{"2.5.4.3", UTF8, "Jan Novak"}, {"2.5.4.6", UTF8, "CZ"}});
    int la = 0, lb = 0;
    std::string ha = CanonicalHash(a.get(), nullptr, &la);
    EXPECT_EQ(ha, CanonicalHash(b.get(), nullptr, &lb));
    // String types do not matter, as values are hashed in UTF-8. CZ and Jan Novak give 2 + 9 = 11
    // bytes, the length both calls report.
    EXPECT_EQ(ha, Sha1Hex("CZJan Novak"));
    EXPECT_EQ(la, 11);
    EXPECT_EQ(lb, 11);
    char sha1[20];
    EXPECT_EQ(QOR_X509Name_SHA1_SortDNInUTF8(a.get(), sha1, 19, nullptr), -1);
}

TEST_F(NameTest, CanonicalHashHonoursTheExclusionList) {
    // The excluded attribute lies outside the canonical order: the hash must
    // not fail on it.
    Name n = MakeName({{"2.5.4.3", UTF8, "x"},
                       {"0.9.2342.19200300.100.1.1", UTF8, "user"},
                       {"2.5.4.5", PRINTABLE, "QOR - 7"},
                       {"2.5.4.6", PRINTABLE, "CZ"}});
    qor_oidval ex[] = {{const_cast<char*>("0.9.2342.19200300.100.1.1"), nullptr},
                       {const_cast<char*>("2.5.4.5"), const_cast<char*>("QOR - ")},
                       {nullptr, nullptr}};
    int len = 0;
    EXPECT_EQ(CanonicalHash(n.get(), ex, &len), Sha1Hex("CZx"));
    EXPECT_EQ(len, 3);
    EXPECT_EQ(CanonicalHash(n.get()), "<fail>");
}

TEST_F(NameTest, CanonicalHashWithIdentification) {
    Name n = MakeName({{"2.5.4.3", UTF8, "x"}, {"2.5.4.6", PRINTABLE, "CZ"}});
    char sha1[20];
    // The identification is hashed after the sorted values: CZ, x and ID-1 make 2 + 1 + 4 = 7
    // bytes.
    EXPECT_EQ(QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(n.get(), "ID-1", sha1, 20), 7);
    EXPECT_EQ(Hex(std::string(sha1, 20)), Sha1Hex("CZxID-1"));
    EXPECT_EQ(QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(n.get(), nullptr, sha1, 20), -1);
    EXPECT_EQ(QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(nullptr, "x", sha1, 20), -1);
}

}  // namespace
