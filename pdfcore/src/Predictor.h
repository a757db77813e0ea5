// The TIFF and PNG predictors of Flate streams.
#pragma once

#include "qorpdfcore/PDFFilter.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class Predictor {
public:
    // Predictor 0 copies the data; 2 is the TIFF predictor (8-bit components
    // only, other depths pass unchanged); any other value is a PNG predictor
    // whose rows each start with their own filter-type byte. An incomplete
    // last PNG row is dropped.
    //
    // Errors (PDFException, class "Predictor"): ERR_GENERAL "Unkown predictor type" for
    // a PNG type byte above 4; ERR_GENERAL "Invalid predictor parameters" when columns,
    // colours or bits per component are not positive or the row length does
    // not fit in 32 bits. Sizes are worked out in 64 bits before any row is
    // walked.
    static qorstd::QORArray<unsigned char> DecodePredictor(qorstd::QORArray<unsigned char> data,
                                                           const DecodeParms& parms);
    // The inverse: DecodePredictor(EncodePredictor(d)) gives d back. For the
    // PNG predictors the data must be whole rows (a remainder could not come
    // back): else ERR_INVALID_ARGUMENT "Data length is not a multiple of the row length".
    static qorstd::QORArray<unsigned char> EncodePredictor(qorstd::QORArray<unsigned char> data,
                                                           const DecodeParms& parms);
};

}  // namespace QORPDFCoreLib
