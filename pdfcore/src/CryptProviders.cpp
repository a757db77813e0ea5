#include "CryptProviders.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace QORPDFCoreLib {

namespace {

// The providers this library loaded. Loading any provider by hand stops
// OpenSSL from loading the default one by itself, so both are loaded. They
// are handed back when the process ends, just before OpenSSL's own exit
// clean-up (which was registered earlier and so runs later); no clean-up of
// OpenSSL itself is ever called.
struct LoadedProviders {
    OSSL_PROVIDER* defaultProvider;
    OSSL_PROVIDER* legacyProvider;

    LoadedProviders() {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
        defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    }
    ~LoadedProviders() {
        if (legacyProvider != nullptr) OSSL_PROVIDER_unload(legacyProvider);
        if (defaultProvider != nullptr) OSSL_PROVIDER_unload(defaultProvider);
    }
    LoadedProviders(const LoadedProviders&) = delete;
    LoadedProviders& operator=(const LoadedProviders&) = delete;
};

}  // namespace

void EnsureCryptProviders() { static LoadedProviders providers; }

}  // namespace QORPDFCoreLib
