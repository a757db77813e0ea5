/*
 * Keeps the raw bytes of an image file in memory, taken from an array, a file or another image,
 * without decoding them. Both loading constructors go through the matching load method, so they
 * fail and log in the same way.
 */
#include "qorpdfcore/signature/PDFImage.h"

#include <cstdio>
#include <string>

#include "FileUtils.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

static const wchar_t* const kImageChannel = L"QORPDFCore.PDFImage";

PDFImage::PDFImage() : m_logger(kImageChannel) {}

PDFImage::PDFImage(const PDFImage& other) : m_data(other.m_data), m_logger(kImageChannel) {}

PDFImage::PDFImage(const qorstd::QORArray<unsigned char>& bytes) : m_logger(kImageChannel) { Load(bytes); }

PDFImage::PDFImage(const qorstd::QORStringW& path) : m_logger(kImageChannel) { LoadFromFile(path); }

PDFImage::~PDFImage() {}

PDFImage& PDFImage::operator=(const PDFImage& other) {
    if (this != &other) m_data = other.m_data;
    return *this;
}

void PDFImage::Load(const qorstd::QORArray<unsigned char>& bytes) {
    // Loading an image from its own m_data must not assign the array to itself.
    if (&bytes != &m_data) m_data = bytes;
    m_logger.Logf(Logger::LOG_DEBUG, L"Image loaded from memory (size: %lld)", static_cast<long long>(bytes.GetSize()));
}

void PDFImage::LoadFromFile(const qorstd::QORStringW& path) {
    const qorstd::QORString name = StringUtils::WString2Utf8(path);
    // Opened only to report a missing file as ERR_FILE_OPEN with its path. An empty converted name
    // counts as missing.
    std::FILE* probe = name.empty() ? nullptr : std::fopen(name.c_str(), "r");
    if (probe == nullptr) {
        const std::wstring info = std::wstring(L"Image file not found \"") + path.c_str() + L"\"";
        // Has to leave by exception, since fclose below needs a valid handle.
        PDFErrorHandling::HandleError(m_logger, ERR_FILE_OPEN, qorstd::QORStringW(info.c_str()));
    }
    std::fclose(probe);
    PDFErrorHandling::Guard(m_logger, [&] {
        // Read into a local first, so a failed read leaves the old m_data.
        const qorstd::QORArray<unsigned char> bytes = FileUtils::LoadFromFile(path);
        m_data = bytes;
        m_logger.Logf(Logger::LOG_DEBUG, L"Image set from file (filename: %ls, size: %lld)", path.c_str(),
                      static_cast<long long>(bytes.GetSize()));
    });
}

}  // namespace QORPDFCoreLib
