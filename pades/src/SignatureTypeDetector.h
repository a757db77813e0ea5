// Grades the PAdES-BES signatures of an opened document with the PAdES
// levels they meet (B, T, LT, LTA).
#pragma once

namespace QORPades2Lib {

class SignedPadesBase;
class SignedPades;
class SignedPades2;

class SignatureTypeDetector {
public:
    virtual ~SignatureTypeDetector() {}

    void Process(SignedPades& pdf);
    void Process(SignedPades2& pdf);
    void ProcessPades(SignedPadesBase& pdf);
    void ProcessPades2(SignedPadesBase& pdf);
    // Whether the revision that introduced signature index added validation
    // data to the DSS.
    virtual bool SignatureAddsValidationData(SignedPadesBase& pdf, unsigned long index);
};

}  // namespace QORPades2Lib
