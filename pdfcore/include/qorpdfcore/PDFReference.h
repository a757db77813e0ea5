// The plain value of an indirect reference: object and generation number.
#pragma once

#include <ostream>

namespace QORPDFCoreLib {

class PDFReference {
public:
    PDFReference(unsigned int objectNum = 0, unsigned int generationNum = 0)
        : m_objectNum(objectNum), m_generationNum(generationNum) {}
    unsigned int GetObjectNum() const { return m_objectNum; }
    unsigned int GetGenerationNum() const { return m_generationNum; }

private:
    unsigned int m_objectNum;
    unsigned int m_generationNum;
};

// Writes "|12 0 R|".
std::wostream& operator<<(std::wostream& out, const PDFReference& ref);

}  // namespace QORPDFCoreLib
