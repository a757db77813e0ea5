/*
 * Forwards each lock operation to the POSIX object it wraps; the mutex is set up as recursive, and
 * a semaphore wait resumes after an interrupting signal.
 */
#include "QORMutex.h"

#include <cerrno>

namespace QORPDFCoreLib {

QORMutex::QORMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // The attributes are read only while the mutex is initialised, so they can be destroyed right
    // after.
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

QORMutex::~QORMutex() { pthread_mutex_destroy(&m_mutex); }
void QORMutex::Lock() { pthread_mutex_lock(&m_mutex); }
void QORMutex::Unlock() { pthread_mutex_unlock(&m_mutex); }

QORSemaphore::QORSemaphore(int value) { sem_init(&m_sem, 0, static_cast<unsigned int>(value)); }
QORSemaphore::~QORSemaphore() { sem_destroy(&m_sem); }

void QORSemaphore::Lock() {
    // A signal may interrupt the wait; the semaphore is not taken then.
    while (sem_wait(&m_sem) != 0 && errno == EINTR) {
    }
}

void QORSemaphore::Unlock() { sem_post(&m_sem); }

}  // namespace QORPDFCoreLib
