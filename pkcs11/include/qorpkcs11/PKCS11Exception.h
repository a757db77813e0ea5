// The one exception of the PKCS#11 library and its three-language messages.
#pragma once

#include "qorstd/QORString.h"

namespace QORPKCS11Lib {

typedef qorstd::QORString StlString;
typedef qorstd::QORStringW StlStringW;

// The library's error numbers. Hosts store the status codes built from them,
// so a number never changes; the message table is keyed by these names.
enum {
    // Raised by the library itself.
    ErrNone = 0,
    ErrSystemCall = 1,
    ErrAlgorithm = 2,
    ErrAttributeNotSet = 3,
    ErrAttributeType = 4,
    ErrNotImplemented = 5,
    ErrInvalidArgument = 6,
    ErrNoCallback = 7,
    ErrNotSupported = 8,
    ErrOutOfBounds = 9,
    ErrOutOfMemory = 10,
    // Cryptoki results, converted by PKCS11Exception::ConvertCryptokiErrorCode.
    ErrHostMemory = 500,
    ErrSlotIdInvalid = 501,
    ErrGeneralError = 502,
    ErrFunctionFailed = 503,
    ErrArgumentsBad = 504,
    ErrAttributeReadOnly = 505,
    ErrAttributeSensitive = 506,
    ErrAttributeTypeInvalid = 507,
    ErrAttributeValueInvalid = 508,
    ErrDataInvalid = 509,
    ErrDataLenRange = 510,
    ErrDeviceError = 511,
    ErrDeviceMemory = 512,
    ErrDeviceRemoved = 513,
    ErrEncryptedDataInvalid = 514,
    ErrEncryptedDataLenRange = 515,
    ErrFunctionNotSupported = 516,
    ErrKeyHandleInvalid = 517,
    ErrKeySizeRange = 518,
    ErrKeyTypeInconsistent = 519,
    ErrKeyIndigestible = 520,
    ErrKeyFunctionNotPermitted = 521,
    ErrKeyNotWrappable = 522,
    ErrKeyUnextractable = 523,
    ErrMechanismInvalid = 524,
    ErrMechanismParamInvalid = 525,
    ErrObjectHandleInvalid = 526,
    ErrOperationActive = 527,
    ErrOperationNotInitialized = 528,
    ErrPinIncorrect = 529,
    ErrPinInvalid = 530,
    ErrPinLenRange = 531,
    ErrPinExpired = 532,
    ErrPinLocked = 533,
    ErrSessionClosed = 534,
    ErrSessionCount = 535,
    ErrSessionHandleInvalid = 536,
    ErrSessionReadOnly = 537,
    ErrSessionExists = 538,
    ErrSessionReadOnlyExists = 539,
    ErrSessionReadWriteSoExists = 540,
    ErrSignatureInvalid = 541,
    ErrSignatureLenRange = 542,
    ErrTemplateIncomplete = 543,
    ErrTemplateInconsistent = 544,
    ErrTokenNotPresent = 545,
    ErrTokenNotRecognized = 546,
    ErrTokenWriteProtected = 547,
    ErrUnwrappingKeyHandleInvalid = 548,
    ErrUnwrappingKeySizeRange = 549,
    ErrUnwrappingKeyTypeInconsistent = 550,
    ErrUserAlreadyLoggedIn = 551,
    ErrUserNotLoggedIn = 552,
    ErrUserPinNotInitialized = 553,
    ErrUserTypeInvalid = 554,
    ErrUserAnotherAlreadyLoggedIn = 555,
    ErrUserTooManyTypes = 556,
    ErrWrappedKeyInvalid = 557,
    ErrWrappedKeyLenRange = 558,
    ErrWrappingKeyHandleInvalid = 559,
    ErrWrappingKeySizeRange = 560,
    ErrWrappingKeyTypeInconsistent = 561,
    ErrRandomSeedNotSupported = 562,
    ErrRandomNoRng = 563,
    ErrDomainParamsInvalid = 564,
    ErrBufferTooSmall = 565,
    ErrSavedStateInvalid = 566,
    ErrInformationSensitive = 567,
    ErrStateUnsaveable = 568,
    ErrCryptokiNotInitialized = 569,
    ErrCryptokiAlreadyInitialized = 570,
    ErrFunctionRejected = 571,
    ErrCanceled = 572,  // also raised when the user closes a PIN dialog
    // Any Cryptoki result the conversion does not name.
    ErrUnknownCryptokiResult = 580,
};

struct Language {
    // Any other value than Czech or Slovak reads as English.
    enum LangID : int { Czech = 0, Slovak = 1, English = 2 };
};

// One row of the message table.
struct ErrMsg {
    int code;
    const wchar_t* czech;
    const wchar_t* slovak;
    const wchar_t* english;
};

extern const ErrMsg g_err_msgs[];
extern const size_t g_err_msgs_count;
// Texts for codes that the table does not hold (code field unused).
extern const ErrMsg g_unknown_err_msg;

// Thrown by value; caught by its own type (no common base with qorstd).
class PKCS11Exception {
public:
    PKCS11Exception(int code, const char* context);

    [[noreturn]] static void Throw(int code, const char* context);
    // A Cryptoki result as a number of the message table;
    // ErrUnknownCryptokiResult for results the table does not name.
    static int ConvertCryptokiErrorCode(unsigned long rv);

    StlStringW GetErrorDescription(Language::LangID language) const;
    int GetErrorCode() const { return m_nCode; }
    const StlString& GetContext() const { return m_szContext; }

    int m_nCode;
    StlString m_szContext;
};

// The message table as a map, built once on first use.
class Resource {
public:
    static const Resource& GetInstance();
    StlStringW GetErrorDescription(int code, Language::LangID language) const;

private:
    Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    struct Impl;
    Impl* m_pImpl;
};

}  // namespace QORPKCS11Lib
