/*
 * Holds the one list of detectors and a readers-writer lock made of a mutex, a counter and a
 * semaphore. InitChildsPtr must run before any lookup, since GetChilds throws without a list.
 * Start-up and the destruction of detectors both move the generation, which makes Cached look its
 * detector up again.
 */
#include "PDFDictionaryTypeDetector.h"

namespace QORPDFCoreLib {

std::vector<AbstractPDFDictionaryTypeDetector*>* AbstractPDFDictionaryTypeDetector::s_childs = nullptr;
QORMutex AbstractPDFDictionaryTypeDetector::m_mutex;
int AbstractPDFDictionaryTypeDetector::m_readersCount = 0;
QORSemaphore AbstractPDFDictionaryTypeDetector::m_writerSem(1);
std::atomic<unsigned long> AbstractPDFDictionaryTypeDetector::s_generation{1};

void AbstractPDFDictionaryTypeDetector::InitChildsPtr() {
    // A second start-up without clean-up keeps the detectors it has.
    if (s_childs == nullptr) s_childs = new std::vector<AbstractPDFDictionaryTypeDetector*>();
    m_readersCount = 0;
    s_generation.fetch_add(1, std::memory_order_acq_rel);
}

void AbstractPDFDictionaryTypeDetector::UnInitChildPtr() {
    if (s_childs == nullptr) return;
    DestroyChilds();
    delete s_childs;
    s_childs = nullptr;
}

void AbstractPDFDictionaryTypeDetector::DestroyChilds() {
    if (s_childs == nullptr) return;
    for (AbstractPDFDictionaryTypeDetector* child : *s_childs) delete child;
    s_childs->clear();
    // Without this step Cached would go on returning a pointer to a deleted detector.
    s_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<AbstractPDFDictionaryTypeDetector*>* AbstractPDFDictionaryTypeDetector::GetChilds() {
    if (s_childs == nullptr)
        throw PDFException(QORStringW(L"LibraryNotInitialized - s_childs = NULL"), ERR_GENERAL,
                           QORString("AbstractPDFDictionaryTypeDetector"), QORString("GetChilds"));
    return s_childs;
}

void AbstractPDFDictionaryTypeDetector::AddChild(AbstractPDFDictionaryTypeDetector* detector) {
    AddWriter();
    try {
        GetChilds()->push_back(detector);
    } catch (...) {
        // GetChilds or push_back may throw; a semaphore kept here would block the next reader or
        // writer for good.
        SubWriter();
        throw;
    }
    SubWriter();
}

void AbstractPDFDictionaryTypeDetector::AddReader() {
    QORMutexLock lock(m_mutex);
    // Only the first reader takes the semaphore: with two readers the count goes 0, 1, 2 and back,
    // locking at 0 and unlocking on the return to 0, perhaps from another thread.
    if (m_readersCount == 0) m_writerSem.Lock();
    ++m_readersCount;
}

void AbstractPDFDictionaryTypeDetector::SubReader() {
    QORMutexLock lock(m_mutex);
    --m_readersCount;
    if (m_readersCount == 0) m_writerSem.Unlock();
}

void AbstractPDFDictionaryTypeDetector::AddWriter() { m_writerSem.Lock(); }
void AbstractPDFDictionaryTypeDetector::SubWriter() { m_writerSem.Unlock(); }

}  // namespace QORPDFCoreLib
