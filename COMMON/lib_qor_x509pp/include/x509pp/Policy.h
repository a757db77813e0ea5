// What a library's policy supplies to the x509pp templates.
//
//   static void Throw(int code, const wchar_t* detail)   [[noreturn]]
//   typedef ... Bytes;        byte array: SetSize, GetSize, GetData, RemoveAll, IsEmpty
//   typedef ... String;       8-bit string built from const char*
//   typedef ... StringW;      wide string built from const wchar_t*
//   typedef ... StringList;   vector of String with Add, RemoveAll, GetSize, GetAt
//   typedef ... Logger;       x509pp::Logger-like channel or x509pp::NullLogger
//   error numbers (enum): BadParameter, OutOfMemory, Encoding, Decoding,
//     Algorithm, KeyUnreadable, PemWrite, PemRead, Pkcs12Decode,
//     PasswordCharacters, WrongPassword, Pkcs12Parse, HashError,
//     NotTimeValid, BadSignature
//   static const wchar_t* KeyPrefix();   "TspKey - " and the like
//   static const wchar_t* HashPrefix();  "TspHash - " and the like
//   static const wchar_t* NameExportDetail();  detail of a name without DER
//   static const wchar_t* PemNullDetail();     ImportPEM given null
//   static const wchar_t* PemEmptyDetail();    ImportPEM given ""
//   static const wchar_t* CertificateLogName();
//   static const wchar_t* NoDetail();   what "no detail" is thrown as (null or L"")
#pragma once

#include <string>

namespace x509pp {

template <class P>
[[noreturn]] inline void Fail(int code, const wchar_t *detail = nullptr)
{
    P::Throw(code, detail != nullptr ? detail : P::NoDetail());
}

template <class P>
[[noreturn]] inline void Fail(int code, const std::wstring &prefix, const wchar_t *rest)
{
    std::wstring text = prefix + rest;
    P::Throw(code, text.c_str());
}

}  // namespace x509pp
