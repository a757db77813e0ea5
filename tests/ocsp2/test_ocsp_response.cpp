// OCSP responses from the openssl responder: decoded fields against what
// `openssl ocsp -resp_text` prints, verification against trust lists, the
// validity window and the CertID/signer check for the certificate library.
#include <gtest/gtest.h>

#include <openssl/ocsp.h>

#include <cstring>
#include <functional>

#include "qorocsp2/OcspResponse.h"
#include "revocation_test_util.h"

using namespace QOROcsp2Lib;
using namespace qortest;

// Fixes the exception type so that the tests can write CodeOf(action). The template can't deduce
// its type from the argument, so a call without one can only mean this function. An exception that
// is not an OcspException passes through and fails the test.
static int CodeOf(const std::function<void()>& action) { return qortest::CodeOf<OcspException>(action); }

namespace {

std::string Bytes(const std::string& name) { return ReadFile(Rev(name)); }

// For responses that have to decode: an exception from Decode goes on to the test and fails it.
// Tests that expect a refusal call Decode themselves inside CodeOf.
OcspResponse Decoded(const std::string& der) {
    OcspResponse r;
    r.Decode(reinterpret_cast<const unsigned char*>(der.data()), der.size());
    return r;
}

OcspCertificate CertOf(const std::string& name) {
    const std::string pem = ReadFile(Rev(name));
    return OcspCertificate(pem.c_str());
}

// Writes the time in UTC in the GeneralizedTime form, so 0 becomes "19700101000000Z". MakeResponse
// puts this text into the response as it is.
std::string TimeText(time_t t) {
    char buf[32];
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(buf, sizeof(buf), "%Y%m%d%H%M%SZ", &tm);
    return buf;
}

enum class Shape { Normal, NoSingleResponse, KeyHash19 };

// A response about good.pem signed by the responder, with the times given
// as GeneralizedTime texts (written as they are, valid or not) and signed
// after they were set. The other shapes: no single response at all, or a
// responder id by a key hash one byte short (set after signing).
std::string MakeResponse(const std::string& thisUpdate, const std::string& nextUpdate, Shape shape = Shape::Normal) {
    Cert ca = LoadCert("revocation/ca.pem");
    Cert responder = LoadCert("revocation/responder.pem");
    Cert good = LoadCert("revocation/good.pem");
    Key key = LoadKey("revocation/responder.key");
    OCSP_BASICRESP* bs = OCSP_BASICRESP_new();
    // The CertID holds SHA-1 hashes of the issuer's name and key, with the serial number of
    // good.pem. That is why both certificates are needed to build it.
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), good.get(), ca.get());
    ASN1_GENERALIZEDTIME* now = ASN1_GENERALIZEDTIME_set(nullptr, time(nullptr));
    if (shape != Shape::NoSingleResponse) {
        // The status call takes time objects, not free text, so the entry is first made with the
        // current time and its texts are replaced below. An empty nextUpdate passes null, which
        // leaves the field out altogether.
        OCSP_SINGLERESP* single =
            OCSP_basic_add1_status(bs, id, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now, nextUpdate.empty() ? nullptr : now);
        EXPECT_NE(single, nullptr);
        ASN1_GENERALIZEDTIME *tu = nullptr, *nu = nullptr;
        // These pointers lead into the entry itself, so writing through them changes the response,
        // and they are not freed here. nu stays null when there is no nextUpdate.
        OCSP_single_get0_status(single, nullptr, nullptr, &tu, &nu);
        // ASN1_STRING_set stores the bytes without checking them as a date, which is how the dates
        // that do not exist get in.
        ASN1_STRING_set(tu, thisUpdate.data(), static_cast<int>(thisUpdate.size()));
        if (nu != nullptr) ASN1_STRING_set(nu, nextUpdate.data(), static_cast<int>(nextUpdate.size()));
    }
    const unsigned long flags = shape == Shape::KeyHash19 ? OCSP_RESPID_KEY : 0;
    // Signing comes after the times are in place, so the signature covers them and a refusal in
    // the window tests comes from the dates. The call also embeds the responder's certificate and
    // sets the responder id, by name or, with OCSP_RESPID_KEY, by key hash.
    EXPECT_EQ(OCSP_basic_sign(bs, responder.get(), key.get(), EVP_sha256(), nullptr, flags), 1);
    // OCSP_basic_sign writes the responder id itself, so shortening the hash any earlier would be
    // undone. A SHA-1 hash has 20 bytes; 19 are kept.
    if (shape == Shape::KeyHash19) {
        const ASN1_OCTET_STRING* keyHash = nullptr;
        const X509_NAME* name = nullptr;
        OCSP_resp_get0_id(bs, &keyHash, &name);
        ASN1_STRING_set(const_cast<ASN1_OCTET_STRING*>(keyHash), ASN1_STRING_get0_data(keyHash), 19);
    }
    // The basic response is encoded into the new object, not handed over to it, so both are freed
    // below.
    OCSP_RESPONSE* resp = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs);
    unsigned char* der = nullptr;
    const int n = i2d_OCSP_RESPONSE(resp, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    OCSP_RESPONSE_free(resp);
    OCSP_BASICRESP_free(bs);
    OCSP_CERTID_free(id);
    ASN1_GENERALIZEDTIME_free(now);
    return out;
}

