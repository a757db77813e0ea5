/*
 * Reads a whole file into memory in blocks of 64 KiB.
 */
#include "FileUtils.h"

#include <cstdio>
#include <memory>

#include "StringUtils.h"
#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

qorstd::QORArray<unsigned char> FileUtils::LoadFromFile(const qorstd::QORStringW& path) {
    const qorstd::QORString name = StringUtils::WString2Utf8(path);
    // An empty name is not passed to fopen and counts as a failed load. The pointer closes the
    // file on return and on exceptions, and does not call fclose for null.
    std::unique_ptr<FILE, int (*)(FILE*)> file(name.empty() ? nullptr : std::fopen(name.c_str(), "rb"), std::fclose);
    if (!file)
        throw PDFException(QORStringW(L"Error occured in loading file."), ERR_GENERAL, QORString("FileUtils"),
                           QORString("LoadFromFile"));
    qorstd::QORArray<unsigned char> result;
    unsigned char block[65536];
    for (;;) {
        size_t n = std::fread(block, 1, sizeof(block), file.get());
        if (n != 0) result.Append(block, n);
        // A short block means end of file or an error, and ferror tells which. A file of exactly
        // 65,536 bytes takes a second read, which returns 0.
        if (n < sizeof(block)) {
            if (std::ferror(file.get()))
                throw PDFException(QORStringW(L"Error occured in loading file."), ERR_GENERAL, QORString("FileUtils"),
                                   QORString("LoadFromFile"));
            break;
        }
    }
    return result;
}

}  // namespace QORPDFCoreLib
