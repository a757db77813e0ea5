/*
 * Collects the context, a heading and OpenSSL's queued errors in a memory BIO, then logs them as
 * one wide text; both loggers empty the queue.
 */
#include "x509pp/Logger.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include "x509pp/TextUtils.h"

namespace x509pp {

void Logger::ErrorsOpenSSL(const std::string &context) const
{
    BIO *bio = context.empty() ? nullptr : BIO_new(BIO_s_mem());
    if (bio != nullptr) {
        BIO_write(bio, context.data(), static_cast<int>(context.size()));
        BIO_write(bio, " openssl errors:\n", 17);
        ERR_print_errors(bio);
        BIO_write(bio, "", 1);
        char *data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        // The heading has 17 bytes and the closing NUL one, so more than 18 means there is context
        // too. The NUL is left out of the string.
        if (n > 18 && data != nullptr) {
            std::wstring text = TextUtils::MultiByte2WideChar(std::string(data, static_cast<size_t>(n - 1)), "UTF-8");
            if (!text.empty())
                Error(text.c_str());
        }
        BIO_free(bio);
    }
    ERR_clear_error();
}

void NullLogger::ErrorsOpenSSL(const std::string &) const
{
    ERR_clear_error();
}

}  // namespace x509pp
