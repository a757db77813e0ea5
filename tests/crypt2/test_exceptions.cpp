#include <gtest/gtest.h>

#include <stdexcept>

#include "qorcrypt2/CryptException.h"

using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::MapVerifyError;
using QORCrypt2Lib::QORExceptionStore;
using QORCrypt2Lib::QORExceptionWrapper;

TEST(CryptExceptionTest, DescriptionsComeFromTheTable) {
    struct Case {
        int code;
        const wchar_t* text;
    } const cases[] = {
        {101, L"An internal error."},
        {131, L"Password contains invalid characters"},
        {132, L"Incorrect password."},
        {164, L"Certificate POE is higher than certificate's issuer revocatiom time."},
        {180, L"Not yet implemented."},
        {505, L"CRL or one of the CRLs in the certificate chain does not have a valid signature."},
        {604, L"Error in response to signature policy download request."},
        {0, L"Unspecified error"},
        {100, L"Unspecified error"},
        {177, L"Unspecified error"},
        {499, L"Unspecified error"},
        {-1, L"Unspecified error"},
    };
    for (const Case& c : cases) {
        CryptException e(c.code, L"m");
        EXPECT_STREQ(c.text, e.GetErrorDescription().c_str()) << c.code;
        EXPECT_STREQ(c.text, e.GetInternalErrorDescription(c.code).c_str()) << c.code;
    }
    CryptException explicitText(102, nullptr, L"own");
    EXPECT_STREQ(L"own", explicitText.GetErrorDescription().c_str());
    EXPECT_STREQ(L"", explicitText.GetErrorMessage().c_str());
}

TEST(CryptExceptionTest, ThrowCarriesNumberAndMessageAndToStringNamesTheType) {
    try {
        CryptException::Throw(102, qorstd::QORStringW(L"pCert=NULL"));
        FAIL();
    } catch (const qorstd::QORException& e) {
        EXPECT_EQ(102, e.GetErrorNumber());
        EXPECT_STREQ(L"pCert=NULL", e.GetErrorMessage().c_str());
        EXPECT_STREQ(
            L"QORCrypt2Lib::CryptException (ErrorNumber: 102, ErrorMessage: pCert=NULL, "
            L"ErrorDescription: Invalid parameter value.)",
            e.ToString().c_str());
    }
}

TEST(CryptExceptionTest, VerificationResultsMapToLibraryCodes) {
    const int table[][2] = {{0, 0},    {2, 146},  {3, 147},  {7, 119},  {8, 505},   {9, 118},  {10, 118},
                            {11, 504}, {12, 504}, {17, 104}, {20, 146}, {23, 149},  {26, 145}, {27, 148},
                            {28, 150}, {32, 145}, {33, 147}, {35, 147}, {39, 145},  {44, 147}, {1, 117},
                            {4, 117},  {54, 117}, {55, 117}, {-1, 117}, {1000, 117}};
    for (const auto& row : table) EXPECT_EQ(row[1], MapVerifyError(row[0])) << row[0];
    qorstd::QORStringW text;
    EXPECT_EQ(149, MapVerifyError(23, &text));
    EXPECT_STREQ(L"certificate revoked", text.c_str());
}

TEST(ExceptionStoreTest, EmptyStoreRethrowsNothingAndSetReplaces) {
    QORExceptionStore store;
    EXPECT_NO_THROW(store.ReThrow());
    store.SetException(CryptException(118, L"a"));
    store.SetException(CryptException(119, L"b"));
    ASSERT_NE(nullptr, store.GetException());
    EXPECT_EQ(119, store.GetException()->GetErrorNumber());
    store.Reset();
    EXPECT_EQ(nullptr, store.GetException());
}

