#include "qortsp2/TspException.h"

namespace QORTsp2Lib {

const wchar_t* TspErrorTable::Describe(int code) {
    static const wchar_t* const texts[] = {
        L"An internal error.",                                                                                // 101
        L"Bad parameter value.",                                                                              // 102
        L"Out of bounds.",                                                                                    // 103
        L"Out of memory.",                                                                                    // 104
        L"Error while communicating with the server.",                                                        // 105
        L"The server authentication certificate is not set.",                                                 // 106
        L"No token was present.",                                                                             // 107
        L"Hash is not correct.",                                                                              // 108
        L"Nonce is not correct.",                                                                             // 109
        L"Policy is not correct.",                                                                            // 110
        L"Time is not within five minutes of the system clock.",                                              // 111
        L"Algorithm not supported.",                                                                          // 112
        L"ASN.1 encoding error.",                                                                             // 113
        L"ASN.1 decoding error.",                                                                             // 114
        L"Unable to read private key.",                                                                       // 115
        L"Response size mismatch.",                                                                           // 116
        L"Unexpected response from server.",                                                                  // 117
        L"Invalid response status.",                                                                          // 118
        L"The content of the encodedToken buffer is not recognized as a valid encoded timestamp token.",      // 119
        L"No TSA certificate present.",                                                                       // 120
        L"Invalid signature.",                                                                                // 121
        L"Signature verification error.",                                                                     // 122
        L"Initialization error.",                                                                             // 123
        L"HTTP(s) Service Unavailable - http status code 503.",                                               // 124
        L"HTTP(s) Unauthorized - http status code 401.",                                                      // 125
        L"HTTP(s) unexpected status code.",                                                                   // 126
        L"Communication timeout expired.",                                                                    // 127
        L"Base64 encoding error.",                                                                            // 128
        L"Base64 decoding error.",                                                                            // 129
        L"PKCS12 decoding error.",                                                                            // 130
        L"Password contains invalid characters",                                                              // 131
        L"Incorrect password.",                                                                               // 132
        L"PKCS12 parsing error.",                                                                             // 133
        L"Hash generation error.",                                                                            // 134
        L"Certificate or one of the certificates in the certificate chain is not time valid.",                // 135
        L"Certificate or one of the certificates in the certificate chain does not have a valid signature.",  // 136
        L"User action aborted.",                                                                              // 137
        L"The hash size is not correct.",                                                                     // 138
    };
    if (code >= 101 && code <= 138) return texts[code - 101];
    return L"Unspecified error";
}

}  // namespace QORTsp2Lib