// The response with the last byte of its signature value flipped.
std::string FlipSignature(std::string der) {
    // d2i moves this pointer forward as it reads, so it gets a variable of its own. The parsed
    // objects serve only to learn the signature bytes, which are then looked up in the original
    // text.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    OCSP_BASICRESP* bs = OCSP_response_get1_basic(resp);
    const ASN1_OCTET_STRING* sig = OCSP_resp_get0_signature(bs);
    const std::string value(reinterpret_cast<const char*>(ASN1_STRING_get0_data(sig)),
                            static_cast<size_t>(ASN1_STRING_length(sig)));
    const size_t at = der.find(value);
    EXPECT_NE(at, std::string::npos);
    // One bit changes and no length does, so the response still decodes and the damage shows only
    // when the signature is checked. The trust list test expects kInvalidSignature for it, not a
    // decoding error.
    der[at + value.size() - 1] ^= 0x01;
    OCSP_BASICRESP_free(bs);
    OCSP_RESPONSE_free(resp);
    return der;
}

}  // namespace

// Every successful fixture decodes to the fields openssl prints for it.
TEST(OcspResponseTest, FieldsAgreeWithOpensslText) {
    // The stale fixture belongs here too: decoding does not look at the clock, and an expired
    // response is refused only when it is verified.
    const char* names[] = {"ocsp-good",    "ocsp-good-keyid", "ocsp-revoked", "ocsp-revoked-noreason",
                           "ocsp-unknown", "ocsp-multi",      "ocsp-no-next", "ocsp-no-certs",
                           "ocsp-by-ca",   "ocsp-stale"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string text = ReadFile(Rev(std::string(name) + ".txt"));
        const OcspResponse r = Decoded(Bytes(std::string(name) + ".der"));
        EXPECT_EQ(r.GetStatus(), 0);
        EXPECT_EQ(std::string(r.GetStatusString().c_str()), "successful");
        EXPECT_EQ(r.GetVersion(), 0);
        EXPECT_EQ(r.GetProducedAt(), TextTime(TextValues(text, "Produced At").at(0)));
        EXPECT_EQ(std::string(r.GetSignatureAlgorithmName().c_str()), TextValues(text, "Signature Algorithm").at(0));

        const std::string responder = TextValues(text, "Responder Id").at(0);
        // A responder id is either a name or a key hash, so an empty key hash means the name has
        // to be there. The other branch checks in turn that the name is empty.
        if (r.GetResponderId().GetKeyHash().IsEmpty()) {
            EXPECT_EQ(Narrow(r.GetResponderId().GetName().c_str()), CompactName(responder));
        } else {
            const OcspArray<unsigned char>& kh = r.GetResponderId().GetKeyHash();
            // The key hash comes with its DER header: tag 0x04 for an OCTET STRING, length 0x14
            // for 20, then the 20 bytes, 22 in all. The comparison skips the first two bytes, as
            // openssl prints only the hash.
            ASSERT_EQ(kh.GetSize(), 22u);
            EXPECT_EQ(kh[0], 0x04);
            EXPECT_EQ(kh[1], 0x14);
            EXPECT_EQ(Upper(Hex(std::string(reinterpret_cast<const char*>(kh.GetData()) + 2, 20))), Upper(responder));
            EXPECT_TRUE(r.GetResponderId().GetName().empty());
        }

        const std::vector<std::string> status = TextValues(text, "Cert Status");
        const std::vector<std::string> serial = TextValues(text, "Serial Number");
        const std::vector<std::string> nameHash = TextValues(text, "Issuer Name Hash");
        const std::vector<std::string> keyHash = TextValues(text, "Issuer Key Hash");
        const std::vector<std::string> thisUpd = TextValues(text, "This Update");
        const std::vector<std::string> nextUpd = TextValues(text, "Next Update");
        const std::vector<std::string> revTime = TextValues(text, "Revocation Time");
        const std::vector<std::string> reason = TextValues(text, "Revocation Reason");
        const OcspVector<OcspSingleResponse>& singles = r.GetSingleResponses();
        // The loop uses one index for the decoded responses and for the lists read from the text,
        // so unequal counts have to end the test here.
        ASSERT_EQ(singles.GetSize(), status.size());
        // openssl prints a revocation time only for a revoked certificate, so that list is shorter
        // than the others and needs a counter of its own. If the second of two responses is the
        // first revoked one, i is 1 but its time is at 0.
        size_t revokedSeen = 0;
        for (size_t i = 0; i < singles.GetSize(); ++i) {
            const OcspSingleResponse& s = singles.GetAt(i);
            // The numbers follow the OCSP status choices: good is 0, revoked 1 and unknown 2.
            const int expected = status[i] == "good" ? 0 : status[i] == "revoked" ? 1 : 2;
            EXPECT_EQ(s.GetCertStatus(), expected);
            // openssl may print a serial with an odd digit count; BN_bn2hex pads to whole bytes.
            std::string ours = s.GetCertificateSerialNumberHex().c_str();
            std::string theirs = Upper(serial[i]);
            if (theirs.size() % 2) theirs = "0" + theirs;
            EXPECT_EQ(ours, theirs);
            EXPECT_EQ(Upper(s.GetIssuerNameHashHex().c_str()), nameHash[i]);
            EXPECT_EQ(Upper(s.GetIssuerKeyHashHex().c_str()), keyHash[i]);
            EXPECT_EQ(s.GetThisUpdate(), TextTime(thisUpd[i]));
            // A missing nextUpdate reads as 0. The text has no such line for this fixture, so
            // there is nothing to look up in the list.
            if (std::string(name) == "ocsp-no-next")
                EXPECT_EQ(s.GetNextUpdate(), 0);
            else
                EXPECT_EQ(s.GetNextUpdate(), TextTime(nextUpd.at(i)));
            if (expected == 1) {
                EXPECT_EQ(s.GetRevocationTime(), TextTime(revTime.at(revokedSeen)));
                ++revokedSeen;
            } else {
                // Without a revocation the time is 0 and the reason -1.
                EXPECT_EQ(s.GetRevocationTime(), 0);
                EXPECT_EQ(s.GetRevocationReason(), -1);
            }
        }
        if (std::string(name) == "ocsp-revoked") {
            EXPECT_EQ(singles.GetAt(0).GetRevocationReason(), 1);
            EXPECT_NE(reason.at(0).find("(0x1)"), std::string::npos);
        }
        // Reason -1 alone does not say that a certificate is not revoked: here it is revoked and
        // the responder gave no reason. The status and the nonzero time tell the two cases apart.
        if (std::string(name) == "ocsp-revoked-noreason") {
            EXPECT_EQ(singles.GetAt(0).GetRevocationReason(), -1);
            EXPECT_NE(singles.GetAt(0).GetRevocationTime(), 0);
        }
    }
}

