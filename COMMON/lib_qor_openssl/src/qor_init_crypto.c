#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "qor_openssl_int.h"

/* Providers stay loaded for the life of the process: OpenSSL 3 cannot be
 * started again once cleaned up, and the host may start the library twice. */
static OSSL_PROVIDER *g_pDefaultProvider = NULL;
static OSSL_PROVIDER *g_pLegacyProvider = NULL;

static void TraceVersions(void)
{
    qor_bt_msg("Compilation: %s", OPENSSL_VERSION_TEXT);
    qor_bt_msg("Runtime: %s", OpenSSL_version(OPENSSL_VERSION));
}

void QOR_OpenSSL_Crypto_Startup(void)
{
    QOR_BT_FRAME();
    TraceVersions();
    /* Memory functions cannot be replaced once OpenSSL has allocated, and no
     * configuration file is ever read. */
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_ADD_ALL_DIGESTS,
                        NULL);
    if (g_pDefaultProvider == NULL)
        g_pDefaultProvider = OSSL_PROVIDER_load(NULL, "default");
    if (g_pLegacyProvider == NULL) {
        /* The legacy algorithms (RC4, RC2, 3DES in old PKCS#12) are optional:
         * a missing module leaves no error behind. */
        ERR_set_mark();
        g_pLegacyProvider = OSSL_PROVIDER_load(NULL, "legacy");
        ERR_pop_to_mark();
    }
    QORint_Obj_AddQc();
}

void QOR_OpenSSL_SSL_Startup(void)
{
    QOR_BT_FRAME();
    TraceVersions();
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                     NULL);
}

void QOR_OpenSSL_Crypto_Cleanup(void)
{
    /* OpenSSL 3 frees its own tables at process exit and cannot start again
     * after OPENSSL_cleanup(), so only what the library added is removed:
     * the extension methods. The objects stay in OpenSSL's table and are
     * found again by the next start-up. */
    X509V3_EXT_cleanup();
    QORint_ObjectsForget();
}