TEST(ExceptionStoreTest, GuardKeepsTheFirstErrorAndCopiesAreIndependent) {
    QORExceptionStore store;
    store.Guard([] { CryptException::Throw(118, qorstd::QORStringW(L"first")); });
    store.Guard([] { CryptException::Throw(119, qorstd::QORStringW(L"second")); });
    store.Guard([] {});
    QORExceptionStore* copy = new QORExceptionStore(store);
    store.Reset();
    ASSERT_NE(nullptr, copy->GetException());
    try {
        copy->ReThrow();
        FAIL();
    } catch (const CryptException& e) {
        EXPECT_EQ(118, e.GetErrorNumber());
        EXPECT_STREQ(L"first", e.GetErrorMessage().c_str());
    }
    QORExceptionStore assigned;
    assigned = *copy;
    delete copy;
    EXPECT_THROW(assigned.ReThrow(), CryptException);
}

TEST(ExceptionStoreTest, StandardExceptionsLeaveAsPlainStdException) {
    QORExceptionStore store;
    store.Guard([] { throw std::runtime_error("boom"); });
    ASSERT_NE(nullptr, store.GetException());
    EXPECT_EQ(101, store.GetException()->GetErrorNumber());
    bool plain = false;
    try {
        store.ReThrow();
    } catch (const qorstd::QORException&) {
        FAIL() << "must not leave as a library exception";
    } catch (const std::runtime_error&) {
        FAIL() << "the original type is not kept";
    } catch (const std::exception&) {
        plain = true;
    }
    EXPECT_TRUE(plain);
}

TEST(ExceptionStoreTest, UnknownExceptionTypesPassThroughTheGuard) {
    QORExceptionStore store;
    EXPECT_THROW(store.Guard([] { throw 42; }), int);
    EXPECT_EQ(nullptr, store.GetException());
}

TEST(ExceptionWrapperTest, RethrowsTheWrappedTypeWithItsValues) {
    struct Foreign {
        int code;
    };
    QORExceptionWrapper<Foreign> w(Foreign{7}, 113, L"detail", L"desc");
    EXPECT_EQ(113, w.GetErrorNumber());
    EXPECT_STREQ(L"desc", w.GetErrorDescription().c_str());
    std::unique_ptr<qorstd::QORException> clone(w.Clone());
    try {
        clone->ReThrow();
        FAIL();
    } catch (const Foreign& f) {
        EXPECT_EQ(7, f.code);
    }
}

TEST(ExceptionStoreTest, ForeignLibraryExceptionsLeaveWithTheirOwnType) {
    QORExceptionStore store;
    store.Guard([] { QOROcsp2Lib::OcspException::Throw(138, L"late"); });
    store.Guard([] { QORTsp2Lib::TspException::Throw(107, L"second"); });
    ASSERT_NE(nullptr, store.GetException());
    EXPECT_EQ(138, store.GetException()->GetErrorNumber());
    EXPECT_STREQ(L"late", store.GetException()->GetErrorMessage().c_str());
    EXPECT_STREQ(L"Response is not time valid.", store.GetException()->GetErrorDescription().c_str());
    bool asOcsp = false;
    try {
        store.ReThrow();
    } catch (const qorstd::QORException&) {
        FAIL() << "must leave as the OCSP library's exception";
    } catch (const QOROcsp2Lib::OcspException& e) {
        asOcsp = e.GetErrorCode() == 138;
    }
    EXPECT_TRUE(asOcsp);

    QORExceptionStore tsp;
    tsp.Guard([] { QORTsp2Lib::TspException::Throw(112, nullptr); });
    EXPECT_THROW(tsp.ReThrow(), QORTsp2Lib::TspException);

    // The time-stamp OCSP failure is kept as itself, with its attribute.
    const auto* attribute = reinterpret_cast<const QORCrypt2Lib::TimeStampAttribute*>(&tsp);
    QORExceptionStore ts;
    ts.Guard([&] { throw QORCrypt2Lib::TimeStampOcspException(attribute, 116, L"decode"); });
    try {
        ts.ReThrow();
        FAIL();
    } catch (const QORCrypt2Lib::TimeStampOcspException& e) {
        EXPECT_EQ(attribute, e.GetAttribute());
        EXPECT_EQ(116, e.GetErrorCode());
    }
}
