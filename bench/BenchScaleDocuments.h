// Valid documents of many objects or many pages, as producers write them:
// every object in its own place behind a classic cross-reference table, or
// fully compressed (every object that is not a stream in Flate-compressed
// object streams of 100, behind a Flate-compressed cross-reference stream,
// as qpdf's --object-streams=generate writes them). The same shapes are
// made by bench/whole_process.py for the whole-process runs.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace benchsupport {

// One indirect object, numbered by its place in the list plus one; a
// stream's dictionary gets its /Length here.
struct ScaleObject {
    std::string body;  // a dictionary or another value; a stream's dictionary
    std::string data;  // a stream's data
    bool stream = false;
};

inline std::string Deflate(const std::string& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(in.data()),
              static_cast<uLong>(in.size()), 6);
    out.resize(size);
    return out;
}

inline std::string StreamObject(const std::string& dictionary, const std::string& data) {
    // The dictionary closes with ">>": /Length goes before it.
    return dictionary.substr(0, dictionary.size() - 2) + "/Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// The objects written in order, object 1 the catalog.
inline std::string WriteScaleDocument(const std::vector<ScaleObject>& objects, bool compressed) {
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    const size_t count = objects.size();
    auto header = [&pdf](size_t number) { pdf += std::to_string(number) + " 0 obj\n"; };
    if (!compressed) {
        std::vector<size_t> offsets(count + 1, 0);
        for (size_t i = 0; i < count; ++i) {
            offsets[i + 1] = pdf.size();
            header(i + 1);
            const ScaleObject& o = objects[i];
            pdf += (o.stream ? StreamObject(o.body, o.data) : o.body) + "\nendobj\n";
        }
        const size_t xref = pdf.size();
        pdf += "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f\r\n";
        char entry[32];
        for (size_t i = 1; i <= count; ++i) {
            std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets[i]);
            pdf += entry;
        }
        pdf += "trailer\n<< /Size " + std::to_string(count + 1) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }
    // Rows: type, field 2, field 3; object streams and the cross-reference
    // stream are numbered after the document's objects.
    struct Row {
        unsigned type, second, third;
    };
    std::vector<Row> rows(count + 1, Row{0, 0, 65535});
    const size_t perStream = 100;
    size_t next = count + 1;
    std::vector<size_t> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        const size_t number = next++;
        std::string offsets, values;
        for (size_t k = 0; k < pending.size(); ++k) {
            offsets += std::to_string(pending[k]) + " " + std::to_string(values.size()) + " ";
            values += objects[pending[k] - 1].body + "\n";
            rows[pending[k]] = Row{2, static_cast<unsigned>(number), static_cast<unsigned>(k)};
        }
        rows.push_back(Row{1, static_cast<unsigned>(pdf.size()), 0});
        header(number);
        pdf += StreamObject("<< /Type /ObjStm /N " + std::to_string(pending.size()) + " /First " +
                                std::to_string(offsets.size()) + " /Filter /FlateDecode >>",
                            Deflate(offsets + values)) +
               "\nendobj\n";
        pending.clear();
    };
    for (size_t i = 0; i < count; ++i) {
        const ScaleObject& o = objects[i];
        if (!o.stream) {
            pending.push_back(i + 1);
            if (pending.size() == perStream) flush();
            continue;
        }
        rows[i + 1] = Row{1, static_cast<unsigned>(pdf.size()), 0};
        header(i + 1);
        pdf += StreamObject(o.body, o.data) + "\nendobj\n";
    }
    flush();
    const size_t self = next;
    rows.push_back(Row{1, static_cast<unsigned>(pdf.size()), 0});
    std::string data;
    for (const Row& r : rows) {
        data += static_cast<char>(r.type);
        for (int k = 3; k >= 0; --k) data += static_cast<char>((r.second >> (8 * k)) & 0xFF);
        data += static_cast<char>((r.third >> 8) & 0xFF);
        data += static_cast<char>(r.third & 0xFF);
    }
    const size_t xref = pdf.size();
    header(self);
    pdf += StreamObject("<< /Type /XRef /Size " + std::to_string(rows.size()) +
                            " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode >>",
                        Deflate(data)) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// One page whose resources name `count` graphics states, each its own
// small indirect object: objects 1 to 5 are the catalog, the page tree,
// the page, its content and its resources; 6 on the graphics states.
inline std::string ManyObjectsDocument(int count, bool compressed) {
    std::vector<ScaleObject> objects;
    objects.push_back({"<< /Type /Catalog /Pages 2 0 R >>", "", false});
    objects.push_back({"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>", "", false});
    objects.push_back({"<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 4 0 R >>", "", false});
    objects.push_back({"<< >>", "q /G0 gs 72 720 m 300 720 l S Q", true});
    std::string states = "<< /ExtGState <<";
    for (int i = 0; i < count; ++i) states += " /G" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R";
    objects.push_back({states + " >> >>", "", false});
    for (int i = 0; i < count; ++i)
        objects.push_back({"<< /Type /ExtGState /LW " + std::to_string(1 + i % 10) + " >>", "", false});
    return WriteScaleDocument(objects, compressed);
}

// `pages` pages in one page tree node, each with a small content stream
// that draws a line: object 1 the catalog, 2 the page tree, then each
// page and its content.
inline std::string ManyPagesDocument(int pages, bool compressed) {
    std::vector<ScaleObject> objects;
    objects.push_back({"<< /Type /Catalog /Pages 2 0 R >>", "", false});
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back(
        {"<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 595 842] >>", "",
         false});
    for (int i = 0; i < pages; ++i) {
        objects.push_back(
            {"<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * i) + " 0 R >>", "", false});
        objects.push_back({"<< >>",
                           "72 " + std::to_string(100 + i % 600) + " m 300 " + std::to_string(100 + i % 600) + " l S",
                           true});
    }
    return WriteScaleDocument(objects, compressed);
}

}  // namespace benchsupport
