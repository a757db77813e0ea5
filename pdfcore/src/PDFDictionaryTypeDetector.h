// The registry of typed-dictionary classes that the parser chooses among.
//
// One detector per class T keeps a prototype T; asking whether T accepts a
// parsed entry map runs the prototype's VerifyDict. The list is shared by all
// documents and threads: lookups are readers, adding a detector is the one
// writer, and each prototype is used under its own (recursive) mutex.
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "QORMutex.h"
#include "qorpdfcore/PDFDictionary.h"

namespace QORPDFCoreLib {

class AbstractPDFDictionaryTypeDetector {
public:
    virtual ~AbstractPDFDictionaryTypeDetector() {}

    static void InitChildsPtr();
    static void UnInitChildPtr();
    static void DestroyChilds();
    // The list; throws PDFException ERR_GENERAL when the library is not started.
    static std::vector<AbstractPDFDictionaryTypeDetector*>* GetChilds();
    // Appends inside the writer section; the list owns the detector then.
    static void AddChild(AbstractPDFDictionaryTypeDetector* detector);

    static void AddReader();
    static void SubReader();
    static void AddWriter();
    static void SubWriter();

    // Counts the lists the library has made and destroyed: a detector
    // found once stands for as long as the count stays.
    static unsigned long Generation() { return s_generation.load(std::memory_order_acquire); }

protected:
    static std::atomic<unsigned long> s_generation;
    static std::vector<AbstractPDFDictionaryTypeDetector*>* s_childs;
    static QORMutex m_mutex;
    static int m_readersCount;
    static QORSemaphore m_writerSem;
};

template <class T>
class PDFDictionaryTypeDetector : public AbstractPDFDictionaryTypeDetector {
public:
    PDFDictionaryTypeDetector() : m_prototype(new T(0, 0, nullptr)) {}
    ~PDFDictionaryTypeDetector() override {
        delete m_prototype;
        m_prototype = nullptr;
    }
    PDFDictionaryTypeDetector(const PDFDictionaryTypeDetector&) = delete;
    PDFDictionaryTypeDetector& operator=(const PDFDictionaryTypeDetector&) = delete;

    // The first detector of class T in the list, or null.
    static PDFDictionaryTypeDetector* Find() {
        AddReader();
        PDFDictionaryTypeDetector* found = nullptr;
        try {
            std::vector<AbstractPDFDictionaryTypeDetector*>* childs = GetChilds();
            for (AbstractPDFDictionaryTypeDetector* child : *childs) {
                if (child == nullptr) continue;
                found = dynamic_cast<PDFDictionaryTypeDetector*>(child);
                if (found != nullptr) break;
            }
        } catch (...) {
            SubReader();
            throw;
        }
        SubReader();
        return found;
    }

    // Finds the detector of class T, making it on first use. Two threads may
    // both make one; the first in the list is used from then on.
    static PDFDictionaryTypeDetector* Get() {
        PDFDictionaryTypeDetector* detector = Find();
        if (detector != nullptr) return detector;
        detector = new PDFDictionaryTypeDetector();
        try {
            AddChild(detector);
        } catch (...) {
            delete detector;
            throw;
        }
        return Find();
    }

    // Whether class T accepts the entries, with references followed through doc.
    bool Verify(const PDFDictMap& entries, PDFDoc* doc) {
        QORMutexLock lock(m_prototypeMutex);
        // A rule may load another object that is typed against this same
        // class on this thread; the outer check must keep its document.
        PDFDoc* previous = m_prototype->GetDoc();
        m_prototype->SetDoc(doc);
        bool ok = false;
        try {
            ok = m_prototype->VerifyDict(entries);
        } catch (...) {
            m_prototype->SetDoc(previous);
            throw;
        }
        m_prototype->SetDoc(previous);
        return ok;
    }

    // Lookup, creation when absent, verification. Every dictionary parsed
    // asks each class, so the detector is looked up in the list once per
    // list rather than once per question.
    static bool Accepts(const PDFDictMap& entries, PDFDoc* doc) { return Cached()->Verify(entries, doc); }

    static PDFDictionaryTypeDetector* Cached() {
        static std::atomic<PDFDictionaryTypeDetector*> cached{nullptr};
        static std::atomic<unsigned long> madeIn{0};
        const unsigned long generation = Generation();
        PDFDictionaryTypeDetector* detector = cached.load(std::memory_order_acquire);
        if (detector == nullptr || madeIn.load(std::memory_order_acquire) != generation) {
            detector = Get();
            cached.store(detector, std::memory_order_release);
            madeIn.store(generation, std::memory_order_release);
        }
        return detector;
    }

private:
    QORMutex m_prototypeMutex;
    T* m_prototype;
};

}  // namespace QORPDFCoreLib
