/*
 * Carries failures as exceptions with an error code and a context string, and turns codes into
 * Czech, Slovak or English messages. ConvertCryptokiErrorCode maps a Cryptoki result to the
 * library's own code through a table filled from kConversions. GetErrorDescription passes the
 * stored code to the single Resource, which looks it up in a map over g_err_msgs. Both lookup
 * structures are built on first use, and the methods here only read them afterwards.
 */
#include "qorpkcs11/PKCS11Exception.h"

#include <map>

#include "qorpkcs11/PKCS11Types.h"

namespace QORPKCS11Lib {

namespace {

// Cryptoki results that the message table names, with their numbers.
struct RvCode {
    unsigned long rv;
    int code;
};
// A result without a row here converts to ErrUnknownCryptokiResult. The order of rows does not
// matter as long as no result appears twice; if one did, the later row would win.
const RvCode kConversions[] = {
    {CKR_OK, ErrNone},
    {CKR_HOST_MEMORY, ErrHostMemory},
    {CKR_SLOT_ID_INVALID, ErrSlotIdInvalid},
    {CKR_GENERAL_ERROR, ErrGeneralError},
    {CKR_FUNCTION_FAILED, ErrFunctionFailed},
    {CKR_ARGUMENTS_BAD, ErrArgumentsBad},
    {CKR_ATTRIBUTE_READ_ONLY, ErrAttributeReadOnly},
    {CKR_ATTRIBUTE_SENSITIVE, ErrAttributeSensitive},
    {CKR_ATTRIBUTE_TYPE_INVALID, ErrAttributeTypeInvalid},
    {CKR_ATTRIBUTE_VALUE_INVALID, ErrAttributeValueInvalid},
    {CKR_DATA_INVALID, ErrDataInvalid},
    {CKR_DATA_LEN_RANGE, ErrDataLenRange},
    {CKR_DEVICE_ERROR, ErrDeviceError},
    {CKR_DEVICE_MEMORY, ErrDeviceMemory},
    {CKR_DEVICE_REMOVED, ErrDeviceRemoved},
    {CKR_ENCRYPTED_DATA_INVALID, ErrEncryptedDataInvalid},
    {CKR_ENCRYPTED_DATA_LEN_RANGE, ErrEncryptedDataLenRange},
    {CKR_FUNCTION_NOT_SUPPORTED, ErrFunctionNotSupported},
    {CKR_KEY_HANDLE_INVALID, ErrKeyHandleInvalid},
    {CKR_KEY_SIZE_RANGE, ErrKeySizeRange},
    {CKR_KEY_TYPE_INCONSISTENT, ErrKeyTypeInconsistent},
    {CKR_KEY_INDIGESTIBLE, ErrKeyIndigestible},
    {CKR_KEY_FUNCTION_NOT_PERMITTED, ErrKeyFunctionNotPermitted},
    {CKR_KEY_NOT_WRAPPABLE, ErrKeyNotWrappable},
    {CKR_KEY_UNEXTRACTABLE, ErrKeyUnextractable},
    {CKR_MECHANISM_INVALID, ErrMechanismInvalid},
    {CKR_MECHANISM_PARAM_INVALID, ErrMechanismParamInvalid},
    {CKR_OBJECT_HANDLE_INVALID, ErrObjectHandleInvalid},
    {CKR_OPERATION_ACTIVE, ErrOperationActive},
    {CKR_OPERATION_NOT_INITIALIZED, ErrOperationNotInitialized},
    {CKR_PIN_INCORRECT, ErrPinIncorrect},
    {CKR_PIN_INVALID, ErrPinInvalid},
    {CKR_PIN_LEN_RANGE, ErrPinLenRange},
    {CKR_PIN_EXPIRED, ErrPinExpired},
    {CKR_PIN_LOCKED, ErrPinLocked},
    {CKR_SESSION_CLOSED, ErrSessionClosed},
    {CKR_SESSION_COUNT, ErrSessionCount},
    {CKR_SESSION_HANDLE_INVALID, ErrSessionHandleInvalid},
    {CKR_SESSION_READ_ONLY, ErrSessionReadOnly},
    {CKR_SESSION_EXISTS, ErrSessionExists},
    {CKR_SESSION_READ_ONLY_EXISTS, ErrSessionReadOnlyExists},
    {CKR_SESSION_READ_WRITE_SO_EXISTS, ErrSessionReadWriteSoExists},
    {CKR_SIGNATURE_INVALID, ErrSignatureInvalid},
    {CKR_SIGNATURE_LEN_RANGE, ErrSignatureLenRange},
    {CKR_TEMPLATE_INCOMPLETE, ErrTemplateIncomplete},
    {CKR_TEMPLATE_INCONSISTENT, ErrTemplateInconsistent},
    {CKR_TOKEN_NOT_PRESENT, ErrTokenNotPresent},
    {CKR_TOKEN_NOT_RECOGNIZED, ErrTokenNotRecognized},
    {CKR_TOKEN_WRITE_PROTECTED, ErrTokenWriteProtected},
    {CKR_UNWRAPPING_KEY_HANDLE_INVALID, ErrUnwrappingKeyHandleInvalid},
    {CKR_UNWRAPPING_KEY_SIZE_RANGE, ErrUnwrappingKeySizeRange},
    {CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, ErrUnwrappingKeyTypeInconsistent},
    {CKR_USER_ALREADY_LOGGED_IN, ErrUserAlreadyLoggedIn},
    {CKR_USER_NOT_LOGGED_IN, ErrUserNotLoggedIn},
    {CKR_USER_PIN_NOT_INITIALIZED, ErrUserPinNotInitialized},
    {CKR_USER_TYPE_INVALID, ErrUserTypeInvalid},
    {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, ErrUserAnotherAlreadyLoggedIn},
    {CKR_USER_TOO_MANY_TYPES, ErrUserTooManyTypes},
    {CKR_WRAPPED_KEY_INVALID, ErrWrappedKeyInvalid},
    {CKR_WRAPPED_KEY_LEN_RANGE, ErrWrappedKeyLenRange},
    {CKR_WRAPPING_KEY_HANDLE_INVALID, ErrWrappingKeyHandleInvalid},
    {CKR_WRAPPING_KEY_SIZE_RANGE, ErrWrappingKeySizeRange},
    {CKR_WRAPPING_KEY_TYPE_INCONSISTENT, ErrWrappingKeyTypeInconsistent},
    {CKR_RANDOM_SEED_NOT_SUPPORTED, ErrRandomSeedNotSupported},
    {CKR_RANDOM_NO_RNG, ErrRandomNoRng},
    {CKR_DOMAIN_PARAMS_INVALID, ErrDomainParamsInvalid},
    {CKR_BUFFER_TOO_SMALL, ErrBufferTooSmall},
    {CKR_SAVED_STATE_INVALID, ErrSavedStateInvalid},
    {CKR_INFORMATION_SENSITIVE, ErrInformationSensitive},
    {CKR_STATE_UNSAVEABLE, ErrStateUnsaveable},
    {CKR_CRYPTOKI_NOT_INITIALIZED, ErrCryptokiNotInitialized},
    {CKR_CRYPTOKI_ALREADY_INITIALIZED, ErrCryptokiAlreadyInitialized},
    {CKR_FUNCTION_REJECTED, ErrFunctionRejected},
    {CKR_FUNCTION_CANCELED, ErrCanceled},
};

// Equals CKR_FUNCTION_REJECTED, the highest result in kConversions. ConversionTable uses each rv
// directly as an index, so a row with a larger value needs this limit raised with it.
const unsigned long kLastTableRv = 0x200;

// Spreads the pairs over a flat array indexed by the result itself, so a conversion is one read
// and not a search.
struct ConversionTable {
    // One element more than the limit makes 0x200 itself a valid index: 513 entries, 0 to 512.
    int codes[kLastTableRv + 1];
    ConversionTable() {
        // The fill has to come before the pairs are laid over it: gaps between the defined results
        // keep the unknown code, while the reverse order would wipe out the mappings.
        for (unsigned long i = 0; i <= kLastTableRv; ++i) codes[i] = ErrUnknownCryptokiResult;
        for (const RvCode& c : kConversions) codes[c.rv] = c.code;
    }
};

const ConversionTable& Conversions() {
    // A local static is constructed at the first call, with concurrent first calls serialised by
    // the language.
    static const ConversionTable table;
    return table;
}

}  // namespace

PKCS11Exception::PKCS11Exception(int code, const char* context) : m_nCode(code), m_szContext(context) {}

void PKCS11Exception::Throw(int code, const char* context) { throw PKCS11Exception(code, context); }

int PKCS11Exception::ConvertCryptokiErrorCode(unsigned long rv) {
    // Vendor-defined results begin at 0x80000000 and end here; without the test they would index
    // past the array. CKR_PIN_INCORRECT, 0xA0, passes and yields ErrPinIncorrect.
    if (rv > kLastTableRv) return ErrUnknownCryptokiResult;
    return Conversions().codes[rv];
}

// The text is looked up at each call, so one exception can be described in several languages.
StlStringW PKCS11Exception::GetErrorDescription(Language::LangID language) const {
    return Resource::GetInstance().GetErrorDescription(m_nCode, language);
}

struct Resource::Impl {
    std::map<int, const ErrMsg*> rows;
};

Resource::Resource() : m_pImpl(new Impl) {
    // The map points into g_err_msgs and copies no row. If a code occurs twice, the later row
    // replaces the earlier one.
    for (size_t i = 0; i < g_err_msgs_count; ++i) m_pImpl->rows[g_err_msgs[i].code] = &g_err_msgs[i];
}

const Resource& Resource::GetInstance() {
    // Built once, thread-safely, and kept for the life of the process.
    static const Resource* instance = new Resource();
    return *instance;
}

StlStringW Resource::GetErrorDescription(int code, Language::LangID language) const {
    std::map<int, const ErrMsg*>::const_iterator it = m_pImpl->rows.find(code);
    // A code without a row still gets a message, and the language choice below applies to that
    // fallback row too.
    const ErrMsg& row = it == m_pImpl->rows.end() ? g_unknown_err_msg : *it->second;
    // Languages other than Czech and Slovak fall to the English text.
    switch (static_cast<int>(language)) {
        case Language::Czech: return StlStringW(row.czech);
        case Language::Slovak: return StlStringW(row.slovak);
        default: return StlStringW(row.english);
    }
}

}  // namespace QORPKCS11Lib
