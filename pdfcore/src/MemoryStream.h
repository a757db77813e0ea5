// An input stream over bytes held elsewhere, read in place without a copy.
#pragma once

#include <cstring>
#include <functional>
#include <istream>
#include <streambuf>
#include <utility>
#include <vector>

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

// A stream buffer whose bytes ahead of the read position a lexer may pass
// over in one step, rather than a call per byte.
class ReadAheadBuf : public std::streambuf {
public:
    // The bytes from the read position to the end of those held now (more
    // may follow once they are read), and a move of that position past `n`
    // of them.
    const char* Ahead(size_t& size) const {
        size = static_cast<size_t>(egptr() - gptr());
        return gptr();
    }
    void Pass(size_t n) { setg(eback(), gptr() + n, egptr()); }
    // Whether what Ahead shows reaches the end of the input.
    bool ShowsToTheEnd() const { return m_toTheEnd; }

protected:
    bool m_toTheEnd = true;
};

class MemoryStreamBuf final : public ReadAheadBuf {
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

// Bytes that come a piece at a time (data being decoded as they are read),
// or all at once from memory: only a window of them is held, so reading
// them costs the window, not their size. Forward reading only.
class PieceStreamBuf final : public ReadAheadBuf {
public:
    // Up to `room` more bytes into `into`; 0 once there are no more.
    using Source = std::function<size_t(char* into, size_t room)>;
    explicit PieceStreamBuf(Source source, size_t window = size_t(1) << 16)
        : m_source(std::move(source)), m_window(window < 64 ? 64 : window) {
        setg(nullptr, nullptr, nullptr);
        m_toTheEnd = false;
    }
    // Bytes held elsewhere, read in place.
    PieceStreamBuf(const char* data, size_t size) : m_window(0), m_ended(true) {
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + size);
    }
    // At least `n` bytes ahead of the read position where the source still
    // has them (a look ahead of a few bytes); fewer only at the end.
    void Ensure(size_t n) {
        while (!m_ended && static_cast<size_t>(egptr() - gptr()) < n) {
            // The bytes not read yet go to the front before the room grows
            // (growing moves them).
            const size_t kept = static_cast<size_t>(egptr() - gptr());
            if (kept != 0 && gptr() != m_buffer.data()) std::memmove(m_buffer.data(), gptr(), kept);
            if (m_buffer.size() < kept + m_window) m_buffer.resize(kept + m_window);
            const size_t got = m_source(m_buffer.data() + kept, m_buffer.size() - kept);
            if (got == 0) m_ended = m_toTheEnd = true;
            setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + kept + got);
        }
    }

protected:
    int_type underflow() override {
        Ensure(1);
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    Source m_source;
    size_t m_window = 0;
    std::vector<char> m_buffer;
    bool m_ended = false;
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
