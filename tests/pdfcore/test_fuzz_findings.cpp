// Inputs found by fuzzing the PDF core: each once crashed, hung or ran out of
// bounds, and must now end in its error.
#include <gtest/gtest.h>

#include <string>

#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"

using namespace QORPDFCoreLib;
using pdftest::RawPdf;

// A page tree node listed as a kid more than once: the walk would enter its
// subtree once per path, which doubles with every level of such nodes.
TEST(PdfFuzzFindings, PageTreeNodeSharedByKids) {
    const struct {
        const char* name;
        int levels;
    } cases[] = {{"one node listed twice", 1}, {"shared on 40 levels", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPdf p;
        p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        for (int level = 0; level < c.levels; ++level) {
            const std::string kid = std::to_string(level + 3) + " 0 R ";
            p.Obj(level + 2, "<< /Type /Pages /Kids [" + kid + kid + "] /Count 5 >>");
        }
        p.Obj(c.levels + 2, "<< /Type /Pages /Kids [] /Count 5 >>");
        const std::string bytes = p.Finish("/Root 1 0 R");
        PDFFile file;
        file.OpenBuffer(pdftest::Array(bytes));
        EXPECT_EQ(pdftest::InnermostError([&] { file.m_doc->GetPage(1, -1); }), L"Page tree is too deep or has a loop");
    }
}
