// Exception wrappers that let time-stamp and OCSP exceptions travel as
// QORExceptions, and the entry of validation data into a POE store.
#pragma once

#include "qorcrypt2/CryptException.h"
#include "qorpades2/ValidationDataCollection.h"

namespace QORCrypt2Lib {
class ValidationDataStore;
}

namespace QORPades2Lib {

// One wrapper for the whole library: the certificate library's.
template <class T>
using QORExceptionWrapper = QORCrypt2Lib::QORExceptionWrapper<T>;

class Helpers {
public:
    // kInvalidParameter for a null store; every item of data enters it at time.
    static void UpdatePOEWithValidationData(QORCrypt2Lib::ValidationDataStore* store,
                                            const ValidationDataCollection& data, long time);
};

}  // namespace QORPades2Lib
