// A time-stamp attribute whose value is no token: the constructors fail with
// the decoder's exception and release what they made once (found by fuzzing
// documents whose signatures carry such an attribute).
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qortsp2/TspException.h"

using QORCrypt2Lib::TimeStampAttribute;

namespace {

// The failure of f: 1 a certificate-library exception, 2 a time-stamp one.
template <class F>
int FailureKind(F&& f) {
    try {
        f();
    } catch (const QORCrypt2Lib::CryptException&) {
        return 1;
    } catch (const QORTsp2Lib::TspException&) {
        return 2;
    }
    return 0;
}

TEST(TimeStampAttributeDecodeTest, ValueThatIsNoTokenFailsCleanly) {
    struct Case {
        const char* name;
        const char* oid;
        std::string value;  // DER of the attribute's one value
    } cases[] = {
        {"an INTEGER", "1.2.840.113549.1.9.16.2.14", std::string("\x02\x01\x05", 3)},
        {"an empty SEQUENCE", "1.2.840.113549.1.9.16.2.14", std::string("\x30\x00", 2)},
        {"a SEQUENCE of junk", "0.4.0.1733.2.4", std::string("\x30\x03\x04\x01\xff", 5)},
        {"another attribute type", "1.2.840.113549.1.9.3", std::string("\x30\x00", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASN1_TYPE* value = nullptr;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(c.value.data());
        value = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(c.value.size()));
        ASSERT_NE(value, nullptr);
        ASN1_OBJECT* oid = OBJ_txt2obj(c.oid, 1);
        X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_new();
        X509_ATTRIBUTE_set1_object(attribute, oid);
        X509_ATTRIBUTE_set1_data(attribute, ASN1_TYPE_get(value),
                                 value->type == V_ASN1_SEQUENCE ? static_cast<void*>(value->value.sequence)
                                                                : static_cast<void*>(value->value.integer),
                                 -1);
        EXPECT_NE(FailureKind([&] { TimeStampAttribute attr(attribute); }), 0);
        unsigned char* der = nullptr;
        const int n = i2d_X509_ATTRIBUTE(attribute, &der);
        ASSERT_GT(n, 0);
        const qorstd::QORArray<unsigned char> bytes(der, static_cast<size_t>(n));
        EXPECT_NE(FailureKind([&] { TimeStampAttribute attr(bytes); }), 0);
        OPENSSL_free(der);
        X509_ATTRIBUTE_free(attribute);
        ASN1_OBJECT_free(oid);
        ASN1_TYPE_free(value);
    }
}

}  // namespace
