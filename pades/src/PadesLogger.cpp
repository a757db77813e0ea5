#include "PadesLogger.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <cstring>

#include "QORPades2.h"
#include "qorstd/Utils.h"

namespace QORPades2Lib {

int PadesLogger::Initialize(const QOR_LogInterface* host) {
    QORPades2Privat::QOR_LogHelper::InitInterface(host);
    QORPades2Privat::QOR_LogHelper::InitRootName(L"QORPades2");
    return 1;
}

int PadesLogger::ErrorsOpenSSL(const qorstd::QORString& text) const {
    BIO* bio = text.empty() ? nullptr : BIO_new(BIO_s_mem());
    if (bio != nullptr) {
        static const char kSuffix[] = " openssl errors:\n";
        BIO_write(bio, text.c_str(), static_cast<int>(text.length()));
        BIO_write(bio, kSuffix, sizeof(kSuffix) - 1);
        ERR_print_errors(bio);
        BIO_write(bio, "", 1);
        (void)BIO_flush(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        if (size > 18 && data != nullptr) {
            const qorstd::QORStringW wide = qorstd::Utils::MultiByte2WideChar(data, "UTF-8");
            if (!wide.empty()) m_log.Error(wide.c_str());
        }
        BIO_free(bio);
    }
    ERR_clear_error();
    return 0;
}

VersionLogger::VersionLogger() : m_logger(new PadesLogger(L"VersionLogger")) {}

VersionLogger::~VersionLogger() { delete m_logger; }

void VersionLogger::LogVersion() const {
    if (!m_logger->Log().IsDebug()) return;
    m_logger->Log().Debug(L"Version info ...");
    qorstd::QORStringW text;
    QORPades2_GetVersionString(text);
    m_logger->Log().DebugFormat(L"Version: %ls", text.c_str());
}

}  // namespace QORPades2Lib