TEST(OcspResponseTest, ResponderCertificateFoundByNameAndByKeyId) {
    const OcspCertificate responder = CertOf("responder.pem");
    // One response names its responder by subject name and the other by key hash. Both have to
    // lead to the same embedded certificate.
    for (const char* name : {"ocsp-good.der", "ocsp-good-keyid.der"}) {
        SCOPED_TRACE(name);
        const OcspResponse r = Decoded(Bytes(name));
        ASSERT_NE(r.GetResponderCertificate(), nullptr);
        EXPECT_TRUE(*r.GetResponderCertificate() == responder);
    }
    // With no certificate embedded the result is a null pointer, not an exception, so callers have
    // to test it before use.
    EXPECT_EQ(Decoded(Bytes("ocsp-no-certs.der")).GetResponderCertificate(), nullptr);
}

TEST(OcspResponseTest, VerifyAgainstTrustLists) {
    const std::string good = Bytes("ocsp-good.der");
    // trust names the certificate files for the list, nullList passes a null pointer in its place,
    // and code 0 means that Verify returns. A null list and an empty one are refused alike, so a
    // lack of trust anchors is never taken as consent. A revoked status still gives 0: Verify
    // judges the response, and the caller has to read the certificate's status separately.
    // Fixtures that expect 0 and have a nextUpdate must not have expired when the test runs.
    struct Case {
        const char* label;
        std::string der;
        std::vector<const char*> trust;
        bool nullList;
        int code;
    } cases[] = {
        {"issuing CA", good, {"ca.pem"}, false, 0},
        {"CA listed twice", good, {"ca.pem", "ca.pem"}, false, 0},
        {"responder by key id", Bytes("ocsp-good-keyid.der"), {"ca.pem"}, false, 0},
        {"signed by the CA itself", Bytes("ocsp-by-ca.der"), {"ca.pem"}, false, 0},
        {"signed by the CA itself, no certificates", Bytes("ocsp-by-ca-nocerts.der"), {"ca.pem"}, false, 0},
        {"without nextUpdate", Bytes("ocsp-no-next.der"), {"ca.pem"}, false, 0},
        {"revoked status still verifies", Bytes("ocsp-revoked.der"), {"ca.pem"}, false, 0},
        {"unrelated CA", good, {"other-ca.pem"}, false, kResponseVerificationError},
        {"empty trust list", good, {}, false, kResponseVerificationError},
        {"no trust list", good, {}, true, kResponseVerificationError},
        {"flipped signature byte", FlipSignature(good), {"ca.pem"}, false, kInvalidSignature},
        {"stale", Bytes("ocsp-stale.der"), {"ca.pem"}, false, kResponseNotTimeValid},
        {"responder not embedded", Bytes("ocsp-no-certs.der"), {"ca.pem"}, false, kResponseVerificationError},
        {"responder of another CA",
         Bytes("ocsp-other-responder.der"),
         {"ca.pem", "other-ca.pem"},
         false,
         kResponseVerificationError},
        {"try later", Bytes("ocsp-trylater.der"), {"ca.pem"}, false, kInvalidResponseStatus},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A response signed by the CA itself verifies even with no certificates embedded, since
        // the trust list supplies the signer. A delegated responder has to be embedded: the list
        // holds just its CA, so the response without certificates is refused. Listing both CAs
        // does not help a responder that belongs to the other one.
        OcspResponse r = Decoded(c.der);
        OcspVector<OcspCertificate> trust;
        for (const char* n : c.trust) trust.Add(CertOf(n));
        EXPECT_EQ(CodeOf([&] { r.Verify(c.nullList ? nullptr : &trust); }), c.code);
        // Verification leaves no mark: a second run gives the same answer.
        EXPECT_EQ(CodeOf([&] { r.Verify(c.nullList ? nullptr : &trust); }), c.code);
    }
}

