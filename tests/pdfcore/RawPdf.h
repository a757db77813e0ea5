// Small PDFs written byte by byte in the tests, for inputs no tool would
// write: broken, hostile or hand-laid-out files.
#pragma once

#include <zlib.h>

#include <map>
#include <string>

namespace pdftest {

class RawPdf {
public:
    RawPdf() : m_bytes("%PDF-1.7\n") {}

    // "n 0 obj", the body and "endobj".
    RawPdf& Obj(unsigned int n, const std::string& body) {
        m_offsets[n] = m_bytes.size();
        m_bytes += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        return *this;
    }
    // A stream object with the given dictionary entries (no /Length) and data.
    RawPdf& Stream(unsigned int n, const std::string& entries, const std::string& data) {
        return Obj(
            n, "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream");
    }
    RawPdf& Raw(const std::string& bytes) {
        m_bytes += bytes;
        return *this;
    }
    size_t Size() const { return m_bytes.size(); }
    size_t OffsetOf(unsigned int n) const { return m_offsets.at(n); }

    // A classic section listing 0 to the highest object (gaps free), the
    // trailer with the given entries, startxref and %%EOF.
    std::string Finish(const std::string& trailerEntries) {
        const size_t xref = m_bytes.size();
        const unsigned int highest = m_offsets.empty() ? 0 : m_offsets.rbegin()->first;
        m_bytes += "xref\n0 " + std::to_string(highest + 1) + "\n";
        char line[32];
        for (unsigned int n = 0; n <= highest; ++n) {
            auto it = m_offsets.find(n);
            if (it == m_offsets.end())
                std::snprintf(line, sizeof(line), "%010u %05u f \n", 0u, n == 0 ? 65535u : 0u);
            else
                std::snprintf(line, sizeof(line), "%010zu 00000 n \n", it->second);
            m_bytes += line;
        }
        m_bytes += "trailer\n<< /Size " + std::to_string(highest + 1) + " " + trailerEntries + " >>\nstartxref\n" +
                   std::to_string(xref) + "\n%%EOF\n";
        return m_bytes;
    }
    // startxref pointing at `offset`, and %%EOF.
    std::string FinishAt(size_t offset) { return m_bytes + "startxref\n" + std::to_string(offset) + "\n%%EOF\n"; }

    // zlib-format deflate of `count` zero bytes, made in rounds.
    static std::string DeflatedZeros(size_t count) {
        z_stream z = {};
        deflateInit(&z, 9);
        static const unsigned char zeros[1 << 16] = {};
        std::string out;
        unsigned char buffer[1 << 16];
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (z.avail_in == 0 && count > 0) {
                const size_t n = count < sizeof(zeros) ? count : sizeof(zeros);
                z.next_in = const_cast<unsigned char*>(zeros);
                z.avail_in = static_cast<uInt>(n);
                count -= n;
            }
            z.next_out = buffer;
            z.avail_out = sizeof(buffer);
            status = deflate(&z, count == 0 && z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - z.avail_out);
        }
        deflateEnd(&z);
        return out;
    }

private:
    std::string m_bytes;
    std::map<unsigned int, size_t> m_offsets;
};

}  // namespace pdftest
