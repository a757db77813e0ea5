#include "PDFFile.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "MemoryStream.h"
#include "qorstd/FileIO.h"
#include "PDFDoc.h"
#include "StringUtils.h"

namespace QORPDFCoreLib {

PDFFile::PDFFile()
    : m_opened(false),
      m_saved(false),
      m_preparationBroken(false),
      m_repairXRef(false),
      m_doc(nullptr),
      m_is(nullptr),
      m_logger(new Logger(L"QORPDFCore.PDFFile")) {
    if (m_logger->IsInfoEnabled()) m_logger->Logf(Logger::LOG_INFO, "Logging initiated. Version: %s", "v1.0.0.0");
}

PDFFile::~PDFFile() {
    delete m_logger;
    delete m_doc;
    delete m_is;
}

void PDFFile::HandlePDFException(const PDFException& e) const { PDFErrorHandling::HandlePDFException(e); }
void PDFFile::HandleArbitraryError(const std::exception& e) const {
    PDFErrorHandling::HandleArbitraryError(*m_logger, e);
}
void PDFFile::HandleError(e_errCodes number, const QORStringW& info) const {
    PDFErrorHandling::HandleError(*m_logger, number, info);
}

void PDFFile::DropDocument() {
    delete m_doc;
    m_doc = nullptr;
    delete m_is;
    m_is = nullptr;
}

void PDFFile::LogOpened() const {
    if (!m_logger->IsInfoEnabled()) return;
    // The page count is for the log only: its failure changes no result.
    int pages = -1;
    try {
        pages = m_doc->GetPageCount();
    } catch (...) {
        pages = -1;
    }
    m_logger->Logf(Logger::LOG_INFO, "PDF info: %dB (PageCount: %d)", static_cast<int>(m_fileBytes.GetSize()), pages);
}

namespace {
[[noreturn]] void TooLarge() {
    throw PDFException(QORStringW(L"PDF document is too large"), ERR_MALFORMED_DOCUMENT, QORString("PDFFile"),
                       QORString("Open"));
}
}  // namespace

void PDFFile::Open(const std::function<void()>& load) {
    if (m_opened) HandleError(ERR_DOCUMENT_ALREADY_OPEN, QORStringW(L"File is already opened"));
    PDFErrorHandling::Guard(*m_logger, [&] {
        try {
            load();
            m_doc = new PDFDoc(this);
        } catch (...) {
            DropDocument();
            throw;
        }
    });
    LogOpened();
    m_opened = true;
    m_saved = false;
    m_preparationBroken = false;
}

void PDFFile::OpenBuffer(const qorstd::QORArray<unsigned char>& bytes) {
    m_logger->Info(L"Entering <OpenBuffer>");
    Open([&] {
        bytes.GetAt(0);  // an empty buffer holds no document
        if (bytes.GetSize() > MaxInputSize) TooLarge();
        m_is = new OwnedMemoryInputStream(bytes.GetData(), bytes.GetSize());
        if (!*m_is) HandleError(ERR_GENERAL, QORStringW(L"Can't open buffer as stream"));
        if (&bytes != &m_fileBytes) m_fileBytes = bytes;
    });
}

void PDFFile::OpenFile(const QORStringW& path) {
    m_logger->Info(L"Entering <OpenFile>");
    Open([&] {
        // Paths are UTF-8 on disk, whatever the host's locale.
        const qorstd::QORString name = StringUtils::WString2Utf8(path);
        m_logger->Logf(Logger::LOG_DEBUG, L"Filename: %ls", path.c_str());
        m_logger->Logf(Logger::LOG_DEBUG, "FilenameA: %s", name.c_str());
        std::ifstream* file = new std::ifstream(name.c_str(), std::ios::in | std::ios::binary);
        m_is = file;
        if (!*file) HandleError(ERR_FILE_OPEN, QORStringW(L""));
        file->seekg(0, std::ios::end);
        const long long size = static_cast<long long>(file->tellg());
        // Sizes are checked before anything is read.
        if (size < 0 || static_cast<unsigned long long>(size) > MaxInputSize) TooLarge();
        file->seekg(0, std::ios::beg);
        qorstd::QORArray<unsigned char> bytes;
        bytes.SetSize(static_cast<size_t>(size));
        bytes.GetAt(0);  // an empty file holds no document
        file->read(reinterpret_cast<char*>(bytes.GetData()), size);
        if (!*file) HandleError(ERR_FILE_OPEN, QORStringW(L""));
        file->clear();
        file->seekg(0, std::ios::beg);
        m_fileBytes = bytes;
    });
}

void PDFFile::SaveChangesIncrementally() {
    m_logger->Info(L"Entering <SaveChangesIncrementally>");
    if (m_doc == nullptr) HandleError(ERR_NOTHING_TO_WRITE, QORStringW(L""));
    // The new output is built aside and replaces the old one only when the
    // save is complete. It follows the previous output, so saves chain.
    std::ostringstream out;
    m_doc->IncrementalSave(out, &m_fileBytes);
    const std::string bytes = out.str();
    if (bytes.size() > MaxInputSize)
        throw PDFException(QORStringW(L"PDF document is too large to be saved"), ERR_MALFORMED_DOCUMENT,
                           QORString("PDFFile"), QORString("SaveChangesIncrementally"));
    qorstd::QORArray<unsigned char> next(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    m_fileBytes = next;
}

void PDFFile::PrepareOutput() {
    if (m_preparationBroken)
        HandleError(ERR_SIGNATURE_PREPARATION,
                    QORStringW(L"A failed signature preparation left the document half-changed; open it again"));
    if (m_opened && !m_saved && m_doc->IsSomethingDirty()) {
        SaveChangesIncrementally();
        m_saved = true;
    }
    if (!m_saved) HandleError(ERR_NOTHING_TO_WRITE, QORStringW(L""));
}

qorstd::QORArray<unsigned char> PDFFile::WriteBuffer() {
    m_logger->Info(L"Entering <WriteBuffer>");
    PrepareOutput();
    m_logger->Logf(Logger::LOG_INFO, "Data written to buffer: Size %d B", static_cast<int>(m_fileBytes.GetSize()));
    return m_fileBytes;
}

void PDFFile::WriteStream(std::ostream& out) {
    m_logger->Info(L"Entering <WriteStream>");
    PrepareOutput();
    out.write(reinterpret_cast<const char*>(m_fileBytes.GetData()), static_cast<std::streamsize>(m_fileBytes.GetSize()));
    out.flush();
    if (!out) HandleError(ERR_FILE_OPEN, QORStringW(L"Writing to the stream failed"));
    m_logger->Logf(Logger::LOG_INFO, "Data written to stream: Size %d B", static_cast<int>(m_fileBytes.GetSize()));
}

void PDFFile::WriteFile(const QORStringW& path) {
    m_logger->Info(L"Entering <WriteFile>");
    PrepareOutput();
    const qorstd::QORString name = StringUtils::WString2Utf8(path);
    if (name.empty()) HandleError(ERR_FILE_OPEN, QORStringW(L"The output file can't be opened"));
    // The document replaces the target only once completely written: a
    // failed write never leaves a truncated document where the caller's file
    // was (which may be the input).
    if (!qorstd::FileIO::WriteAtomic(name.c_str(), m_fileBytes.GetData(), m_fileBytes.GetSize()))
        HandleError(ERR_FILE_OPEN, QORStringW(L"Writing the output file failed"));
    m_logger->Logf(Logger::LOG_INFO, L"Data written to file: %ls", path.c_str());
}

int PDFFile::GetFileSize() const {
    m_logger->Info(L"Entering <GetFileSize>");
    if (!m_opened || m_is == nullptr) HandleError(ERR_NO_DOCUMENT, QORStringW(L""));
    std::streambuf* buffer = m_is->rdbuf();
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    buffer->pubseekpos(here, std::ios::in);
    return static_cast<int>(static_cast<std::streamoff>(end));
}

qorstd::QORArray<unsigned char> PDFFile::GetRawBytes() const {
    m_logger->Info(L"Entering <GetRawBytes>");
    if (!m_opened || m_is == nullptr) HandleError(ERR_NO_DOCUMENT, QORStringW(L""));
    const int size = GetFileSize();
    std::streambuf* buffer = m_is->rdbuf();
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    qorstd::QORArray<unsigned char> bytes;
    bytes.SetSize(size > 0 ? static_cast<size_t>(size) : 0);
    buffer->pubseekpos(0, std::ios::in);
    if (size > 0) buffer->sgetn(reinterpret_cast<char*>(bytes.GetData()), size);
    buffer->pubseekpos(here, std::ios::in);
    return bytes;
}

void PDFFile::Close() {
    m_logger->Info(L"Entering <Close>");
    DropDocument();
    m_opened = false;
    m_saved = false;
    m_preparationBroken = false;
}

}  // namespace QORPDFCoreLib
