#include "qorpdfcore/PDFFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

#include "MemoryStream.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorstd/FileIO.h"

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

// Room behind a handed-over buffer that is enough for a signature's
// revision; a buffer with less gets the usual room.
const size_t MinHandedOverRoom = size_t(64) << 10;
}  // namespace

// Room for the revisions that saves append, beyond the input: pages that
// are never written cost no memory, and a save that fits never moves the
// whole document to a larger buffer.
size_t PDFFile::CapacityFor(size_t size) {
    const size_t headroom = std::max<size_t>(size_t(4) << 20, size / 8);
    return size + headroom;
}

void PDFFile::Open(const std::function<void(qorstd::QORArray<unsigned char>&)>& load) {
    if (m_opened) HandleError(ERR_DOCUMENT_ALREADY_OPEN, QORStringW(L"File is already opened"));
    PDFErrorHandling::Guard(*m_logger, [&] {
        try {
            qorstd::QORArray<unsigned char> bytes;
            load(bytes);
            bytes.GetAt(0);  // no bytes hold no document
            if (bytes.GetSize() > MaxInputSize) TooLarge();
            m_fileBytes = std::move(bytes);
            m_is = new MemoryInputStream(m_fileBytes.GetData(), m_fileBytes.GetSize());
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
    m_refusedOutput = QORStringW(L"");
}

std::unique_ptr<PDFFile> PDFFile::OpenInPlace(const unsigned char* bytes, size_t size, bool repairXRef) {
    if (size > MaxInputSize) TooLarge();
    std::unique_ptr<PDFFile> file(new PDFFile());
    file->m_repairXRef = repairXRef;
    file->m_is = new MemoryInputStream(bytes, size);
    file->m_doc = new PDFDoc(file.get());
    return file;
}

void PDFFile::OpenBuffer(const qorstd::QORArray<unsigned char>& bytes) {
    m_logger->Info(L"Entering <OpenBuffer>");
    Open([&](qorstd::QORArray<unsigned char>& into) {
        if (bytes.GetSize() > MaxInputSize) TooLarge();
        into.Reserve(CapacityFor(bytes.GetSize()));
        into.Assign(bytes.GetData(), bytes.GetSize());
    });
}

void PDFFile::OpenBuffer(qorstd::QORArray<unsigned char>&& bytes) {
    m_logger->Info(L"Entering <OpenBuffer>");
    Open([&](qorstd::QORArray<unsigned char>& into) {
        into = std::move(bytes);
        // Room for the saves, taken now unless the caller left some: the
        // allocator grows a large block by remapping its pages and a small
        // one costs little to move, while a save that finds no room would
        // copy the whole document.
        const size_t size = into.GetSize();
        if (size != 0 && size <= MaxInputSize && into.GetCapacity() - size < MinHandedOverRoom)
            into.Reserve(CapacityFor(size));
    });
}

void PDFFile::OpenFile(const QORStringW& path) {
    m_logger->Info(L"Entering <OpenFile>");
    Open([&](qorstd::QORArray<unsigned char>& into) {
        // Paths are UTF-8 on disk, whatever the host's locale.
        const qorstd::QORString name = StringUtils::WString2Utf8(path);
        m_logger->Logf(Logger::LOG_DEBUG, L"Filename: %ls", path.c_str());
        m_logger->Logf(Logger::LOG_DEBUG, "FilenameA: %s", name.c_str());
        switch (qorstd::FileIO::ReadWhole(name.c_str(), into, MaxInputSize, &CapacityFor)) {
            case qorstd::FileIO::ReadResult::Ok: break;
            case qorstd::FileIO::ReadResult::TooLarge: TooLarge();
            case qorstd::FileIO::ReadResult::Failed: HandleError(ERR_FILE_OPEN, QORStringW(L""));
        }
    });
}

void PDFFile::FollowBuffer(const unsigned char* before) {
    if (m_fileBytes.GetData() == before) return;
    if (MemoryInputStream* input = dynamic_cast<MemoryInputStream*>(m_is)) {
        std::streambuf* buffer = input->rdbuf();
        const std::streamoff size = static_cast<std::streamoff>(buffer->pubseekoff(0, std::ios::end, std::ios::in));
        input->Repoint(m_fileBytes.GetData(), static_cast<size_t>(size));
    }
}

void PDFFile::SaveChangesIncrementally() {
    m_logger->Info(L"Entering <SaveChangesIncrementally>");
    if (m_doc == nullptr) HandleError(ERR_NOTHING_TO_WRITE, QORStringW(L""));
    // Only the new revision is made aside; it is appended to the output when
    // the save is complete, so saves chain and a failed one leaves the
    // output as it was.
    std::ostringstream out;
    m_doc->SaveRevision(out, m_fileBytes.GetSize());
    const std::string bytes = out.str();
    if (bytes.size() > MaxInputSize - m_fileBytes.GetSize())
        throw PDFException(QORStringW(L"PDF document is too large to be saved"), ERR_MALFORMED_DOCUMENT,
                           QORString("PDFFile"), QORString("SaveChangesIncrementally"));
    const unsigned char* before = m_fileBytes.GetData();
    m_fileBytes.Append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    FollowBuffer(before);
}

std::vector<QORStringW> PDFFile::SoundSignatureNames() {
    std::vector<QORStringW> names;
    if (m_doc == nullptr) return names;
    try {
        qorstd::QORVector<PDFSignatureInfo>& signatures = m_doc->GetSignatures();
        for (size_t i = 0; i < signatures.GetSize(); ++i)
            if (!signatures.GetAt(i).IsBroken()) names.push_back(signatures.GetAt(i).GetFieldName());
    } catch (const qorstd::QORException&) {
        names.clear();
    }
    return names;
}

std::wstring PDFFile::WhyWrittenDoesNotReadBack(const std::vector<QORStringW>& listedBefore, const QORStringW* added) {
    // The output is read where it lies: its buffer is lent to a file of its
    // own for the reading and taken back before that file goes.
    std::unique_ptr<PDFFile> output(new PDFFile());
    output->m_repairXRef = m_repairXRef;
    output->m_fileBytes = std::move(m_fileBytes);
    struct GiveBack {
        PDFFile* to;
        PDFFile* from;
        ~GiveBack() {
            from->DropDocument();
            to->m_fileBytes = std::move(from->m_fileBytes);
        }
    } giveBack{this, output.get()};
    std::wstring why;
    m_readBack = ReadBack();
    ReadBack found;
    try {
        output->m_is = new MemoryInputStream(output->m_fileBytes.GetData(), output->m_fileBytes.GetSize());
        output->m_decodesOf = m_doc;
        output->m_doc = new PDFDoc(output.get());
        output->m_opened = true;
        // Taken as the bytes read as a document of their own show it, before
        // any judgement of this reading adds to its table; only where a
        // signature was added, whose revision a listing of the signatures
        // asks about.
        const unsigned long revisions = output->m_doc->GetTotalRevisionCount();
        if (added != nullptr && revisions > 0) {
            for (const auto& [number, record] :
                 output->m_doc->GetXRefTable()->GetRecords(static_cast<int>(revisions) - 1))
                found.newest.emplace_hint(found.newest.end(), number, record.CopyWithoutObject());
            found.held = true;
            found.size = output->m_fileBytes.GetSize();
        }
    } catch (const qorstd::QORException& e) {
        return std::wstring(L"The output does not open as the input opened: ") + e.GetErrorMessage().c_str();
    }
    // The input's bytes lead the output: what judging them found of each
    // object is taken where the output's rows still lead to the same place.
    if (m_doc != nullptr) output->m_doc->JudgeAsAGrowthOf(*m_doc);
    QORStringW ambiguity;
    if (output->m_doc->IsAmbiguous(&ambiguity))
        return std::wstring(L"The output, read back as an input, is read two ways (") + ambiguity.c_str() + L")";
    if (found.held) {
        // The bytes read back, as they stand after their judgement: where
        // that judgement kept a hash of them, it is this one, and they are
        // not hashed twice.
        size_t judgedSize = 0;
        if (!output->m_doc->JudgedBytesHash(judgedSize, found.hash) || judgedSize != found.size)
            found.hash = std::hash<std::string_view>()(std::string_view(
                reinterpret_cast<const char*>(output->m_fileBytes.GetData()), output->m_fileBytes.GetSize()));
    }
    std::vector<QORStringW> listed = output->SoundSignatureNames();
    for (const QORStringW& name : listedBefore) {
        auto it = std::find(listed.begin(), listed.end(), name);
        if (it == listed.end())
            return std::wstring(L"The output no longer lists the signature ") + name.c_str() + L" of the input";
        listed.erase(it);
    }
    if (added != nullptr) {
        qorstd::QORVector<PDFSignatureInfo>& signatures = output->m_doc->GetSignatures();
        if (listed.empty() || signatures.IsEmpty() || !(signatures.Back().GetFieldName() == *added) ||
            signatures.Back().IsBroken() || !signatures.Back().CoversWholeRevision())
            return std::wstring(L"The output does not list the new signature ") + added->c_str() +
                   L" as the last one, covering its revision";
    }
    m_readBack = std::move(found);
    return why;
}

const XRefRecordMap* PDFFile::ReadBackNewestRecords(size_t end) const {
    if (!m_readBack.held || end != m_readBack.size || m_fileBytes.GetSize() < end) return nullptr;
    // Stored bytes decide: the bytes read back, unchanged since.
    const std::string_view bytes(reinterpret_cast<const char*>(m_fileBytes.GetData()), end);
    return std::hash<std::string_view>()(bytes) == m_readBack.hash ? &m_readBack.newest : nullptr;
}

void PDFFile::CheckWrittenReadsBack(size_t before, const std::vector<QORStringW>& listedBefore,
                                    const QORStringW* added) {
    std::wstring why;
    try {
        why = WhyWrittenDoesNotReadBack(listedBefore, added);
    } catch (const qorstd::QORException& e) {
        why = std::wstring(L"The output cannot be read back: ") + e.GetErrorMessage().c_str();
    } catch (const std::exception&) {
        why = L"The output cannot be read back";
    }
    if (why.empty()) return;
    // Nothing of the refused revision is ever handed out.
    if (before < m_fileBytes.GetSize()) m_fileBytes.SetSize(before);
    m_saved = false;
    m_refusedOutput = QORStringW((why + L"; nothing is written").c_str());
    m_logger->Warn(std::wstring(m_refusedOutput.c_str()));
    throw PDFException(m_refusedOutput, ERR_MALFORMED_DOCUMENT, QORString("PDFFile"),
                       QORString("CheckWrittenReadsBack"));
}

void PDFFile::PrepareOutput() {
    if (m_preparationBroken)
        HandleError(ERR_SIGNATURE_PREPARATION,
                    QORStringW(L"A failed signature preparation left the document half-changed; open it again"));
    if (!m_refusedOutput.empty()) HandleError(ERR_MALFORMED_DOCUMENT, m_refusedOutput);
    // What changed since the last save (or since a signature's contents
    // were written in place) becomes a revision of its own: a write never
    // passes a change over.
    if (m_opened && m_doc->IsSomethingDirty()) {
        const std::vector<QORStringW> listed = SoundSignatureNames();
        const size_t before = m_fileBytes.GetSize();
        SaveChangesIncrementally();
        CheckWrittenReadsBack(before, listed, nullptr);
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

qorstd::QORArray<unsigned char> PDFFile::ReleaseBuffer() {
    m_logger->Info(L"Entering <ReleaseBuffer>");
    PrepareOutput();
    m_logger->Logf(Logger::LOG_INFO, "Data handed over: Size %d B", static_cast<int>(m_fileBytes.GetSize()));
    // The document and its input stream read these bytes in place: they go
    // before the bytes leave.
    Close();
    return std::move(m_fileBytes);
}

void PDFFile::WriteStream(std::ostream& out) {
    m_logger->Info(L"Entering <WriteStream>");
    PrepareOutput();
    out.write(reinterpret_cast<const char*>(m_fileBytes.GetData()),
              static_cast<std::streamsize>(m_fileBytes.GetSize()));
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
    m_refusedOutput = QORStringW(L"");
}

}  // namespace QORPDFCoreLib
