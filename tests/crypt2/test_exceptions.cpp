/*
 * Pins down how errors are numbered, described, stored and thrown again. The first tests compare
 * the exception class with literal tables of codes and texts, and check how certificate
 * verification results turn into library codes. The rest follow an exception through the store:
 * Guard runs a callable and records what it throws, GetException shows the record under a common
 * base type, and ReThrow raises it again with a type the caller can catch. What leaves depends on
 * what went in: library errors and those of the OCSP and time-stamp libraries keep their type,
 * while standard exceptions come out as a plain std::exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "qorcrypt2/CryptException.h"

using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::MapVerifyError;
using QORCrypt2Lib::QORExceptionStore;
using QORCrypt2Lib::QORExceptionWrapper;

// Hosts store the status codes built from these numbers, and users see
// these texts: neither may change. This is the one place where the numbers
// are written out.
TEST(CryptExceptionTest, PublishedNumbersAndTextsStayFixed) {
    // The name column takes its value from the header and the number column is a literal, so
    // inserting or reordering an enumerator shows up as a mismatch. If a new entry pushed Revoked
    // from 149 to 150, its row would fail. The numbers are not contiguous: they jump from 176 to
    // 180, then to 500 and 600.
    struct Row {
        int name;
        int number;
        const wchar_t* text;
    } const rows[] = {
        {CryptException::Internal, 101, L"An internal error."},
        {CryptException::InvalidParameter, 102, L"Invalid parameter value."},
        {CryptException::OutOfBounds, 103, L"Out of bounds."},
        {CryptException::OutOfMemory, 104, L"Out of memory."},
        {CryptException::SignerCertificateNotSet, 105, L"Signer's certificate is not set."},
        {CryptException::CannotUsePrivateKey, 106, L"Cannot use the signer's certificate private key."},
        {CryptException::UnableToReadPrivateKey, 107, L"Unable to read private key."},
        {CryptException::EncodingError, 108, L"ASN.1 encoding error."},
        {CryptException::DecodingError, 109, L"ASN.1 decoding error."},
        {CryptException::Base64Encoding, 110, L"Base64 encoding error."},
        {CryptException::Base64Decoding, 111, L"Base64 decoding error."},
        {CryptException::Pkcs12Decoding, 112, L"PKCS12 decoding error."},
        {CryptException::AlgorithmNotSupported, 113, L"Algorithm not supported."},
        {CryptException::InvalidMessage, 114, L"Invalid message format."},
        {CryptException::NoMessage, 115, L"No message is present."},
        {CryptException::HashError, 116, L"Hash generation error."},
        {CryptException::ChainError, 117, L"Certificate chain verification error."},
        {CryptException::NotTimeValid, 118,
         L"Certificate or one of the certificates in the certificate chain is not time valid."},
        {CryptException::BadCertSignature, 119,
         L"Certificate or one of the certificates in the certificate chain does not have a valid signature."},
        {CryptException::AddSignerError, 120, L"Add signer error."},
        {CryptException::NoContent, 121, L"No content is present."},
        {CryptException::InvalidSignature, 122, L"Invalid signature."},
        {CryptException::SigningTimeNotFound, 123, L"The signature attribute signing time not found."},
        {CryptException::SigningTimeMultiple, 124, L"The signature attribute signing time occurs more than once."},
        {CryptException::SigningError, 125, L"Signing error."},
        {CryptException::SmartCardReaderNotFound, 126, L"Cannot find a smart card reader."},
        {CryptException::SmartCardNotInserted, 127, L"The smart card is not inserted."},
        {CryptException::UserAborted, 128, L"User action aborted."},
        {CryptException::PinLocked, 129,
         L"The card cannot be accessed because the maximum number of PIN entry attempts has been reached."},
        {CryptException::WrongPin, 130, L"The card cannot be accessed because the wrong PIN was presented."},
        {CryptException::PasswordInvalidChars, 131, L"Password contains invalid characters"},
        {CryptException::IncorrectPassword, 132, L"Incorrect password."},
        {CryptException::Pkcs12Parsing, 133, L"PKCS12 parsing error."},
        {CryptException::SigningCertificateNotFound, 134, L"The signature attribute signing certificate not found."},
        {CryptException::SigningCertificateMultiple, 135,
         L"The signature attribute signing certificate occurs more than once."},
        {CryptException::BadHash, 136, L"The hash value is not correct."},
        {CryptException::AddAttributeError, 137, L"Add signature attribute error."},
        {CryptException::NoSigner, 138, L"No signer was present."},
        {CryptException::SignerCertificateNotFound, 139, L"Signer's certificate not found."},
        {CryptException::SignatureVerificationError, 140, L"Signature verification error."},
        {CryptException::ContentTypeNotFound, 141, L"The signature attribute content type not found."},
        {CryptException::ContentTypeMultiple, 142, L"The signature attribute content type occurs more than once."},
        {CryptException::ContentTypeMismatch, 143,
         L"Corresponding signature attribute does not match the content type."},
        {CryptException::SigningCertificateMismatch, 144,
         L"Corresponding signature attribute does not match the signing certificate."},
        {CryptException::NotValidForUsage, 145,
         L"Certificate or certificate chain is not valid for its proposed usage."},
        {CryptException::ChainIncomplete, 146, L"The certificate chain is not complete."},
        {CryptException::RevocationUnknown, 147,
         L"The revocation status of the certificate or one of the certificates in the certificate chain is unknown."},
        {CryptException::UntrustedRoot, 148, L"Certificate or certificate chain is based on an untrusted root."},
        {CryptException::Revoked, 149,
         L"Trust for this certificate or one of the certificates in the certificate chain has been revoked."},
        {CryptException::CertificateRejected, 150,
         L"Certificate or one of the certificates in the certificate chain was rejected."},
        {CryptException::CautionPeriodApplied, 151,
         L"Applying a cautionary period for obtaining the revocation status of a certificate."},
        {CryptException::InvalidState, 152, L"Method call is invalid for the object's current state."},
        {CryptException::NoSignaturePolicy, 153, L"There is no sign policy."},
        {CryptException::SignaturePolicyIdNotFound, 154, L"The signature attribute sign policy identifier not found."},
        {CryptException::SignaturePolicyIdMultiple, 155,
         L"The signature attribute sign policy identifier occurs more than once."},
        {CryptException::AtsHashIndexNotFound, 156, L"The signature unsigned attribute ats-hash-index-v3 not found."},
        {CryptException::AtsHashIndexMultiple, 157,
         L"The signature unsigned attribute ats-hash-index-v3 occurs more than once."},
        {CryptException::TimeStampAfterVerifyTime, 158, L"The timestamp time is higher than verify time."},
        {CryptException::AtsHashIndexCertificatesMismatch, 159,
         L"ATSHashIndex value of certificate field does not match."},
        {CryptException::AtsHashIndexCrlsMismatch, 160, L"ATSHashIndex value of crl field does not match."},
        {CryptException::AtsHashIndexUnsignedAttrsMismatch, 161,
         L"ATSHashIndex value of unsigned attr field does not match."},
        {CryptException::AtsHashIndexAlgorithmMismatch, 162,
         L"ATSHashIndex hash algorithm is from hash algorithm in archive time stamp."},
        {CryptException::NoValidationProcess, 163, L"No validation process found."},
        {CryptException::PoeAfterIssuerRevocation, 164,
         L"Certificate POE is higher than certificate's issuer revocatiom time."},
        {CryptException::MimeTypeNotFound, 165, L"The signature attribute mime type not found."},
        {CryptException::MimeTypeMultiple, 166, L"The signature attribute mime type occurs more than once."},
        {CryptException::PoeNotFound, 167, L"Certificate POE not found."},
        {CryptException::SignaturePolicyNotTimeValid, 168, L"Signature policy is not time valid."},
        {CryptException::SignatureTypeInvalid, 169, L"Signature type invalid."},
        {CryptException::AttributeInfoMismatch, 170, L"Signature's attribute info mismatch."},
        {CryptException::ChainInfoMismatch, 171, L"Signature's certificate chain info mismatch."},
        {CryptException::AlgorithmMismatch, 172, L"Signature or certificate algorithm mismatch."},
        {CryptException::SignaturePolicyRuleNotSupported, 173, L"Signature policy rule is not supported yet."},
        {CryptException::SignaturePolicyRevocationModeNotSupported, 174,
         L"Signature policy revocation mode is no supported."},
        {CryptException::SignaturePolicyFormatMismatch, 175, L"Signature policy format mistmatch."},
        {CryptException::SignaturePolicyMismatch, 176,
         L"OID of signature policy in CMS is not equal to used verifier signature policy."},
        {CryptException::NotImplemented, 180, L"Not yet implemented."},
        {CryptException::CrlServiceError, 500, L"Error while communicating with the CRL service."},
        {CryptException::CrlServiceUnavailable, 501, L"CRL service unavailable."},
        {CryptException::CrlServiceInvalidResponse, 502, L"Invalid CRL service response."},
        {CryptException::CrlServiceTimeout, 503, L"CRL service communication timeout expired."},
        {CryptException::CrlNotTimeValid, 504, L"CRL or one of the CRLs in the certificate chain is not time valid."},
        {CryptException::BadCrlSignature, 505,
         L"CRL or one of the CRLs in the certificate chain does not have a valid signature."},
        {CryptException::PolicyDownloadTimeout, 600, L"Connection to get signature policy exceeded time out."},
        {CryptException::PolicyDownloadAborted, 601, L"User aborted signature policy download."},
        {CryptException::PolicyDownloadConnectFailed, 602, L"SignaturePolicy download connect failed."},
        {CryptException::PolicyDownloadUnavailable, 603, L"Signature policy unavailable for download."},
        {CryptException::PolicyDownloadResponseError, 604, L"Error in response to signature policy download request."},
    };
    // The loop covers the rows listed above, so a new code is checked only once it has a row of
    // its own.
    for (const Row& row : rows) {
        EXPECT_EQ(row.number, row.name);
        // The number is added to the failure output because the macro by itself shows the two
        // texts but not which row they belong to.
        EXPECT_STREQ(row.text, CryptException::DescriptionOf(row.name)) << row.number;
    }
}

TEST(CryptExceptionTest, DescriptionsComeFromTheTable) {
    // The last rows probe codes that have no text. 177 falls in the gap after 176, 499 lies just
    // below the 500 block, and 0 and -1 are below the first code. They all have to give the same
    // fallback text instead of a neighbour's text or a read outside the table.
    struct Case {
        int code;
        const wchar_t* text;
    } const cases[] = {
        {CryptException::Internal, L"An internal error."},
        {CryptException::PasswordInvalidChars, L"Password contains invalid characters"},
        {CryptException::IncorrectPassword, L"Incorrect password."},
        {CryptException::PoeAfterIssuerRevocation,
         L"Certificate POE is higher than certificate's issuer revocatiom time."},
        {CryptException::NotImplemented, L"Not yet implemented."},
        {CryptException::BadCrlSignature,
         L"CRL or one of the CRLs in the certificate chain does not have a valid signature."},
        {CryptException::PolicyDownloadResponseError, L"Error in response to signature policy download request."},
        {0, L"Unspecified error"},
        {CryptException::Unlisted, L"Unspecified error"},
        {177, L"Unspecified error"},
        {499, L"Unspecified error"},
        {-1, L"Unspecified error"},
    };
    for (const Case& c : cases) {
        CryptException e(c.code, L"m");
        // The description is asked for in two ways, once for the code the object carries and once
        // for a code passed in. Both must give the same text.
        EXPECT_STREQ(c.text, e.GetErrorDescription().c_str()) << c.code;
        EXPECT_STREQ(c.text, e.GetInternalErrorDescription(c.code).c_str()) << c.code;
    }
    // A description given as the third argument takes precedence over the table text for the code.
    // The null message in the same call must read back as an empty string, so callers can use the
    // result without a null check.
    CryptException explicitText(CryptException::InvalidParameter, nullptr, L"own");
    EXPECT_STREQ(L"own", explicitText.GetErrorDescription().c_str());
    EXPECT_STREQ(L"", explicitText.GetErrorMessage().c_str());
}

TEST(CryptExceptionTest, ThrowCarriesNumberAndMessageAndToStringNamesTheType) {
    try {
        // Throw must not return. If it did, FAIL on the next line would end the test, because
        // otherwise none of the checks in the handler would run and the test would pass.
        CryptException::Throw(CryptException::InvalidParameter, qorstd::QORStringW(L"pCert=NULL"));
        FAIL();
    } catch (const qorstd::QORException& e) {
        // The exception is caught through its base class, as a host that knows nothing of this
        // library would do, so number and message must be reachable from there.
        EXPECT_EQ(CryptException::InvalidParameter, e.GetErrorNumber());
        EXPECT_STREQ(L"pCert=NULL", e.GetErrorMessage().c_str());
        // ToString is called through the base reference and still has to print the derived type's
        // full name. The description in the text was not passed to Throw; it comes from the table
        // entry for 102.
        EXPECT_STREQ(
            L"QORCrypt2Lib::CryptException (ErrorNumber: 102, ErrorMessage: pCert=NULL, "
            L"ErrorDescription: Invalid parameter value.)",
            e.ToString().c_str());
    }
}

TEST(CryptExceptionTest, VerificationResultsMapToLibraryCodes) {
    // Each row holds a verification result and the library code expected for it. Several results
    // share a code: 9 and 10 both become NotTimeValid, and 3, 33, 35 and 44 all become
    // RevocationUnknown. 0 stays 0, so success is not turned into an error. The rows at the end,
    // with -1 and 1000 among them, check that results without a mapping of their own fall back to
    // ChainError and do not pass for success.
    const int table[][2] = {{0, 0},
                            {2, CryptException::ChainIncomplete},
                            {3, CryptException::RevocationUnknown},
                            {7, CryptException::BadCertSignature},
                            {8, CryptException::BadCrlSignature},
                            {9, CryptException::NotTimeValid},
                            {10, CryptException::NotTimeValid},
                            {11, CryptException::CrlNotTimeValid},
                            {12, CryptException::CrlNotTimeValid},
                            {17, CryptException::OutOfMemory},
                            {20, CryptException::ChainIncomplete},
                            {23, CryptException::Revoked},
                            {26, CryptException::NotValidForUsage},
                            {27, CryptException::UntrustedRoot},
                            {28, CryptException::CertificateRejected},
                            {32, CryptException::NotValidForUsage},
                            {33, CryptException::RevocationUnknown},
                            {35, CryptException::RevocationUnknown},
                            {39, CryptException::NotValidForUsage},
                            {44, CryptException::RevocationUnknown},
                            {1, CryptException::ChainError},
                            {4, CryptException::ChainError},
                            {54, CryptException::ChainError},
                            {55, CryptException::ChainError},
                            {-1, CryptException::ChainError},
                            {1000, CryptException::ChainError}};
    // The incoming result is printed on failure, since several rows expect the same code and the
    // code alone would not identify the row.
    for (const auto& row : table) EXPECT_EQ(row[1], MapVerifyError(row[0])) << row[0];
    qorstd::QORStringW text;
    // The second argument is optional and receives a readable text for the result. The loop above
    // leaves it out, so both ways of calling are covered.
    EXPECT_EQ(CryptException::Revoked, MapVerifyError(23, &text));
    EXPECT_STREQ(L"certificate revoked", text.c_str());
}

TEST(ExceptionStoreTest, EmptyStoreRethrowsNothingAndSetReplaces) {
    QORExceptionStore store;
    // With nothing stored, ReThrow simply returns. Callers can therefore call it unconditionally
    // after a run of guarded steps.
    EXPECT_NO_THROW(store.ReThrow());
    store.SetException(CryptException(CryptException::NotTimeValid, L"a"));
    // SetException overwrites what is there, so the later error wins. Guard works the other way
    // round and keeps the first error, as the next test shows.
    store.SetException(CryptException(CryptException::BadCertSignature, L"b"));
    ASSERT_NE(nullptr, store.GetException());
    EXPECT_EQ(CryptException::BadCertSignature, store.GetException()->GetErrorNumber());
    store.Reset();
    // A null result is how the store says that it holds no error, so Reset must bring it back to
    // that state.
    EXPECT_EQ(nullptr, store.GetException());
}

TEST(ExceptionStoreTest, GuardKeepsTheFirstErrorAndCopiesAreIndependent) {
    QORExceptionStore store;
    // Guard catches what the callable throws and records it, so control comes back here and the
    // next step still runs.
    store.Guard([] { CryptException::Throw(CryptException::NotTimeValid, qorstd::QORStringW(L"first")); });
    store.Guard([] { CryptException::Throw(CryptException::BadCertSignature, qorstd::QORStringW(L"second")); });
    // A step that succeeds must not clear an error recorded earlier, or the failure of the first
    // step would be lost.
    store.Guard([] {});
    // The copy is made while the store holds an error and the original is reset right after. If
    // both shared one record, the copy would now be empty or would point at a destroyed exception.
    QORExceptionStore* copy = new QORExceptionStore(store);
    store.Reset();
    ASSERT_NE(nullptr, copy->GetException());
    try {
        copy->ReThrow();
        FAIL();
    } catch (const CryptException& e) {
        // The handler names the derived type, so the exception must come through store and copy
        // without being cut down to its base. The values are those of the first error, not the
        // second.
        EXPECT_EQ(CryptException::NotTimeValid, e.GetErrorNumber());
        EXPECT_STREQ(L"first", e.GetErrorMessage().c_str());
    }
    QORExceptionStore assigned;
    // The source of the assignment is deleted before the assigned store is used, which shows that
    // assignment, like copying, leaves the target with a record of its own.
    assigned = *copy;
    delete copy;
    EXPECT_THROW(assigned.ReThrow(), CryptException);
}

TEST(ExceptionStoreTest, StandardExceptionsLeaveAsPlainStdException) {
    QORExceptionStore store;
    store.Guard([] { throw std::runtime_error("boom"); });
    ASSERT_NE(nullptr, store.GetException());
    // A standard exception has no library number, so the store reports it under Internal.
    EXPECT_EQ(CryptException::Internal, store.GetException()->GetErrorNumber());
    bool plain = false;
    // The order of the handlers matters, because the first one that fits is taken.
    // std::runtime_error derives from std::exception, so its handler has to come first; placed
    // after the general one it could not be reached, and a kept original type would go unnoticed.
    try {
        store.ReThrow();
    } catch (const qorstd::QORException&) {
        FAIL() << "must not leave as a library exception";
    } catch (const std::runtime_error&) {
        FAIL() << "the original type is not kept";
    } catch (const std::exception&) {
        plain = true;
    }
    // The flag also catches the case where ReThrow returns without throwing, in which none of the
    // handlers would run.
    EXPECT_TRUE(plain);
}

TEST(ExceptionStoreTest, UnknownExceptionTypesPassThroughTheGuard) {
    QORExceptionStore store;
    // An int has no common base with the exception types that Guard records, so it goes straight
    // through to the caller. The store must stay empty afterwards, with no half-made record of an
    // error that has already left.
    EXPECT_THROW(store.Guard([] { throw 42; }), int);
    EXPECT_EQ(nullptr, store.GetException());
}

TEST(ExceptionWrapperTest, RethrowsTheWrappedTypeWithItsValues) {
    // The wrapped type has no base class and no message, so the number, message and description
    // must be supplied by the wrapper. This lets a store handle a foreign exception like its own.
    struct Foreign {
        int code;
    };
    QORExceptionWrapper<Foreign> w(Foreign{7}, CryptException::AlgorithmNotSupported, L"detail", L"desc");
    EXPECT_EQ(CryptException::AlgorithmNotSupported, w.GetErrorNumber());
    EXPECT_STREQ(L"desc", w.GetErrorDescription().c_str());
    // Clone hands over a new object that the caller must delete, hence the unique_ptr. From here
    // on only the base type is visible, so the original type can come back only through a virtual
    // ReThrow.
    std::unique_ptr<qorstd::QORException> clone(w.Clone());
    try {
        clone->ReThrow();
        FAIL();
    } catch (const Foreign& f) {
        // The value 7 went in with the wrapper and has to survive both the wrapping and the clone.
        // Catching the right type with a default value would not be enough.
        EXPECT_EQ(7, f.code);
    }
}

TEST(ExceptionStoreTest, ForeignLibraryExceptionsLeaveWithTheirOwnType) {
    QORExceptionStore store;
    // Both exceptions come from other libraries and go through the same Guard. As with the
    // library's own errors, the first is kept and the time-stamp error that follows is dropped.
    store.Guard([] { QOROcsp2Lib::OcspException::Throw(QOROcsp2Lib::kResponseNotTimeValid, L"late"); });
    store.Guard([] { QORTsp2Lib::TspException::Throw(QORTsp2Lib::kNoTokenPresent, L"second"); });
    ASSERT_NE(nullptr, store.GetException());
    // While stored, the error is seen through the common base, but its number, message and
    // description are those of the OCSP library and are not translated into a CryptException code.
    EXPECT_EQ(QOROcsp2Lib::kResponseNotTimeValid, store.GetException()->GetErrorNumber());
    EXPECT_STREQ(L"late", store.GetException()->GetErrorMessage().c_str());
    EXPECT_STREQ(L"Response is not time valid.", store.GetException()->GetErrorDescription().c_str());
    bool asOcsp = false;
    // On the way out the wrapper must be gone. The handler for the common base comes first, so it
    // would catch the exception if the store threw its own wrapper instead of the OCSP type.
    try {
        store.ReThrow();
    } catch (const qorstd::QORException&) {
        FAIL() << "must leave as the OCSP library's exception";
    } catch (const QOROcsp2Lib::OcspException& e) {
        // The code is checked together with the type, so an exception of the right class but with
        // another code leaves the flag false.
        asOcsp = e.GetErrorCode() == QOROcsp2Lib::kResponseNotTimeValid;
    }
    EXPECT_TRUE(asOcsp);

    QORExceptionStore tsp;
    // The message is null this time, which Guard and ReThrow must cope with while still keeping
    // the time-stamp library's type.
    tsp.Guard([] { QORTsp2Lib::TspException::Throw(QORTsp2Lib::kAlgorithmNotSupported, nullptr); });
    EXPECT_THROW(tsp.ReThrow(), QORTsp2Lib::TspException);

    // The time-stamp OCSP failure is kept as itself, with its attribute.
    const auto* attribute = reinterpret_cast<const QORCrypt2Lib::TimeStampAttribute*>(&tsp);
    QORExceptionStore ts;
    ts.Guard([&] { throw QORCrypt2Lib::TimeStampOcspException(attribute, QOROcsp2Lib::kInvalidResponse, L"decode"); });
    try {
        ts.ReThrow();
        FAIL();
    } catch (const QORCrypt2Lib::TimeStampOcspException& e) {
        // The attribute is only an address to the test: it is compared with the pointer passed in
        // and not read through. Equality shows that the store carried the extra member along and
        // did not reduce the exception to its OCSP part.
        EXPECT_EQ(attribute, e.GetAttribute());
        EXPECT_EQ(QOROcsp2Lib::kInvalidResponse, e.GetErrorCode());
    }
}
