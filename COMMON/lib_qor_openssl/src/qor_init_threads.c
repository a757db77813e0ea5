/*
 * Keeps a process-wide array of mutexes and registers a callback that locks or unlocks one of them
 * by its index. Start-up and clean-up change the array without a lock of their own, so they must
 * not run at the same time as each other or the callback.
 */
#include <pthread.h>
#include <stdlib.h>

#include <openssl/crypto.h>

#include "qor_openssl_int.h"

/* OpenSSL 3 locks internally and ignores locking callbacks; the lock array
 * is kept so that start-up and clean-up keep their results. */
static pthread_mutex_t *lock_cs = NULL;
/* Counts the mutexes initialised so far, not those allocated. */
static int lock_count = 0;

static void pthreads_locking_callback(int mode, int type, const char *file, int line)
{
    (void)file;
    (void)line;
    if (lock_cs == NULL || type < 0 || type >= lock_count)
        return;
    if (mode & CRYPTO_LOCK)
        pthread_mutex_lock(&lock_cs[type]);
    else
        pthread_mutex_unlock(&lock_cs[type]);
}

/* A mutex that cannot be destroyed makes the result -1, but the array is still freed and reset. */
int QOR_OpenSSL_Thread_Cleanup(void)
{
    QOR_BT_FRAME();
    int result = 0;
    if (lock_cs != NULL) {
        for (int i = 0; i < lock_count; i++) {
            int rc = pthread_mutex_destroy(&lock_cs[i]);
            if (rc != 0) {
                qor_bt_err_msg("func=pthread_mutex_destroy rc=%i mutex_index=%i", rc, i);
                result = -1;
            }
        }
        free(lock_cs);
        lock_cs = NULL;
        lock_count = 0;
    }
    CRYPTO_set_locking_callback(NULL);
    return result;
}

int QOR_OpenSSL_Thread_Startup(void)
{
    QOR_BT_FRAME();
    int n = CRYPTO_num_locks();
    pthread_mutex_t *locks = qor_xcalloc_array((size_t)(n > 0 ? n : 1), sizeof(*locks));
    if (lock_cs != NULL)
        QOR_OpenSSL_Thread_Cleanup();
    lock_cs = locks;
    lock_count = 0;
    for (int i = 0; i < CRYPTO_num_locks() && i < n; i++) {
        int rc = pthread_mutex_init(&lock_cs[i], NULL);
        if (rc != 0) {
            qor_bt_err_msg("func=pthread_mutex_init rc=%i", rc);
            QOR_OpenSSL_Thread_Cleanup();
            return -1;
        }
        /* Raised after each success, so a failure at index 3 makes the clean-up destroy just 0 to
           2. */
        lock_count = i + 1;
    }
    CRYPTO_set_locking_callback(pthreads_locking_callback);
    (void)pthreads_locking_callback;
    return 0;
}
