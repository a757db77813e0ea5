// Random bytes from OpenSSL's generator, which seeds itself.
#pragma once

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class CryptRandom {
public:
    // PDFException 6 "Error loading random method" (class "CryptRandom",
    // method "Constructor") when OpenSSL has no generator.
    CryptRandom();

    // count fresh random bytes; PDFException 6 "Error getting random bytes"
    // (method "GetBytes") when the generator fails.
    qorstd::QORArray<unsigned char> GetBytes(unsigned int count);
};

}  // namespace QORPDFCoreLib