TEST(OcspResponseTest, FindAuthorisedSingleResponse) {
    // Two kinds of refusal are kept apart. kOutOfBounds means that the response says nothing about
    // this certificate and issuer, as when revoked.pem is looked up in the response for good.pem.
    // kResponseVerificationError means that the responder is not accepted for this issuer. Where a
    // code is expected, the status column is not read.
    struct Case {
        const char* response;
        const char* cert;
        const char* issuer;
        int code;
        int status;
    } cases[] = {
        {"ocsp-good.der", "good.pem", "ca.pem", 0, 0},
        {"ocsp-good-keyid.der", "good.pem", "ca.pem", 0, 0},
        {"ocsp-multi.der", "revoked.pem", "ca.pem", 0, 1},
        {"ocsp-multi.der", "good.pem", "ca.pem", 0, 0},
        {"ocsp-by-ca.der", "good.pem", "ca.pem", 0, 0},
        {"ocsp-by-ca-nocerts.der", "good.pem", "ca.pem", 0, 0},
        {"ocsp-good.der", "revoked.pem", "ca.pem", kOutOfBounds, 0},
        {"ocsp-good.der", "good.pem", "other-ca.pem", kOutOfBounds, 0},
        {"ocsp-other-responder.der", "good.pem", "ca.pem", kResponseVerificationError, 0},
        {"ocsp-no-certs.der", "good.pem", "ca.pem", kResponseVerificationError, 0},
        {"ocsp-trylater.der", "good.pem", "ca.pem", kInvalidResponseStatus, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.response) + " " + c.cert + " " + c.issuer);
        const OcspResponse r = Decoded(Bytes(c.response));
        const OcspCertificate cert = CertOf(c.cert), issuer = CertOf(c.issuer);
        // Starts at -1, which no row expects, so the status can match only if the lookup returned
        // and its result was stored.
        int status = -1;
        // The certificate and its issuer together select the entry. From the one ocsp-multi
        // response, revoked.pem gets status 1 and good.pem status 0. There is no trust list here:
        // the issuer passed in takes that part, also when it signed the response itself and no
        // certificate is embedded.
        EXPECT_EQ(CodeOf([&] { status = r.FindAuthorisedSingleResponse(cert, issuer).GetCertStatus(); }), c.code);
        if (c.code == 0) {
            EXPECT_EQ(status, c.status);
        }
    }
}

