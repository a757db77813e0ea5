/*
 * Checks a store that keeps certificates, CRLs, OCSP responses, time-stamps and hashes, each with
 * the earliest time it is known to have existed, and a memory store that holds OCSP responses.
 * Adding an equal item updates the existing entry instead of making a second one. Lookups return 1
 * and write the time when the item is found. The helpers decode fixture files, and decoding one
 * file twice gives separate objects with equal content, which shows that matching goes by value
 * and not by address.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Crypt2TestSupport.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace crypt2test;
using QORCrypt2Lib::ValidationDataPOEItem;
using QORCrypt2Lib::ValidationDataStore;
using QORCrypt2Lib::X509Certificate;
using QORCrypt2Lib::X509Crl;

namespace {

std::string Text(const std::string& rel) { return ReadFile(Fixture(rel)); }

// The size is passed on explicitly because DER may contain zero bytes, which would end a C string
// early.
X509Crl Crl(const std::string& rel) {
    const std::string der = Text(rel);
    return X509Crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
}

QOROcsp2Lib::OcspResponse Ocsp(const std::string& rel) {
    const std::string der = Text(rel);
    QOROcsp2Lib::OcspResponse r;
    r.Decode(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned long>(der.size()));
    return r;
}

QORTsp2Lib::TspTimeStamp Token(const std::string& rel) {
    const std::string der = Text(rel);
    QORTsp2Lib::TspTimeStamp t;
    t.Decode(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned int>(der.size()));
    return t;
}

}  // namespace

TEST(ValidationStoreTest, EachItemKeepsItsEarliestKnownTime) {
    ValidationDataStore store;
    const X509Crl crl = Crl("pki/root.crl.der");
    // The time goes from 2000 down to 1000, and 3000 does not raise it. The separately decoded
    // copy with 1500 finds the same entry, so one item with 1000 remains.
    store.AddCrl(&crl, 2000);
    store.AddCrl(&crl, 1000);
    store.AddCrl(&crl, 3000);
    const X509Crl again = Crl("pki/root.crl.der");
    store.AddCrl(&again, 1500);
    EXPECT_EQ(1u, store.GetCrls().GetSize());
    long t = -1;
    ASSERT_EQ(1, store.GetPOECrl(&crl, &t));
    EXPECT_EQ(1000, t);
    // The lookup by raw OpenSSL pointer must find the same entry as the one by wrapper object.
    ASSERT_EQ(1, store.GetPOECrl(crl.GetX509Crl(), &t));
    EXPECT_EQ(1000, t);

    const X509Certificate cert(Text("pki/signer-rsa.pem").c_str());
    // A time of 0 still stores the certificate. The later 1500 then counts as the first known
    // time, although it is the larger number.
    store.AddCertificate(&cert, 0);
    ASSERT_EQ(1, store.GetPOECertificate(&cert, &t));
    EXPECT_EQ(0, t) << "no time known yet";
    store.AddCertificate(&cert, 1500);
    ASSERT_EQ(1, store.GetPOECertificate(cert.GetX509(), &t));
    EXPECT_EQ(1500, t);
}

// A time of 0 is no knowledge: it must not erase a known proof of existence.
TEST(ValidationStoreTest, TimeZeroChangesNothing) {
    ValidationDataStore store;
    const X509Certificate cert(Text("pki/signer-rsa.pem").c_str());
    store.AddCertificate(&cert, 1500);
    store.AddCertificate(&cert, 0);
    long t = -1;
    ASSERT_EQ(1, store.GetPOECertificate(&cert, &t));
    EXPECT_EQ(1500, t);
    ValidationDataPOEItem item;
    // With 1 as second argument the earliest known time is kept and 0 is ignored. With 0 the value
    // is overwritten, even by 0.
    item.SetPOE(700, 1);
    item.SetPOE(0, 1);
    EXPECT_EQ(700, item.GetPOE());
    item.SetPOE(0, 0);
    EXPECT_EQ(0, item.GetPOE()) << "an explicit replacement still replaces";
}

TEST(ValidationStoreTest, LookupsByKindAndBytes) {
    ValidationDataStore store;
    const X509Certificate other(Text("pki/root.pem").c_str());
    long t = 42;
    EXPECT_EQ(0, store.GetPOECertificate(&other, &t));
    EXPECT_EQ(42, t) << "untouched when not found";

    // a and b hold the same bytes in different buffers and share one entry, whose time drops from
    // 10 to 5. The shorter array is a prefix of them and the empty one has no bytes, yet each
    // counts as its own item, giving three.
    qorstd::QORArray<unsigned char> a(reinterpret_cast<const unsigned char*>("abcd"), 4);
    qorstd::QORArray<unsigned char> b(reinterpret_cast<const unsigned char*>("abcd"), 4);
    qorstd::QORArray<unsigned char> shorter(reinterpret_cast<const unsigned char*>("abc"), 3);
    qorstd::QORArray<unsigned char> empty;
    store.AddHash(&a, 10);
    store.AddHash(&b, 5);
    store.AddHash(&shorter, 7);
    store.AddHash(&empty, 9);
    EXPECT_EQ(3u, store.GetHashes().GetSize());
    ASSERT_EQ(1, store.GetPOEHash(&a, &t));
    EXPECT_EQ(5, t);
    qorstd::QORArray<unsigned char> empty2;
    ASSERT_EQ(1, store.GetPOEHash(&empty2, &t)) << "two empty arrays are equal";
    EXPECT_EQ(9, t);

    const QORTsp2Lib::TspTimeStamp token = Token("tsa/token-sha1.der");
    store.AddSignatureTimeStamp(&token, 100);
    // The same token is unknown as an archive time-stamp while it is stored only as a signature
    // time-stamp.
    EXPECT_EQ(0, store.GetPOEArchiveTimeStamp(&token, &t));
    ASSERT_EQ(1, store.GetPOESignatureTimeStamp(&token, &t));
    EXPECT_EQ(100, t);
    store.AddArchiveTimeStamp(&token, 50);
    EXPECT_EQ(1u, store.GetArchiveTimeStamps().GetSize()) << "a separate item of its own kind";
    // Asking for a kind that is no time-stamp gives null, even though the token itself is stored.
    EXPECT_EQ(nullptr, store.FindTimeStamp(&token, ValidationDataPOEItem::POECrl));

    const QOROcsp2Lib::OcspResponse good = Ocsp("revocation/ocsp-good.der");
    const QOROcsp2Lib::OcspResponse multi = Ocsp("revocation/ocsp-multi.der");
    store.AddOcsp(&good, 30);
    store.AddOcsp(&multi, 40);
    const QOROcsp2Lib::OcspResponse goodAgain = Ocsp("revocation/ocsp-good.der");
    // This copy joins the first response and lowers its time from 30 to 20, so two entries remain.
    store.AddOcsp(&goodAgain, 20);
    EXPECT_EQ(2u, store.GetOcsps().GetSize());
    ASSERT_EQ(1, store.GetPOEOcsp(&good, &t));
    EXPECT_EQ(20, t);
}

TEST(ValidationStoreTest, CopiesOwnTheirValues) {
    std::unique_ptr<ValidationDataStore> source(new ValidationDataStore());
    const X509Certificate cert(Text("pki/signer-rsa.pem").c_str());
    const X509Crl crl = Crl("pki/inter.crl.der");
    const QORTsp2Lib::TspTimeStamp token = Token("tsa/token-nocert.der");
    source->AddCertificate(&cert, 10);
    source->AddCrl(&crl, 20);
    source->AddArchiveTimeStamp(&token, 30);
    ValidationDataStore copy(*source);
    ValidationDataStore assigned;
    assigned = *source;
    // The source is destroyed before any lookup, so a copy that merely pointed into it would now
    // read freed memory. Copy construction and assignment are both covered.
    source.reset();
    long t = 0;
    ASSERT_EQ(1, copy.GetPOECertificate(&cert, &t));
    EXPECT_EQ(10, t);
    ASSERT_EQ(1, copy.GetPOECrl(&crl, &t));
    EXPECT_EQ(20, t);
    ASSERT_EQ(1, assigned.GetPOEArchiveTimeStamp(&token, &t));
    EXPECT_EQ(30, t);
    ASSERT_EQ(1u, copy.GetCertificates().GetSize());
    EXPECT_TRUE(copy.GetCertificates()[0].GetCertificate()->Equals(cert));
    EXPECT_EQ(nullptr, copy.GetCertificates()[0].GetCrl()) << "typed reads answer only for their kind";
}

TEST(MemoryStoreTest, OcspResponsesAreKeptAcrossImports) {
    QORCrypt2Lib::X509MemoryStore store;
    const QOROcsp2Lib::OcspResponse good = Ocsp("revocation/ocsp-good.der");
    const QOROcsp2Lib::OcspResponse multi = Ocsp("revocation/ocsp-multi.der");
    store.AddOcspResponse(good);
    store.AddOcspResponse(multi);
    store.AddOcspResponse(good);
    // Duplicates are kept here, and removal takes only the first match: good, multi, good becomes
    // multi, good.
    store.RemoveOcspResponse(good);
    ASSERT_EQ(2u, store.GetOcspResponses().GetSize());
    EXPECT_TRUE(store.GetOcspResponses()[0] == multi) << "later entries move down";
    store.ImportPEM(Text("crypt2/bundle3.pem").c_str());
    EXPECT_EQ(2u, store.GetOcspResponses().GetSize());
    store.RemoveOcspResponseRange(store.GetOcspResponses());
    EXPECT_EQ(0u, store.GetOcspResponses().GetSize());
    // The qualified call below bypasses virtual dispatch, so it reaches the base class version
    // although the object is a memory store.
    const QORCrypt2Lib::X509Store& base = store;
    EXPECT_EQ(0u, base.X509Store::GetOcspResponses().GetSize());
}
