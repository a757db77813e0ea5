#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class FileUtils {
public:
    // All bytes of the file whose path is given in wide text (taken as UTF-8
    // on disk). Throws PDFException ERR_GENERAL "Error occured in loading file." when
    // the file cannot be read; an empty file gives an empty array.
    static qorstd::QORArray<unsigned char> LoadFromFile(const qorstd::QORStringW& path);
};

}  // namespace QORPDFCoreLib