// The window with the tolerance of Verify (300 s), on responses signed here.
// Each is checked some time after `now`: a thisUpdate within the tolerance
// passes however late that is, and one ahead of it is an hour ahead, more
// than the test's time limit, so that no delay brings it within.
TEST(OcspResponseTest, ValidityWindow) {
    const time_t now = time(nullptr);
    // With a tolerance of 300 s, 299 s ahead passes and 3600 s ahead does not, and a nextUpdate
    // 400 s old is past it. In the row with nextUpdate before thisUpdate, 20 s and 10 s ago, both
    // times lie within the tolerance, so only comparing them with each other can refuse it. The
    // unreadable thisUpdate needs a check of its own: -1 as a plain number is one second before
    // 1970, long past, and with no nextUpdate nothing else would stop it.
    struct Case {
        const char* label;
        std::string thisUpdate, nextUpdate;
        int code;
    } cases[] = {
        {"thisUpdate 299 s ahead", TimeText(now + 299), TimeText(now + 3600), 0},
        {"thisUpdate an hour ahead", TimeText(now + 3600), TimeText(now + 7200), kResponseNotTimeValid},
        {"nextUpdate 400 s ago", TimeText(now - 3600), TimeText(now - 400), kResponseNotTimeValid},
        {"no nextUpdate never expires", TimeText(now - 86400 * 365), "", 0},
        {"nextUpdate before thisUpdate", TimeText(now - 10), TimeText(now - 20), kResponseNotTimeValid},
        // A date that does not exist: the time reads as -1 and must not pass.
        {"unreadable thisUpdate", "20261399001422Z", "", kResponseNotTimeValid},
        {"unreadable nextUpdate", TimeText(now - 10), "20261232001422Z", kResponseNotTimeValid},
    };
    const OcspCertificate ca = CertOf("ca.pem");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OcspResponse r = Decoded(MakeResponse(c.thisUpdate, c.nextUpdate));
        // GetAt(0) below needs this entry, so the test ends here if the response came out without
        // one.
        ASSERT_EQ(r.GetSingleResponses().GetSize(), 1u);
        // The same times are judged twice, directly with 300 s and then through Verify with its
        // own tolerance. Equal codes show that Verify applies the window check and passes its
        // error on unchanged.
        EXPECT_EQ(CodeOf([&] { r.GetSingleResponses().GetAt(0).CheckValidity(300); }), c.code);
        OcspVector<OcspCertificate> trust;
        trust.Add(ca);
        EXPECT_EQ(CodeOf([&] { r.Verify(&trust); }), c.code);
    }
}

TEST(OcspResponseTest, OddShapes) {
    const std::string now = TimeText(time(nullptr));
    OcspResponse r;
    const std::string short19 = MakeResponse(now, "", Shape::KeyHash19);
    // Decode itself refuses the short key hash, so no object with a malformed responder id gets as
    // far as Verify.
    EXPECT_EQ(CodeOf([&] { r.Decode(reinterpret_cast<const unsigned char*>(short19.data()), short19.size()); }),
              kResponseUnparsable);

    // A signed response without a single entry is valid in form and decodes. Verify has to refuse
    // it, because otherwise a response that says nothing about any certificate would count as
    // verified.
    OcspResponse empty = Decoded(MakeResponse(now, "", Shape::NoSingleResponse));
    EXPECT_TRUE(empty.GetSingleResponses().IsEmpty());
    OcspVector<OcspCertificate> trust;
    trust.Add(CertOf("ca.pem"));
    EXPECT_EQ(CodeOf([&] { empty.Verify(&trust); }), kNoResponsePresent);
}

