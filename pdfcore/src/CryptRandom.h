// Random bytes from OpenSSL's generator, which seeds itself.
#pragma once

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class CryptRandom {
public:
    // PDFException ERR_GENERAL "Error loading random method" (class "CryptRandom",
    // method "Constructor") when OpenSSL has no generator.
    CryptRandom();

    // count fresh random bytes; PDFException ERR_GENERAL "Error getting random bytes"
    // (method "GetBytes") when the generator fails.
    qorstd::QORArray<unsigned char> GetBytes(unsigned int count);
};

}  // namespace QORPDFCoreLib
