// The bytes of one image file for a visible signature appearance, exactly
// as the host supplied them. The format is recognised and checked only when
// the appearance turns them into an image XObject.
#pragma once

#include "qorpdfcore/Logger.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFImage {
public:
    PDFImage();
    // A copy holds equal bytes and a logger of its own.
    PDFImage(const PDFImage& other);
    explicit PDFImage(const qorstd::QORArray<unsigned char>& bytes);
    explicit PDFImage(const qorstd::QORStringW& path);
    ~PDFImage();
    // Copies the bytes; the logger stays.
    PDFImage& operator=(const PDFImage& other);

    // Holds a copy of bytes (empty bytes: no image).
    void Load(const qorstd::QORArray<unsigned char>& bytes);
    // Holds the contents of the file (path taken as UTF-8). A file that
    // cannot be opened: PDFCoreException ERR_FILE_OPEN "PDFCore error", logged as
    // "Image file not found" with the path; a read failure: the
    // PDFException of FileUtils::LoadFromFile. The held bytes change only on
    // success.
    void LoadFromFile(const qorstd::QORStringW& path);

    const qorstd::QORArray<unsigned char>& GetData() const { return m_data; }
    size_t GetSize() const { return m_data.GetSize(); }

private:
    qorstd::QORArray<unsigned char> m_data;
    Logger m_logger;
};

}  // namespace QORPDFCoreLib
