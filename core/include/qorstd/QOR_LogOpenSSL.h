// OpenSSL's pending errors written to a log channel, for the libraries that
// use OpenSSL. Header only: the core library itself does not link OpenSSL.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"
#include "qorstd/Utils.h"

namespace qorstd {

// Writes `text`, " openssl errors:" and OpenSSL's error queue as one line at
// error level, then clears the queue. An empty text writes nothing, but the
// queue is cleared all the same.
template <class Tag>
void LogOpenSSLErrors(const BasicLogHelper<Tag>& log, const QORString& text) {
    BIO* mem = text.empty() ? nullptr : BIO_new(BIO_s_mem());
    if (mem != nullptr) {
        static const char kSuffix[] = " openssl errors:\n";
        BIO_write(mem, text.c_str(), static_cast<int>(text.length()));
        BIO_write(mem, kSuffix, sizeof(kSuffix) - 1);
        ERR_print_errors(mem);
        BIO_write(mem, "", 1);
        (void)BIO_flush(mem);
        char* data = nullptr;
        const long size = BIO_get_mem_data(mem, &data);
        if (size > 18 && data != nullptr) {
            const QORStringW wide = Utils::MultiByte2WideChar(data, "UTF-8");
            if (!wide.empty()) log.Error(wide.c_str());
        }
        BIO_free(mem);
    }
    ERR_clear_error();
}

}  // namespace qorstd
