// An input stream over bytes held elsewhere, read in place without a copy.
#pragma once

#include <istream>
#include <streambuf>

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class MemoryStreamBuf final : public std::streambuf {
public:
    MemoryStreamBuf(const unsigned char* data, size_t size) {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }
    // The same bytes moved to another place (their buffer grew): the read
    // position stays at the same offset.
    void Repoint(const unsigned char* data, size_t size) {
        const std::ptrdiff_t at = gptr() - eback();
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin + (static_cast<size_t>(at) <= size ? at : static_cast<std::ptrdiff_t>(size)), begin + size);
    }

    // The bytes this buffer reads, wherever its read position stands.
    const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(eback()); }
    size_t Size() const { return static_cast<size_t>(egptr() - eback()); }
    // The bytes from the read position on, and a move of that position past
    // `n` of them, for a lexer that passes a run of bytes in one step.
    const char* Ahead(size_t& size) const {
        size = static_cast<size_t>(egptr() - gptr());
        return gptr();
    }
    void Pass(size_t n) { setg(eback(), gptr() + n, egptr()); }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        off_type base = 0;
        if (dir == std::ios_base::cur) base = gptr() - eback();
        if (dir == std::ios_base::end) base = egptr() - eback();
        const off_type target = base + off;
        if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// A stream over bytes that its owner keeps alive, for a parser that reads
// them.
class MemoryInputStream : public std::istream {
public:
    MemoryInputStream(const unsigned char* data, size_t size) : std::istream(nullptr), m_buf(data, size) {
        rdbuf(&m_buf);
    }
    void Repoint(const unsigned char* data, size_t size) { m_buf.Repoint(data, size); }
    const unsigned char* Data() const { return m_buf.Data(); }
    size_t Size() const { return m_buf.Size(); }

private:
    MemoryStreamBuf m_buf;
};

}  // namespace QORPDFCoreLib