TEST(OcspResponseTest, TryLaterDecodesWithStatusOnly) {
    OcspResponse r = Decoded(Bytes("ocsp-trylater.der"));
    // Status 3 is tryLater, an answer that carries no basic response. The list is then empty and
    // the certificate pointer null, but asking for the basic response throws, so check the status
    // first.
    EXPECT_EQ(r.GetStatus(), 3);
    EXPECT_EQ(std::string(r.GetStatusString().c_str()), "trylater");
    EXPECT_TRUE(r.GetSingleResponses().IsEmpty());
    EXPECT_EQ(r.GetResponderCertificate(), nullptr);
    EXPECT_EQ(CodeOf([&] { r.GetBasicResponse(); }), kAsn1DecodingError);
}

TEST(OcspResponseTest, DecodeFailures) {
    // The same object goes through every failed call, so a refused decode has to leave it fit for
    // the next one.
    OcspResponse r;
    // The SEQUENCE announces three content bytes and only two follow.
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01};
    const std::string good = Bytes("ocsp-good.der");
    // A null pointer, a size of 0 and unreadable bytes each have a code of their own. The null
    // pointer is reported although the size given is 10.
    EXPECT_EQ(CodeOf([&] { r.Decode(nullptr, 10); }), kNoResponsePresent);
    EXPECT_EQ(CodeOf([&] { r.Decode(junk, 0); }), kResponseSizeMismatch);
    EXPECT_EQ(CodeOf([&] { r.Decode(junk, sizeof(junk)); }), kInvalidResponse);
    // Cut short anywhere inside, the response is refused without a crash.
    for (size_t n = 1; n < good.size(); n += 7)
        EXPECT_NE(CodeOf([&] { r.Decode(reinterpret_cast<const unsigned char*>(good.data()), n); }), 0) << n;
}

TEST(OcspResponseTest, BytesCopiesAndEquality) {
    const std::string good = Bytes("ocsp-good.der");
    const OcspResponse a = Decoded(good);
    const OcspResponse b = Decoded(good);
    EXPECT_TRUE(a == b);
    const OcspResponse copy(a);
    EXPECT_TRUE(copy == a);
    ASSERT_NE(copy.GetResponderCertificate(), nullptr);
    // The copy has its own certificate object. A pointer taken from one response belongs to that
    // response and not to its copies.
    EXPECT_NE(copy.GetResponderCertificate(), a.GetResponderCertificate());
    // Two responses that were never decoded are equal.
    EXPECT_TRUE(OcspResponse() == OcspResponse());

    // Trailing bytes are kept, returned and compared.
    const OcspResponse trailing = Decoded(good + "XYZ");
    EXPECT_EQ(trailing.Encode().GetSize(), good.size() + 3);
    // The decoded fields are the same as without the extra bytes, so the difference shows that
    // equality goes by the stored bytes and not by the fields.
    EXPECT_TRUE(trailing != a);
    EXPECT_EQ(trailing.GetSingleResponses().GetSize(), 1u);

    // The basic response re-encodes to the bytes openssl wrote inside.
    const OcspArray<unsigned char> basic = a.GetBasicResponse();
    // Searching for the re-encoded bytes in the original shows that encoding the basic response
    // again changes nothing in it.
    EXPECT_NE(good.find(std::string(reinterpret_cast<const char*>(basic.GetData()), basic.GetSize())),
              std::string::npos);

    const std::string hex = a.GetSHA1HashHex().c_str();
    // A SHA-1 hash is 20 bytes, so 40 digits, and they have to be lower case.
    EXPECT_EQ(hex.size(), 40u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

    // A second decode leaves nothing of the first.
    OcspResponse r = Decoded(Bytes("ocsp-multi.der"));
    // The first response has two entries and the second has one, so a Decode that added to the old
    // list would end with three.
    EXPECT_EQ(r.GetSingleResponses().GetSize(), 2u);
    r.Decode(reinterpret_cast<const unsigned char*>(good.data()), good.size());
    EXPECT_EQ(r.GetSingleResponses().GetSize(), 1u);
    // The reused object must equal one that was decoded fresh, so the bytes kept from the first
    // response have been replaced too.
    EXPECT_TRUE(r == a);
    OcspResponse assigned;
    assigned = r;
    EXPECT_TRUE(assigned == a);
    // A self-assignment through an alias, as generic code makes one.
    const auto& assignedAlias = assigned;
    // Source and target are one object here, so an assignment that released its own data before
    // copying would have nothing left to copy.
    assigned = assignedAlias;
    EXPECT_TRUE(assigned == a);
}
