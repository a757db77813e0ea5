// The two lock primitives of the PDF core, thin wrappers over POSIX threads.
#pragma once

#include <pthread.h>
#include <semaphore.h>

namespace QORPDFCoreLib {

// A recursive mutex: the owner may lock it again and unlocks it as often.
class QORMutex {
public:
    QORMutex();
    ~QORMutex();
    QORMutex(const QORMutex&) = delete;
    QORMutex& operator=(const QORMutex&) = delete;
    void Lock();
    void Unlock();

private:
    pthread_mutex_t m_mutex;
};

// A counting semaphore private to the process. Unlike a mutex, any thread may
// release it, which the registry's readers/writer lock relies on.
class QORSemaphore {
public:
    explicit QORSemaphore(int value);
    ~QORSemaphore();
    QORSemaphore(const QORSemaphore&) = delete;
    QORSemaphore& operator=(const QORSemaphore&) = delete;
    void Lock();
    void Unlock();

private:
    sem_t m_sem;
};

// Holds a QORMutex for one scope, also when the scope is left by an exception.
class QORMutexLock {
public:
    explicit QORMutexLock(QORMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~QORMutexLock() { m_mutex.Unlock(); }
    QORMutexLock(const QORMutexLock&) = delete;
    QORMutexLock& operator=(const QORMutexLock&) = delete;

private:
    QORMutex& m_mutex;
};

}  // namespace QORPDFCoreLib
