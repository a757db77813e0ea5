// The one exception of the PKCS#11 library and its three-language messages.
#pragma once

#include "qorstd/QORString.h"

namespace QORPKCS11Lib {

typedef qorstd::QORString StlString;
typedef qorstd::QORStringW StlStringW;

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
    // A Cryptoki result as a number of the message table; 580 for results
    // the table does not name.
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
