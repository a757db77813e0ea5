// Documents the benchmarks make in memory: pages with their content
// streams, written with a classic cross-reference table or an uncompressed
// cross-reference stream; and a signer's RSA key with a self-signed
// certificate.
#pragma once

#include <stdlib.h>
#include <algorithm>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchKeys.h"

namespace benchsupport {

// offsets is indexed by object number and slot 0 stands for the free object 0, so its size is both
// the entry count and /Size. Object 1 must be the catalog, as /Root names it. trailerExtra goes
// inside the trailer dictionary and needs its own leading space.
inline void AppendXRefTable(std::string& pdf, const std::vector<size_t>& offsets, const std::string& trailerExtra) {
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f\r\n";
    char entry[32];
    for (size_t i = 1; i < offsets.size(); ++i) {
        // A classic entry must be exactly 20 bytes, because readers seek by multiplication: 10
        // digits, a space, 5 digits, a space, the letter and CR LF. With the final NUL that is 21,
        // within the buffer.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets[i]);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R" + trailerExtra + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

// Rows of an uncompressed cross-reference stream: type 1 with a 4-byte
// offset, type 2 with the object stream's number and the index.
struct XRefRow {
    int type;
    unsigned int second;
    // Written as two bytes, so values above 65535 would lose their high part.
    unsigned int third;
};

// Rows must be in object-number order from 0. The stream takes the next number and adds a row for
// itself, which is why rows is a copy. A one-page document brings 5 rows, so the stream is object
// 5, /Size is 6 and the data is 6 * 7 = 42 bytes.
inline void AppendXRefStream(std::string& pdf, std::vector<XRefRow> rows) {
    const size_t at = pdf.size();
    const unsigned int self = static_cast<unsigned int>(rows.size());
    rows.push_back({1, static_cast<unsigned int>(at), 0});
    std::string data;
    for (const XRefRow& r : rows) {
        data += static_cast<char>(r.type);
        // Fields are big-endian, as the format requires: offset 300 is written as 00 00 01 2C.
        for (int k = 3; k >= 0; --k) data += static_cast<char>((r.second >> (8 * k)) & 0xFF);
        data += static_cast<char>((r.third >> 8) & 0xFF);
        data += static_cast<char>(r.third & 0xFF);
    }
    pdf += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(rows.size()) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
}

// A document of `pages` pages; content(i) is the content stream of page i.
inline std::string PagesDocument(int pages, const std::function<std::string(int)>& content, bool xrefStream) {
    // The four bytes above 127 in the comment line tell transfer tools that the file is binary.
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    // Numbers are fixed in advance: 1 is the catalog, 2 the page tree, page i is 3 + 2i and its
    // content 4 + 2i. Two pages thus use objects 1 to 6 and 7 slots.
    std::vector<size_t> offsets(3 + 2 * pages, 0);
    auto object = [&](int number, const std::string& body) {
        // Taken before anything is appended, so the offset points at the object number itself.
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 595 842] >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        object(page, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>");
        const std::string text = content(i);
        object(page + 1, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    if (!xrefStream) {
        AppendXRefTable(pdf, offsets, "");
    } else {
        std::vector<XRefRow> rows;
        // Object 0 heads the free list, with generation 65535 as in the classic table.
        rows.push_back({0, 0, 65535});
        for (size_t i = 1; i < offsets.size(); ++i) rows.push_back({1, static_cast<unsigned int>(offsets[i]), 0});
        AppendXRefStream(pdf, rows);
    }
    return pdf;
}

// About `bytes` bytes of pages, each with an uncompressed content stream
// of 50 kB.
inline std::string SizedDocument(size_t bytes, bool xrefStream) {
    static constexpr size_t perPage = 50000;
    // Division rounds down but never below one page: 120,000 bytes give 2 pages and 20,000 give 1.
    const int pages = static_cast<int>(std::max<size_t>(1, bytes / perPage));
    // The fixed seed makes repeated runs of one build measure the same document. The generator is
    // shared between pages, so their contents differ.
    std::mt19937 gen(7);
    return PagesDocument(
        pages,
        [&gen](int) {
            std::string text;
            while (text.size() < perPage)
                text += std::to_string(gen() % 600) + " " + std::to_string(gen() % 800) + " Td (W" +
                        std::to_string(gen() % 100000) + ") Tj\n";
            return text;
        },
        xrefStream);
}

// ---- files

inline std::string TempDir() {
    // The static makes one directory per process, shared by later calls. mkdtemp rewrites the X
    // characters in place, hence the writable array.
    static std::string dir = [] {
        char name[] = "/tmp/pelmora-bench-XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

inline std::string WriteTemp(const std::string& name, const std::string& bytes) {
    const std::string path = TempDir() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file has been flushed
    // before its path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A file's bytes in a fresh buffer that is not cleared first.
struct FileBytes {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};

inline FileBytes ReadAll(const std::string& path) {
    // Opening at the end makes tellg give the file size; the position is set back to the start
    // before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    FileBytes bytes;
    bytes.size = static_cast<size_t>(in.tellg());
    bytes.data.reset(new unsigned char[bytes.size]);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data.get()), static_cast<std::streamsize>(bytes.size));
    return bytes;
}

}  // namespace benchsupport
