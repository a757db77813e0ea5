/*
 * Builds the tokens that objects such as strings and streams are filled from. A token has a kind,
 * its place in bytes and a payload: a reference, a number, a label or a buffer. The kind is not
 * checked against the payload, so whoever creates a token must pair them correctly, and readers
 * test the kind first.
 */
#include "PDFToken.h"

#include <utility>

namespace QORPDFCoreLib {

// Object 12 of generation 0 prints as |12 0 R|.
std::wostream& operator<<(std::wostream& out, const PDFReference& ref) {
    return out << L"|" << ref.GetObjectNum() << L" " << ref.GetGenerationNum() << L" R|";
}

// The other constructors delegate to this one, so payload fields they don't set are zero or empty.
PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize)
    : m_kind(kind),
      m_byteOffset(byteOffset),
      m_byteSize(byteSize),
      m_integer(0),
      m_real(0.0),
      m_precision(0),
      m_reference(0, 0) {}

PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, const PDFReference& reference)
    : PDFToken(kind, byteOffset, byteSize) {
    m_reference = reference;
}

// Keeps the spelling in the label beside the value, as a double alone does not preserve how the
// number was written.
PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, double real, int precision,
                   const std::wstring& spelling)
    : PDFToken(kind, byteOffset, byteSize) {
    m_real = real;
    m_precision = precision;
    m_label = spelling;
}

PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, int integer)
    : PDFToken(kind, byteOffset, byteSize) {
    m_integer = integer;
}

PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, const std::wstring& label)
    : PDFToken(kind, byteOffset, byteSize) {
    m_label = label;
}

PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize, std::wstring&& label)
    : PDFToken(kind, byteOffset, byteSize) {
    // The parameter has a name and is therefore an lvalue; without std::move the text would be
    // copied.
    m_label = std::move(label);
}

PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
                   const qorstd::QORArray<unsigned char>& buffer)
    : PDFToken(kind, byteOffset, byteSize) {
    m_buffer = buffer;
}

PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
                   qorstd::QORArray<unsigned char>&& buffer)
    : PDFToken(kind, byteOffset, byteSize) {
    m_buffer = std::move(buffer);
}

// For strings: the buffer holds the decoded bytes and the label the spelling, the pair that
// PDFString::FillFromToken takes over.
PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
                   const qorstd::QORArray<unsigned char>& buffer, const std::wstring& spelling)
    : PDFToken(kind, byteOffset, byteSize) {
    m_buffer = buffer;
    m_label = spelling;
}

PDFToken::PDFToken(PDFTokenKind kind, unsigned int byteOffset, unsigned int byteSize,
                   qorstd::QORArray<unsigned char>&& buffer, std::wstring&& spelling)
    : PDFToken(kind, byteOffset, byteSize) {
    m_buffer = std::move(buffer);
    m_label = std::move(spelling);
}

}  // namespace QORPDFCoreLib
