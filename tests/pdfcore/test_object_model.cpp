// The edit rule, dirty state, copies, reference resolution and the container
// operations of the object model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "../support/TableShares.h"
#include "PDFToken.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFSingleTypeArray.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/XRefTable.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::Bytes;
using pdftest::TestDoc;

namespace {

// Runs f and returns the message of the PDFCoreException it throws.
template <class E = PDFCoreException>
std::wstring MessageOf(const std::function<void()>& f, int* number = nullptr) {
    // An exception of another class than E is not caught here and fails the test, so each call
    // checks the class as well as the message. The number is written only when E is thrown; a
    // caller that reuses its variable would otherwise see the earlier value.
    try {
        f();
    } catch (const E& e) {
        if (number != nullptr) *number = e.GetErrorNumber();
        return e.GetErrorMessage().c_str();
    }
    return L"<no exception>";
}

}  // namespace

TEST(PdfObjectModel, EditRuleFollowsTheUpdatesRevision) {
    TestDoc doc(1);
    // The object is put in under number 3 in revision 0, and Put returns the same pointer typed as
    // the base class, which the cast turns back.
    PDFInteger* loaded = static_cast<PDFInteger*>(doc.Put(3, 0, PDFInteger::CreateDirect(7)));
    doc.Finish();
    // Loaded objects are read-only once the updates revision exists.
    EXPECT_FALSE(loaded->isEditable());
    // The refusal comes before the change, so the number is still 3 afterwards.
    EXPECT_EQ(MessageOf([&] { loaded->SetObjectNumber(9); }), L"PDFObj::SetObjectNumber() : Object is not editable.");
    EXPECT_EQ(loaded->GetObjectNumber(), 3u);
    EXPECT_EQ(MessageOf([&] { loaded->SetValue(1); }), L"PDFInteger::SetValue() : Object is not editable.");
    unsigned long offset = 0;
    // Encoding counts as a change too, since it records offset and size in the object. An object
    // of an older revision therefore cannot be written in place.
    EXPECT_EQ(MessageOf([&] { loaded->Encode(offset); }), L"PDFInteger::Encode() : Object is not editable.");
    EXPECT_EQ(loaded->GetValue(), 7);

    // Every refusal names the setter that was refused.
    const struct {
        // The calls are stored as functions and run later in the loop. They capture by reference,
        // so the object and the offset must outlive the table.
        std::function<void()> call;
        const wchar_t* message;
    } setters[] = {
        {[&] { loaded->SetIsInObjectStream(true); }, L"PDFObj::SetIsInObjectStream() : Object is not editable."},
        {[&] { loaded->SetParent(nullptr); }, L"PDFObj::SetParent() : Object is not editable."},
        {[&] { loaded->SetDoc(nullptr); }, L"PDFObj::SetDoc() : Object is not editable."},
        {[&] { loaded->SetDirty(); }, L"PDFObj::SetDirty() : Object is not editable."},
        {[&] { loaded->ClearDirty(); }, L"PDFObj::ClearDirty() : Object is not editable."},
        {[&] { loaded->SetIsDirect(true); }, L"PDFObj::SetIsDirect() : Object is not editable."},
        {[&] { loaded->SetGenerationNumber(1); }, L"PDFObj::SetGenerationNumber() : Object is not editable."},
        {[&] { loaded->SetByteSize(1); }, L"PDFObj::SetByteSize() : Object is not editable."},
        {[&] { loaded->SetByteOffset(1); }, L"PDFObj::SetByteOffset() : Object is not editable."},
        {[&] { loaded->EncodeIndirect(offset, false); }, L"PDFObj::EncodeIndirect() : Object is not editable."},
    };
    for (const auto& s : setters) EXPECT_EQ(MessageOf<PDFObjException>(s.call), s.message);

    // Its copy in the updates revision is editable and dirty with its parents.
    XRefTableData* record = doc.GetXRefTable()->GetXRefRecord(3, -1, true);
    ASSERT_NE(record, nullptr);
    PDFInteger* copy = static_cast<PDFInteger*>(record->obj.get());
    ASSERT_NE(copy, loaded);
    // Loaded objects are in revision 0 here, so the updates revision that follows is number 1.
    EXPECT_EQ(copy->GetRevision(), 1);
    copy->SetValue(8);
    EXPECT_TRUE(copy->GetDirty());
    EXPECT_EQ(loaded->GetValue(), 7);
    // Both versions stay reachable: revision 0 still gives the loaded 7 and -1 gives the copy with
    // 8. Neither lookup may replace the other's object.
    EXPECT_EQ(doc.GetObject(3, 0, true), loaded);
    EXPECT_EQ(doc.GetObject(3, -1, true), copy);
}

TEST(PdfObjectModel, LoadedObjectWithoutDocumentRefusesEverySetter) {
    PDFInteger i(0, 0, nullptr);
    // Revision 0 makes the object look loaded. Whether it can be edited then depends on the
    // document's updates revision, and without a document the question ends in an exception and
    // not in a plain false.
    i.SetRevision(0);
    EXPECT_EQ(MessageOf<PDFObjException>([&] { i.SetObjectNumber(1); }),
              L"Error in PDFObj::isEditable(): m_doc is NULL.");
    EXPECT_EQ(MessageOf<PDFObjException>([&] { i.SetValue(1); }), L"Error in PDFObj::isEditable(): m_doc is NULL.");
    // A new object without document is editable.
    PDFInteger fresh(0, 0, nullptr);
    fresh.SetObjectNumber(4);
    fresh.SetByteOffset(10);
    EXPECT_TRUE(fresh.GetDirty());
}

TEST(PdfObjectModel, DirtyGoesUpClearingGoesDown) {
    // Three levels are built, a dictionary, an array in it and an integer in that, so that a
    // change has to travel over more than one step in either direction.
    PDFDictionary parent(0, 0, nullptr);
    PDFArray* child = new PDFArray(0, 0, nullptr);
    parent.SetDictEntry(QORStringW(L"K"), child, true);
    PDFInteger* grandchild = PDFInteger::CreateDirect(1);
    child->Add(grandchild);
    // Clearing the top reaches all three levels, which gives the steps below a state in which
    // nothing is dirty.
    parent.ClearDirty();
    EXPECT_FALSE(parent.GetDirty());
    EXPECT_FALSE(child->GetDirty());
    EXPECT_FALSE(grandchild->GetDirty());
    // Marking the innermost object marks each holder above it, so a writer can find the change
    // from the top.
    grandchild->SetDirty();
    EXPECT_TRUE(child->GetDirty());
    EXPECT_TRUE(parent.GetDirty());
    // Clearing in the middle cleans what is below and leaves the dictionary above dirty, since it
    // may have other changes to write.
    child->ClearDirty();
    EXPECT_FALSE(grandchild->GetDirty());
    EXPECT_TRUE(parent.GetDirty());
    // A parent cleared does not travel upward either; SetParent(null) drops the document.
    TestDoc doc;
    // The document set on the outermost holder reaches the integer two levels down.
    parent.SetDoc(&doc);
    EXPECT_EQ(grandchild->GetDoc(), &doc);
    grandchild->SetParent(nullptr);
    EXPECT_EQ(grandchild->GetDoc(), nullptr);
    // The parent is put back so that the tree is whole again when the dictionary is destroyed.
    grandchild->SetParent(child);
}

TEST(PdfObjectModel, CopiesAreEditableAndDeep) {
    TestDoc doc(1);
    PDFDictionary* loaded = new PDFDictionary(0, 0, nullptr);
    loaded->SetDictEntry<PDFInteger, int>(QORStringW(L"N"), 1, true);
    doc.Put(2, 0, loaded);
    loaded->SetDirtyInternal();
    doc.Finish();
    // The copy has revision -1 and so can be edited, though its source cannot. It keeps object
    // number 2 and the document but is not entered there, so the test owns it and frees it.
    std::unique_ptr<PDFDictionary> copy(static_cast<PDFDictionary*>(loaded->MakeCopy()));
    EXPECT_EQ(copy->GetRevision(), -1);
    EXPECT_EQ(copy->GetObjectNumber(), 2u);
    EXPECT_EQ(copy->GetDoc(), &doc);
    EXPECT_TRUE(copy->GetDirty());
    EXPECT_TRUE(copy->IsEqual(loaded));
    // The change is made in the copy alone. With shared entries it would reach the loaded
    // dictionary too, and the two would still be equal.
    copy->SetDictEntry<PDFInteger, int>(QORStringW(L"N"), 2, true);
    EXPECT_FALSE(copy->IsEqual(loaded));
    EXPECT_NE(copy->GetDictEntry(QORStringW(L"N")), loaded->GetDictEntry(QORStringW(L"N")));
}

// An object reads the same whichever index names its revision (its own,
// the newest, the updates revision) and in whatever order they are asked,
// the readers by revision of the library (the changed-object listing, the
// ambiguity walk over object streams) included: an object first read by
// its own revision is carried to the newer ones as a copy of its class, and
// a class that cannot be copied must not make the later reading fail.
// One test for each of the three documents: each reads every object by
// every revision index in many orders.
class PdfObjectModelDocuments : public tabletest::TableShares<3> {};

TEST_P(PdfObjectModelDocuments, ObjectsReadTheSameByEveryRevisionIndexInAnyOrder) {
    // The share's name is part of the directory, because shares may run at the same time and each
    // writes all three files.
    const std::string dir = pdftest::ScratchDir("object-revisions-" + ShareName());
    // One object of every class the parser gives a dictionary or a stream,
    // and plain values; the fonts read by no class (TrueType, Type1) are
    // dictionaries.
    pdftest::RawPdf raw;
    raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
        .Obj(3,
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 9 0 R /F3 10 0 R "
             ">> /XObject << /X1 11 0 R /X2 12 0 R /X3 13 0 R >> >> >>")
        .Stream(4, "", "BT /F1 24 Tf 72 700 Td <0041> Tj /F2 12 Tf (b) Tj /F3 12 Tf (c) Tj ET /X1 Do")
        .Obj(5,
             "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
             "/ToUnicode 20 0 R >>")
        .Obj(6,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo 8 0 R /FontDescriptor 7 "
             "0 R /DW 600 /CIDToGIDMap /Identity >>")
        .Obj(7,
             "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /ItalicAngle 0 /Ascent 900 /Descent -200 "
             "/CapHeight 700 /StemV 80 /FontBBox [0 -200 1000 900] >>")
        .Obj(8, "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>")
        .Obj(9, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 32 /Widths [250] >>")
        .Obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .Stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f")
        .Stream(12, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(1, '\x80'))
        .Stream(13, "/Type /XObject /Subtype /PS", "% nothing")
        .Obj(14,
             "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange [0 1 2 3] /Contents "
             "<00> >>")
        .Obj(15,
             "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 /ByteRange [0 1 2 3] "
             "/Contents <00> >>")
        .Obj(16, "<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 /Length 128 >>")
        .Obj(17, "(a string)")
        .Obj(18, "[1 2.5 /N (s) <41> 5 0 R]")
        .Obj(19, "42")
        .Stream(20, "", "/CIDInit /ProcSet findresource begin end")
        .Obj(21, "<< /Names [14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R] >>");
    // Objects 14 to 19 are listed in object 21, which the trailer names as /Info. That gives the
    // signature, encryption and plain values a path from the trailer, though no page uses them.
    const std::string classic = raw.Finish("/Root 1 0 R /Info 21 0 R");
    const std::string classicPath = dir + "/classic.pdf";
    pdftest::WriteFile(classicPath, classic);
    // The same objects in object streams, written by qpdf.
    const std::string packedPath = dir + "/packed.pdf";
    // Without the second option qpdf drops objects that cannot be reached from the trailer, and a
    // class could be lost from this document. qpdf may also number objects anew, so the numbers
    // are later read from each file and not assumed.
    ASSERT_EQ(pdftest::Run("qpdf --object-streams=generate --preserve-unreferenced '" + classicPath + "' '" +
                           packedPath + "'"),
              0);
    // A second revision that writes the Type0 font and the page again,
    // unchanged: each then has two revisions, the other objects one.
    std::string updated = classic;
    // The offset of the first table goes into /Prev of the new trailer, which links the two
    // revisions. New bytes are only appended, so the offsets in the first table stay right.
    const std::string prev = pdftest::LastStartxrefValue(classic);
    std::map<unsigned int, size_t> at;
    for (unsigned int n : {3u, 5u}) {
        // The offset is taken before the object is appended, so it names the first digit of its
        // header, as the table rows need it.
        at[n] = updated.size();
        updated += std::to_string(n) + " 0 obj\n" + pdftest::LastObjectBody(classic, n) + "\nendobj\n";
    }
    const size_t xref = updated.size();
    // Objects 3 and 5 are not neighbours, so each needs a subsection of its own with its first
    // number and a count of 1.
    updated += "xref\n3 1\n";
    char row[32];
    // A row must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
    // space and a line feed. Readers find rows by multiplying, so a shorter row would shift the
    // following ones.
    std::snprintf(row, sizeof(row), "%010zu 00000 n \n", at[3]);
    updated += row;
    updated += "5 1\n";
    std::snprintf(row, sizeof(row), "%010zu 00000 n \n", at[5]);
    updated += row;
    // /Size is the highest object number plus one, 22 for the objects up to 21, although this
    // revision writes just two of them.
    updated += "trailer\n<< /Size 22 /Root 1 0 R /Info 21 0 R /Prev " + prev + " >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
    const std::string updatedPath = dir + "/updated.pdf";
    pdftest::WriteFile(updatedPath, updated);
    // The second revision is put together by hand, so qpdf confirms it first. A later failure then
    // points to the reading and not to a broken file.
    ASSERT_EQ(pdftest::Run("qpdf --check '" + updatedPath + "' >/dev/null"), 0);

    // The dynamic classes met are collected over the documents of this share and compared with the
    // full list at the end.
    std::set<std::string> classes;
    const std::string paths[] = {classicPath, packedPath, updatedPath};
    for (size_t p = 0; p < std::size(paths); ++p) {
        if (!Mine(p)) continue;
        const std::string& path = paths[p];
        SCOPED_TRACE(path);
        const qorstd::QORArray<unsigned char> bytes = pdftest::Array(pdftest::ReadFile(path));
        std::vector<unsigned int> numbers;
        int revisions = 0;
        {
            // This file serves to list the numbers and count the revisions. It is closed before
            // the comparisons start, and they open files of their own.
            PDFFile file;
            file.OpenBuffer(bytes);
            // Number 0 heads the list of free entries and is no object.
            for (unsigned int n : file.m_doc->GetXRefTable()->GetObjNums(-1))
                if (n != 0) numbers.push_back(n);
            revisions = static_cast<int>(file.m_doc->GetXRefTable()->GetRevisionsCount(true));
        }
        ASSERT_FALSE(numbers.empty());
        // Every index that names a revision the object has: its own and the
        // newer ones, counted from the oldest and from the newest.
        std::vector<int> indexes;
        // With a count of 2 the list is 0, 1, -1, -2. Two of them may name the same revision, once
        // from each end, and that is wanted: both ways of counting must lead to the same reading.
        for (int r = 0; r < revisions; ++r) indexes.push_back(r);
        indexes.push_back(-1);  // the updates revision
        indexes.push_back(-2);  // the newest revision read
        // Reading them first by the library's readers by revision, then by
        // the indexes in every order.
        const struct {
            const char* name;
            std::function<void(PDFDoc*)> before;
        } walks[] = {
            {"no walk first", [](PDFDoc*) {}},
            {"changed objects of every revision first",
             [revisions](PDFDoc* doc) {
                 // The returned lists are dropped. The call is made for what it loads and carries
                 // forward inside the document before the object is asked for.
                 for (int r = 0; r < revisions; ++r) doc->GetXRefTable()->GetChangedObjs(r);
             }},
            {"the ambiguity walk first", [](PDFDoc* doc) { EXPECT_FALSE(doc->IsAmbiguous(nullptr)); }},
        };
        for (unsigned int n : numbers) {
            SCOPED_TRACE("object " + std::to_string(n));
            // The reading of each index on a document that read nothing else.
            std::map<int, std::unique_ptr<PDFFile>> alone;
            std::map<int, PDFObj*> expected;
            for (int index : indexes) {
                alone[index].reset(new PDFFile());
                alone[index]->OpenBuffer(bytes);
                // Each index is read in a file of its own, so no earlier reading of the same
                // object can have influenced the expected one.
                expected[index] = alone[index]->m_doc->GetObject(n, index, true);
                ASSERT_NE(expected[index], nullptr);
            }
            for (const auto& walk : walks) {
                SCOPED_TRACE(walk.name);
                // Every index read first, then each other one: all pairs in
                // both orders.
                for (size_t first = 0; first < indexes.size(); ++first) {
                    std::vector<int> order = indexes;
                    std::rotate(order.begin(), order.begin() + static_cast<long>(first), order.end());
                    // Every second order has its tail reversed, because rotation alone would leave
                    // neighbours mostly in the same sequence. For 0, -1, -2 the orders are 0 -1
                    // -2, then -1 0 -2, then -2 0 -1, and each pair occurs both ways round.
                    if (first % 2 == 1) std::reverse(order.begin() + 1, order.end());
                    std::string named;
                    for (int index : order) named += std::to_string(index) + " ";
                    SCOPED_TRACE("order " + named);
                    // Each order starts with a newly opened file, since the objects and copies
                    // left by the order before would hide a dependence on which index comes first.
                    PDFFile file;
                    file.OpenBuffer(bytes);
                    walk.before(file.m_doc);
                    for (int index : order) {
                        PDFObj* obj = nullptr;
                        // An exception is noted as a failure and the loop goes on, so one bad
                        // index does not hide what the others return.
                        try {
                            obj = file.m_doc->GetObject(n, index, true);
                        } catch (const qorstd::QORException& e) {
                            ADD_FAILURE() << "revision index " << index << ": " << pdftest::Narrow(e.GetErrorMessage());
                            continue;
                        }
                        ASSERT_NE(obj, nullptr);
                        PDFObj* want = expected[index];
                        // The dynamic class is compared separately, because a typed dictionary may
                        // equal a plain one with the same entries. Equality alone would miss an
                        // object carried forward as its base class.
                        EXPECT_EQ(std::string(typeid(*obj).name()), std::string(typeid(*want).name()))
                            << "revision index " << index;
                        // IsEqual is decided by the object it is called on, so both sides are
                        // asked.
                        EXPECT_TRUE(obj->IsEqual(want) && want->IsEqual(obj)) << "revision index " << index;
                        EXPECT_EQ(obj->GetObjectNumber(), want->GetObjectNumber());
                        EXPECT_EQ(obj->GetGenerationNumber(), want->GetGenerationNumber());
                        classes.insert(typeid(*obj).name());
                    }
                }
            }
        }
    }
    // Every class the parser makes was met (each document holds one of each).
    for (const char* name :
         {"PDFFontType0", "PDFFontCIDFontType2", "PDFFontDescriptor", "PDFFontCIDSystemInfo", "PDFPageTreeNode",
          "PDFPage", "PDFStandardSignatureDictionary", "PDFDocTSSignatureDictionary", "PDFStandardEncryptionDictionary",
          "PDFDictionary", "PDFFormXO", "PDFImageXO", "PDFXObject", "PDFStreamContent", "PDFLiteralString", "PDFArray",
          "PDFInteger"}) {
        // The type names are mangled, and in them each name follows its length. PDFPage is also
        // found in 15PDFPageTreeNode, but the character before it there is 5 and not 7, so the
        // longer class does not count as the shorter one.
        const bool met = std::any_of(classes.begin(), classes.end(), [name](const std::string& mangled) {
            const std::string plain(name);
            const size_t at = mangled.find(plain);
            // The whole class name: its length stands right before it.
            return at != std::string::npos &&
                   mangled.compare(at - std::to_string(plain.size()).size(), std::to_string(plain.size()).size(),
                                   std::to_string(plain.size())) == 0;
        });
        EXPECT_TRUE(met) << name;
    }
}

PELMORA_TABLE_SHARES(PdfObjectModelDocuments);

TEST(PdfObjectModel, ConsistencyCheckCountsBrokenInvariants) {
    PDFInteger lonely(0, 0, nullptr);
    testing::internal::CaptureStdout();
    // One broken rule counts as one: the integer has no document. The report goes to standard
    // output, so it is captured around the call and searched afterwards.
    EXPECT_EQ(lonely.CheckConsistency(-1, 0, nullptr), 1u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(": m_doc is not set\n"), std::string::npos);
    EXPECT_EQ(out.find("Expected"), std::string::npos);
    TestDoc doc;
    PDFArray array(0, 0, nullptr);
    // The array gets its document before the integer is added, and the integer has none of its
    // own. A count of 0 shows that Add passed the document on, since without one the entry would
    // be counted.
    array.SetDoc(&doc);
    array.Add(PDFInteger::CreateDirect(1));
    testing::internal::CaptureStdout();
    EXPECT_EQ(array.CheckConsistency(-1, 0, nullptr), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PdfObjectModel, ResolutionFollowsReferencesThroughTheDocument) {
    // Object 5 is a plain value, object 6 refers to itself, and 7 and 8 refer to each other. The
    // first is the normal case, the others are the shortest loops.
    TestDoc doc(1);
    doc.Put(5, 0, PDFInteger::CreateDirect(42));
    PDFReferenceObj* toSelf = PDFReferenceObj::CreateDirect(6, 0);
    doc.Put(6, 0, toSelf);  // object 6 is a reference to itself
    doc.Put(7, 0, PDFReferenceObj::CreateDirect(8, 0));
    doc.Put(8, 0, PDFReferenceObj::CreateDirect(7, 0));
    doc.Finish();
    std::unique_ptr<PDFReferenceObj> ref(PDFReferenceObj::CreateDirect(5, 0));
    ref->SetDoc(&doc);
    // The reference was made in memory and has revision -1. Revision 0 makes it read as one from
    // the loaded file.
    ref->SetRevision(0);
    EXPECT_EQ(PDFInteger::ResolveInteger(ref.get(), &doc)->GetValue(), 42);
    // The question is answered for the object the reference leads to, so it is an integer here and
    // not a reference.
    EXPECT_TRUE(PDFObjHelper::IsTypeof<PDFInteger>(ref.get(), &doc, 0));
    EXPECT_FALSE(PDFObjHelper::IsTypeof<PDFName>(ref.get(), &doc, 0));
    int number = 0;
    // The reference resolves well, but to an integer where a name is asked for. That is reported
    // as a wrong argument and not as a broken document.
    EXPECT_EQ(MessageOf([&] { PDFName::ResolveName(ref.get(), &doc); }, &number), L"obj has bad data type");
    EXPECT_EQ(number, ERR_INVALID_ARGUMENT);
    // A direct value needs no document.
    PDFInteger direct(0, 0, nullptr);
    // An object that already has the asked class is returned as it is, before the document is
    // needed. A null object gives null without an exception.
    EXPECT_EQ(PDFInteger::ResolveInteger(&direct, nullptr), &direct);
    EXPECT_EQ(PDFInteger::ResolveInteger(nullptr, nullptr), nullptr);
    // A reference already is a PDFObj and a PDFReferenceObj, so asking for either returns the
    // reference and does not follow it.
    EXPECT_EQ(PDFObjHelper::ResolvePDFObj<PDFObj>(ref.get(), &doc, 0, true), ref.get());
    EXPECT_EQ(PDFObjHelper::ResolvePDFObj<PDFReferenceObj>(ref.get(), &doc, 0, true), ref.get());

    // The failures differ in kind. Object 0 and endless chains mean a malformed document; a
    // missing document or a wrong class means a wrong argument. The number 21 in one call is the
    // count of steps already taken: it is past the limit and fails even with a null object, so the
    // count is checked first. Object 99 is absent, reads as null and then fails as the wrong
    // class.
    const struct {
        std::function<void()> call;
        const wchar_t* message;
        int number;
    } failures[] = {
        {[&] {
             std::unique_ptr<PDFReferenceObj> r(PDFReferenceObj::CreateDirect(0, 0));
             PDFInteger::ResolveInteger(r.get(), &doc);
         },
         L"Reference to object 0", ERR_MALFORMED_DOCUMENT},
        {[&] { PDFInteger::ResolveInteger(ref.get(), nullptr); }, L"doc is NULL", ERR_INVALID_ARGUMENT},
        {[&] { PDFInteger::ResolveInteger(toSelf, &doc); },
         L"Reference resolve max iterations count exceeded. PDF has probably circular references",
         ERR_MALFORMED_DOCUMENT},
        {[&] { PDFInteger::ResolveInteger(doc.GetObject(7, 0, true), &doc); },
         L"Reference resolve max iterations count exceeded. PDF has probably circular references",
         ERR_MALFORMED_DOCUMENT},
        {[&] { PDFObjHelper::IsTypeof<PDFInteger>(toSelf, &doc, 0); },
         L"Reference resolve max iterations count exceeded. PDF has probably circular references",
         ERR_MALFORMED_DOCUMENT},
        {[&] { PDFObjHelper::ResolvePDFObj<PDFInteger>(nullptr, &doc, 21, true); },
         L"Reference resolve max iterations count exceeded. PDF has probably circular references",
         ERR_MALFORMED_DOCUMENT},
        {[&] {
             std::unique_ptr<PDFReferenceObj> r(PDFReferenceObj::CreateDirect(99, 0));
             PDFObjHelper::ResolvePDFObj<PDFDictionary>(r.get(), &doc, 0, true);
         },
         L"obj has bad data type", ERR_INVALID_ARGUMENT},
    };
    for (const auto& f : failures) {
        int n = 0;
        EXPECT_EQ(MessageOf<PDFException>(f.call, &n), f.message);
        EXPECT_EQ(n, f.number);
    }
    // The reference has a document of its own by SetDoc, but only the one passed in counts, hence
    // the exception. It names the class asked for, in mangled form, and the shared method behind
    // ResolveInteger as its source.
    try {
        PDFInteger::ResolveInteger(ref.get(), nullptr);
    } catch (const PDFException& e) {
        EXPECT_STREQ(e.GetSourceClass().c_str(), "N13QORPDFCoreLib10PDFIntegerE");
        EXPECT_STREQ(e.GetSourceMethod().c_str(), "ResolvePDFObj");
    }
    // An object the document does not hold reads as the document's null.
    std::unique_ptr<PDFReferenceObj> missing(PDFReferenceObj::CreateDirect(99, 0));
    // The missing object gives the document's own null object, the same pointer in both calls. It
    // belongs to the document and must not be freed here.
    EXPECT_EQ(PDFNull::ResolveNull(missing.get(), &doc), doc.GetNullObj());
    EXPECT_EQ(missing->GetObj(&doc), doc.GetNullObj());
    EXPECT_FALSE(PDFObjHelper::IsTypeof<PDFDictionary>(missing.get(), &doc, 0));
    std::unique_ptr<PDFReferenceObj> zero(PDFReferenceObj::CreateDirect(0, 0));
    // Where resolving throws for object 0 or a missing document, the type question just answers
    // false. Endless chains are the exception: they throw here too, as the table above shows.
    EXPECT_FALSE(PDFObjHelper::IsTypeof<PDFInteger>(zero.get(), &doc, 0));
    EXPECT_FALSE(PDFObjHelper::IsTypeof<PDFInteger>(ref.get(), nullptr, 0));
}

TEST(PdfObjectModel, ReferencesAndNulls) {
    TestDoc doc;
    PDFDictionary* target = new PDFDictionary(0, 0, nullptr);
    // The document takes the dictionary over and gives it number 1, the first free one. Only after
    // this can a reference to it be made.
    doc.CreateIndirectObj(target);
    EXPECT_EQ(target->GetObjectNumber(), 1u);
    std::unique_ptr<PDFReferenceObj> ref(PDFReferenceObj::CreateDirect(target));
    EXPECT_EQ(ref->GetValue().GetObjectNum(), 1u);
    // The cast selects the overload that takes an object. A null object and a direct one, which
    // has no number to refer to, are both refused.
    EXPECT_EQ(MessageOf([&] { PDFReferenceObj::CreateDirect(static_cast<PDFObj*>(nullptr)); }),
              L"CreateDirect: obj is null");
    PDFInteger direct(0, 0, nullptr);
    EXPECT_EQ(MessageOf([&] { PDFReferenceObj::CreateDirect(&direct); }),
              L"CreateDirect: can't create PDFReferenceObj for direct object");
    std::unique_ptr<PDFReferenceObj> same(PDFReferenceObj::CreateDirect(1, 0));
    std::unique_ptr<PDFReferenceObj> otherGen(PDFReferenceObj::CreateDirect(1, 1));
    PDFNull null(0, 0, nullptr);
    // References are compared by number and generation without being followed, so 1 0 and 1 1
    // differ.
    EXPECT_TRUE(ref->IsEqual(same.get()));
    EXPECT_FALSE(ref->IsEqual(otherGen.get()));
    EXPECT_FALSE(ref->IsEqual(&null));
    EXPECT_TRUE(null.IsEqual(doc.GetNullObj()));
    EXPECT_FALSE(null.IsEqual(nullptr));
    std::wostringstream text;
    text << PDFReference(12, 0);
    EXPECT_EQ(text.str(), L"|12 0 R|");
    PDFToken integer = PDFToken::GetInstance(PDFToken::INTEGER, 0, 1, 5);
    PDFReferenceObj fromToken(0, 0, nullptr);
    // A token of another kind is refused before anything is taken from it, so the number stays 0.
    EXPECT_EQ(MessageOf([&] { fromToken.FillInstanceViaToken(&integer); }), L"Not valid ReferenceObj token");
    EXPECT_EQ(fromToken.GetValue().GetObjectNum(), 0u);
    EXPECT_EQ(MessageOf([&] { fromToken.GetObj(nullptr); }), L"doc is NULL");
    // The reference leads to the very object that was registered, not to a copy.
    EXPECT_EQ(ref->GetObj(&doc), target);
    // A removed object is the caller's again, and direct.
    doc.RemoveIndirectObj(target);
    EXPECT_TRUE(target->GetIsDirect());
    delete target;
}

// Equality is exact: an integer never equals a real of the same value.
TEST(PdfObjectModel, NumbersCompareExactly) {
    std::unique_ptr<PDFInteger> three(PDFInteger::CreateDirect(3));
    std::unique_ptr<PDFReal> threeReal(PDFReal::CreateDirect(3.0));
    std::unique_ptr<PDFReal> threeHalf(PDFReal::CreateDirect(3.5));
    std::unique_ptr<PDFReal> zero(PDFReal::CreateDirect(0.0));
    std::unique_ptr<PDFReal> negZero(PDFReal::CreateDirect(-0.0));
    std::unique_ptr<PDFReferenceObj> ref(PDFReferenceObj::CreateDirect(3, 0));
    std::unique_ptr<PDFReal> threeAgain(PDFReal::CreateDirect(3.0));
    // Both orders are asked because each class has its own comparison, and neither may convert the
    // other's value.
    EXPECT_FALSE(three->IsEqual(threeReal.get()));
    EXPECT_FALSE(threeReal->IsEqual(three.get()));
    EXPECT_TRUE(threeReal->IsEqual(threeAgain.get()));
    EXPECT_FALSE(three->IsEqual(threeHalf.get()));
    // Zeros of either sign are equal, although they are written differently, as "0" and "-0".
    EXPECT_TRUE(zero->IsEqual(negZero.get()));
    EXPECT_FALSE(three->IsEqual(ref.get()));
    EXPECT_FALSE(three->IsEqual(nullptr));
    // The first argument of ToString is the indent in tabs, and true as the second leaves the
    // indent out.
    EXPECT_EQ(threeHalf->ToString(1, false), L"\t3.5");
    std::unique_ptr<PDFReal> big(PDFReal::CreateDirect(1234567));
    // ToString shows six significant digits and may use an exponent, so its text must not go into
    // a file. Encode writes the same value in full.
    EXPECT_EQ(big->ToString(0, false), L"1.23457e+06");
    std::unique_ptr<PDFReal> tenth(PDFReal::CreateDirect(0.1));
    EXPECT_EQ(tenth->ToString(1, true), L"0.1");
    PDFToken integer = PDFToken::GetInstance(PDFToken::INTEGER, 0, 1, 5);
    PDFToken real = PDFToken::GetInstance(PDFToken::REAL, 0, 1, 5.0, 0);
    PDFReal r(0, 0, nullptr);
    PDFInteger i(0, 0, nullptr);
    // Tokens are not converted between the kinds: an integer token with the value 5 cannot fill a
    // real, nor a real token with 5.0 an integer.
    EXPECT_EQ(MessageOf([&] { r.FillInstanceViaToken(&integer); }), L"Not valid Real token");
    EXPECT_EQ(MessageOf([&] { i.FillInstanceViaToken(&real); }), L"Not valid Integer token");
    EXPECT_EQ(MessageOf([&] { i.FillInstanceViaToken(nullptr); }), L"token is NULL");
    std::unique_ptr<PDFBoolean> t(PDFBoolean::CreateDirect(true));
    PDFToken tt = PDFToken::GetInstance(PDFToken::BOOL_TRUE, 0, 4, 0);
    PDFBoolean parsed(0, 0, &tt);
    EXPECT_TRUE(t->IsEqual(&parsed));
    EXPECT_FALSE(t->IsEqual(three.get()));
    EXPECT_EQ(t->ToString(3, true), L"true");
    // Strings compare every byte, also after a NUL that ends their text;
    // what no class compares (file structure read as an object) equals
    // nothing but itself.
    PDFHexString palette(0, 0, nullptr), changed(0, 0, nullptr), same(0, 0, nullptr);
    // The length 6 is given because of the zeros inside. The first two strings differ in the last
    // byte alone, well behind the first zero, which a comparison as text would not reach.
    palette.SetByteString(pdftest::Array(std::string("\xFF\0\0\0\xFF\0", 6)));
    changed.SetByteString(pdftest::Array(std::string("\xFF\0\0\0\xFF\xFF", 6)));
    same.SetByteString(pdftest::Array(std::string("\xFF\0\0\0\xFF\0", 6)));
    EXPECT_FALSE(palette.IsEqual(&changed));
    EXPECT_TRUE(palette.IsEqual(&same));
    PDFObj keyword(PDFObj::PDF_OBJ, 0, 0, nullptr), other(PDFObj::PDF_OBJ, 0, 0, nullptr);
    EXPECT_FALSE(keyword.IsEqual(&other));
    EXPECT_FALSE(keyword.IsEqual(t.get()));
    EXPECT_TRUE(keyword.IsEqual(&keyword));
}

TEST(PdfObjectModel, ArrayOperations) {
    PDFArray a(0, 0, nullptr);
    for (int v : {10, 20, 5, 8}) a.Add(PDFInteger::CreateDirect(v));
    EXPECT_TRUE(a.IsRectangle());
    // The getters read fixed slots and do not sort the corners: the lower left x is slot 0, 10,
    // and the upper right x is slot 2, although its 5 is smaller.
    EXPECT_EQ(a.RectGetLLX(), 10);
    EXPECT_EQ(a.RectGetURX(), 5);
    EXPECT_EQ(a.RectGetURY(), 8);
    // A matrix needs six entries, so an array of four is refused and not read in part.
    EXPECT_EQ(MessageOf([&] { a.MatrixGetA(); }), L"PDFArray is not a matrix");
    EXPECT_EQ(MessageOf([&] { a.GetEntryAsDouble(-1); }), L"Index out of bounds");
    EXPECT_EQ(MessageOf([&] { a.GetEntryAsDouble(4); }), L"Index out of bounds");
    a.RectSet(0, 0, 100, 50);
    ASSERT_EQ(a.Size(), 4u);
    // RectSet replaces the integers with new reals, also for whole values. Pointers to the old
    // entries must not be used after it.
    for (unsigned long i = 0; i < 4; ++i) EXPECT_NE(dynamic_cast<PDFReal*>(a.GetAt(i)), nullptr);
    EXPECT_EQ(a.RectGetURY(), 50);
    // A fifth entry is enough to end the rectangle, even though the first four are still numbers.
    a.Add(PDFName::CreateDirect(QORStringW(L"X")));
    EXPECT_EQ(MessageOf([&] { a.RectGetLLX(); }), L"PDFArray is not a rectangle");
    EXPECT_EQ(MessageOf([&] { a.GetEntryAsDouble(4); }), L"Array entry is not a number");
    // The refill drops all five old entries, the name included, and leaves the six numbers of a
    // matrix. The third getter reads slot 2 and the sixth slot 5.
    a.MatrixSet(1, 0, 0, 1, 5, 6);
    EXPECT_TRUE(a.IsMatrix());
    EXPECT_EQ(a.MatixGetC(), 0);
    EXPECT_EQ(a.MatrixGetF(), 6);

    // Of these rows just the four integers make a byte range. An odd count, an empty array and a
    // real among the entries are each turned down.
    const struct {
        std::vector<double> values;
        bool integers;
        bool byteRange;
    } ranges[] = {{{0, 10, 20, 30}, true, true},
                  {{0, 10, 20}, true, false},
                  {{5}, true, false},
                  {{}, true, false},
                  {{0, 1.5}, false, false}};
    for (const auto& r : ranges) {
        PDFArray b(0, 0, nullptr);
        // Zero is added as an integer in the last row too, so that row mixes an integer with a
        // real. The cast gives both branches of the choice one common type.
        for (double v : r.values)
            b.Add(r.integers || v == 0 ? static_cast<PDFObj*>(PDFInteger::CreateDirect(static_cast<int>(v)))
                                       : PDFReal::CreateDirect(v));
        EXPECT_EQ(b.IsByteRange(), r.byteRange);
    }

    // Equality and the list of differences.
    PDFArray x(0, 0, nullptr), y(0, 0, nullptr);
    // At index 1 the values are 2 and 5, so that index is listed. Index 2 exists on one side only
    // and shows up in the size difference, 3 minus 2, and not in the list.
    for (int v : {1, 2, 3}) x.Add(PDFInteger::CreateDirect(v));
    for (int v : {1, 5}) y.Add(PDFInteger::CreateDirect(v));
    qorstd::QORArray<int> differing;
    int sizeDifference = 0;
    EXPECT_FALSE(x.Compare(&y, differing, sizeDifference));
    ASSERT_EQ(differing.GetSize(), 1u);
    EXPECT_EQ(differing.GetAt(0), 1);
    EXPECT_EQ(sizeDifference, 1);
    PDFSingleTypeArray<PDFInteger, int> ints(0, 0, nullptr);
    // The typed Add builds the entry from the plain value and returns the array, which allows the
    // chain.
    ints.Add(1)->Add(2);
    PDFArray plain(0, 0, nullptr);
    plain.Add(PDFInteger::CreateDirect(1));
    plain.Add(PDFReal::CreateDirect(2.0));
    EXPECT_FALSE(plain.IsEqual(&ints));  // 2.0 is no 2
    EXPECT_FALSE(ints.IsEqual(&plain));
    // With the real replaced by the integer 2, the entries agree in class and value, and then the
    // typed and the plain array are equal from both sides.
    plain.Delete(1);
    plain.Add(PDFInteger::CreateDirect(2));
    EXPECT_TRUE(plain.IsEqual(&ints));
    EXPECT_TRUE(ints.IsEqual(&plain));
    EXPECT_FALSE(x.IsEqual(&ints));

    // Replacing, deleting, adding nothing.
    PDFInteger* twice = PDFInteger::CreateDirect(9);
    PDFArray r(0, 0, nullptr);
    r.Add(twice);
    // GetValue gives a list that can be changed and set again. This puts the same object into two
    // slots, which a replacement must both find.
    qorstd::QORArray<PDFObj*> list = r.GetValue();
    list.Add(twice);
    r.SetValue(list);
    PDFInteger* fresh = PDFInteger::CreateDirect(4);
    EXPECT_TRUE(r.ReplaceChildObj(twice, fresh));
    EXPECT_EQ(r.GetAt(0), fresh);
    EXPECT_EQ(r.GetAt(1), fresh);
    EXPECT_FALSE(r.ReplaceChildObj(twice, fresh));
    // The array lets go of the replaced object without destroying it, so it has to be freed here.
    // This is right only because no slot holds it any longer.
    delete twice;
    qorstd::QORArray<PDFObj*> once;
    once.Add(fresh);
    r.SetValue(once);  // detaches both slots, then holds fresh once
    // An index past the end is ignored, and adding null is ignored too: the size stays 1 through
    // both.
    r.Delete(5);
    EXPECT_EQ(r.Size(), 1u);
    r.Add(nullptr);
    EXPECT_EQ(r.Size(), 1u);
    EXPECT_EQ(r.ToString(2, false), L"\t\t[4]");
    EXPECT_EQ(r.ToString(2, true), L"[4]");
}

TEST(PdfObjectModel, RectangleWithAReferenceEntry) {
    TestDoc doc(1);
    doc.Put(4, 0, PDFInteger::CreateDirect(612));
    doc.Finish();
    PDFArray box(0, 0, nullptr);
    // The document is set before the entries are added, so that the reference among them can be
    // resolved when the corners are read.
    box.SetDoc(&doc);
    box.Add(PDFInteger::CreateDirect(0));
    box.Add(PDFInteger::CreateDirect(0));
    box.Add(PDFReferenceObj::CreateDirect(4, 0));
    box.Add(PDFReal::CreateDirect(792.5));
    // A reference to a number counts as a number here, and integers and reals may be mixed. Object
    // 4 stands in for the upper right x and gives 612.
    EXPECT_TRUE(box.IsRectangle());
    EXPECT_EQ(box.RectGetURX(), 612.0);
    EXPECT_EQ(box.RectGetURY(), 792.5);
}

TEST(PdfObjectModel, ArrayOfAnOlderRevisionRefusesChanges) {
    TestDoc doc(1);
    PDFArray* loaded = new PDFArray(0, 0, nullptr);
    // The entry is added while the document is still being built; after Finish the array belongs
    // to an older revision.
    loaded->AddInternal(PDFInteger::CreateDirect(1));
    doc.Put(2, 0, loaded);
    doc.Finish();
    int number = 0;
    for (const auto& call : std::vector<std::function<void()>>{
             [&] {
                 // A refused Add does not take the object over, so a smart pointer frees it here.
                 std::unique_ptr<PDFInteger> two(PDFInteger::CreateDirect(2));
                 loaded->Add(two.get());
             },
             [&] { loaded->Delete(0); }, [&] { loaded->RectSet(0, 0, 1, 1); }, [&] { loaded->Add(nullptr); }}) {
        // The edit rule comes first in each of these calls. Even adding null, which an editable
        // array silently ignores, is refused here.
        EXPECT_EQ(MessageOf<PDFException>(call, &number), L"Object is not editable");
        EXPECT_EQ(number, ERR_GENERAL);
    }
    EXPECT_EQ(loaded->Size(), 1u);
}

// A refill with entries of the wrong class is refused before anything goes.
TEST(PdfObjectModel, SingleTypeArraysKeepTheirEntriesWhenARefillIsRefused) {
    PDFSingleTypeArray<PDFInteger, int> ints(0, 0, nullptr);
    ints.Add(1)->Add(2)->Add(3)->Add(4);
    int number = 0;
    // RectSet makes reals, which an array of integers cannot hold. Had it cleared the old entries
    // before checking the new ones, the array would now be empty.
    EXPECT_EQ(MessageOf<PDFException>([&] { ints.RectSet(0, 0, 10, 10); }, &number), L"obj is not the right type");
    EXPECT_EQ(number, ERR_MALFORMED_DOCUMENT);
    ASSERT_EQ(ints.Size(), 4u);
    EXPECT_EQ(pdftest::EncodeAt(&ints), "[1 2 3 4]");
    EXPECT_EQ(MessageOf<PDFException>([&] { ints.MatrixSet(1, 0, 0, 1, 0, 0); }), L"obj is not the right type");
    EXPECT_EQ(ints.Size(), 4u);

    PDFSingleTypeArray<PDFReal, double> reals(0, 0, nullptr);
    // One entry becomes four: the refill replaces what is there and does not depend on the old
    // size. Reals are the right class here, so it goes through.
    reals.Add(7.0);
    reals.RectSet(0, 0, 10, 10);
    EXPECT_TRUE(reals.IsRectangle());
    EXPECT_EQ(pdftest::EncodeAt(&reals), "[0 0 10 10]");
}

TEST(PdfObjectModel, SingleTypeArraysCheckTheExactClass) {
    PDFSingleTypeArray<PDFReal, double> reals(0, 0, nullptr);
    PDFInteger* integer = PDFInteger::CreateDirect(1);
    int number = 0;
    // The cast selects the overload for ready-made objects, which checks their class at run time.
    // The typed overload builds the entry itself.
    EXPECT_EQ(MessageOf<PDFException>([&] { reals.Add(static_cast<PDFObj*>(integer)); }, &number),
              L"obj is not the right type");
    EXPECT_EQ(number, ERR_MALFORMED_DOCUMENT);
    // The refused integer still belongs to the caller.
    delete integer;
    // Null is ignored by a single Add, unlike a null inside a whole list, which is refused below.
    reals.Add(static_cast<PDFObj*>(nullptr));
    EXPECT_EQ(reals.Size(), 0u);
    reals.Add(2.5);
    EXPECT_EQ(pdftest::EncodeAt(&reals), "[2.5]");
    PDFSingleTypeArray<PDFName, QORStringW> names(0, 0, nullptr);
    names.Add(QORStringW(L"PDF"))->Add(QORStringW(L"Text"));
    EXPECT_EQ(pdftest::EncodeAt(&names), "[/PDF /Text]");

    // A list holding a null pointer is the wrong type, not a crash.
    qorstd::QORArray<PDFObj*> withNull;
    withNull.Add(PDFReal::CreateDirect(1.0));
    withNull.Add(nullptr);
    EXPECT_FALSE((PDFSingleTypeArray<PDFReal, double>::CheckValue(withNull)));
    EXPECT_EQ(MessageOf<PDFException>([&] { reals.SetValue(withNull); }), L"value is not single type or right type");
    // The refused list was not taken over, so its real is freed here. The same goes for both
    // objects of the mixed list.
    delete withNull.GetAt(0);
    qorstd::QORArray<PDFObj*> mixed;
    mixed.Add(PDFReal::CreateDirect(1.0));
    mixed.Add(PDFInteger::CreateDirect(1));
    EXPECT_EQ(MessageOf<PDFException>([&] { reals.SetValue(mixed); }), L"value is not single type or right type");
    // The array still has its 2.5, since a refused list must not cost it the old entries.
    EXPECT_EQ(reals.Size(), 1u);
    delete mixed.GetAt(0);
    delete mixed.GetAt(1);
    EXPECT_TRUE((PDFSingleTypeArray<PDFReal, double>::CheckValue(qorstd::QORArray<PDFObj*>())));
    // SetValue with an empty list detaches the old entries without destroying them.
    PDFObj* old = reals.GetAt(0);
    reals.SetValue(qorstd::QORArray<PDFObj*>());
    EXPECT_EQ(reals.Size(), 0u);
    EXPECT_EQ(old->GetParent(), nullptr);
    delete old;
    // Arrays read from files are plain arrays.
    PDFArray plain(0, 0, nullptr);
    // The test is on the class of the array itself and not on its entries, so even an empty plain
    // array is refused.
    EXPECT_THROW((PDFSingleTypeArray<PDFReal, double>::ResolveSingleTypeArray(&plain, nullptr)), PDFException);
}

TEST(PdfObjectModel, DictionaryOperations) {
    PDFDictionary d(0, 0, nullptr);
    PDFName* type = PDFName::CreateDirect(QORStringW(L"Page"));
    d.SetDictEntry(QORStringW(L"Type"), type, true);
    // Storing the value already there keeps it alive.
    d.SetDictEntry(QORStringW(L"Type"), type, true);
    EXPECT_EQ(d.GetDictEntry(QORStringW(L"Type")), type);
    EXPECT_EQ(type->GetParent(), &d);
    // The dirty state is cleared so that the next lines can show that deleting or removing an
    // absent key changes nothing.
    d.ClearDirty();
    d.Delete(QORStringW(L"Absent"));
    EXPECT_EQ(d.Remove(QORStringW(L"Absent")), nullptr);
    EXPECT_FALSE(d.GetDirty());
    // Remove hands the value back with its parent cleared, and the caller has to free it. Delete
    // returns nothing.
    PDFObj* removed = d.Remove(QORStringW(L"Type"));
    EXPECT_EQ(removed, type);
    EXPECT_EQ(removed->GetParent(), nullptr);
    EXPECT_TRUE(d.GetDirty());
    delete removed;
    // The cast selects the overload that takes a dictionary. Null is answered with false and not
    // with an exception.
    EXPECT_FALSE(d.VerifyDict(static_cast<PDFDictionary*>(nullptr)));

    // Typed reads.
    TestDoc doc(1);
    doc.Put(3, 0, PDFInteger::CreateDirect(2));
    doc.Finish();
    PDFDictionary page(0, 0, nullptr);
    page.SetDoc(&doc);
    // This value is a reference to object 3, an integer. The typed reads below have to follow it,
    // which is why the page gets its document first.
    page.SetDictEntry(QORStringW(L"UserUnit"), PDFReferenceObj::CreateDirect(3, 0), true);
    page.SetDictEntry<PDFReal, double>(QORStringW(L"R"), 1.5, true);
    page.SetDictEntry<PDFName, QORStringW>(QORStringW(L"N"), QORStringW(L"Name"), true);
    page.SetDictEntryString<PDFLiteralString>(QORStringW(L"S"), QORStringW(L"text"), PDFString::TextString, true);
    EXPECT_EQ(page.GetDictEntryNumber(QORStringW(L"UserUnit"), false, 0), 2.0);
    EXPECT_EQ(page.GetDictEntryNumber(QORStringW(L"R"), false, 0), 1.5);
    // With true as second argument, a missing entry and one of the wrong class both give the
    // default, the third argument. With false they throw.
    EXPECT_EQ(page.GetDictEntryNumber(QORStringW(L"N"), true, 1.0), 1.0);
    EXPECT_EQ(page.GetDictEntryNumber(QORStringW(L"Absent"), true, 1.0), 1.0);
    EXPECT_EQ(MessageOf([&] { page.GetDictEntryNumber(QORStringW(L"UserUnit2"), false, 0); }),
              L"UserUnit2 doesn't exists or is not a number");
    EXPECT_EQ((page.GetDictEntryValue<PDFInteger, int>(QORStringW(L"UserUnit"))), 2);
    EXPECT_EQ((page.GetDictEntryValue<PDFName, QORStringW>(QORStringW(L"N"))), L"Name");
    EXPECT_EQ(MessageOf([&] { page.GetDictEntryValue<PDFName, QORStringW>(QORStringW(L"Type")); }),
              L"Key Type doesn't exists or is not a N13QORPDFCoreLib7PDFNameE");
    // A number read by class is not converted: 1.5 is there, but asking for an integer fails just
    // as if the key were missing. The message names the class in its mangled form.
    EXPECT_EQ(MessageOf([&] { page.GetDictEntryValue<PDFInteger, int>(QORStringW(L"R")); }),
              L"Key R doesn't exists or is not a N13QORPDFCoreLib10PDFIntegerE");
    EXPECT_EQ(page.GetDictEntryStringValue(QORStringW(L"S"), PDFString::TextString), L"text");
    EXPECT_EQ(MessageOf([&] { page.GetDictEntryStringValue(QORStringW(L"N"), PDFString::TextString); }),
              L"Key N doesn't exists or is not a PDFString");

    // Equality: a stream never equals a dictionary; typed and plain may;
    // values compare exactly.
    PDFDictionary a(0, 0, nullptr), b(0, 0, nullptr);
    a.SetDictEntry<PDFInteger, int>(QORStringW(L"K"), 1, true);
    b.SetDictEntry<PDFReal, double>(QORStringW(L"K"), 1.0, true);
    EXPECT_FALSE(a.IsEqual(&b));
    // Setting an existing key replaces its value. With the real 1.0 replaced by the integer 1, the
    // two dictionaries agree.
    b.SetDictEntry<PDFInteger, int>(QORStringW(L"K"), 1, true);
    EXPECT_TRUE(a.IsEqual(&b));
    qorstd::QORVector<QORStringW> onlyHere, differing, onlyThere;
    b.SetDictEntry<PDFInteger, int>(QORStringW(L"L"), 1, true);
    a.SetDictEntry<PDFInteger, int>(QORStringW(L"K"), 2, true);
    // The three lists are filled in one pass: K is 2 here and 1 there, so it differs; L exists in
    // the other one alone; and nothing exists only here.
    EXPECT_FALSE(a.Compare(&b, onlyHere, differing, onlyThere));
    EXPECT_EQ(onlyHere.GetSize(), 0u);
    ASSERT_EQ(differing.GetSize(), 1u);
    EXPECT_EQ(differing.GetAt(0), L"K");
    ASSERT_EQ(onlyThere.GetSize(), 1u);
    EXPECT_EQ(onlyThere.GetAt(0), L"L");
    qorstd::QORVector<QORStringW> allowed;
    allowed.Add(QORStringW(L"K"));
    // The check asks whether a dictionary has keys outside the list. The first has K alone and
    // passes, the second also has L and fails.
    EXPECT_TRUE(a.CheckAllowedEntries(allowed));
    EXPECT_FALSE(b.CheckAllowedEntries(allowed));
}

// A typed dictionary whose rules refuse some entries.
class OnlyNamesDictionary : public PDFDictionary {
public:
    OnlyNamesDictionary(unsigned int o, unsigned int s, PDFToken* t) : PDFDictionary(o, s, t) {}
    // The rule follows references through the dictionary's document, so a reference to a name
    // passes as well when a document is set.
    bool VerifyDictEntry(const QORStringW&, PDFObj* value) override {
        return PDFObjHelper::IsTypeof<PDFName>(value, GetDoc(), 0);
    }
    // A mandatory entry cannot be deleted or removed, but it may still be replaced by another
    // allowed value.
    bool VerifyIsEntryMandatory(const QORStringW& key) override { return key == L"Type"; }
};

TEST(PdfObjectModel, TypedRulesGuardEveryChange) {
    OnlyNamesDictionary d(0, 0, nullptr);
    d.SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"T"), true);
    int number = 0;
    EXPECT_EQ(MessageOf<PDFException>([&] { d.SetDictEntry<PDFInteger, int>(QORStringW(L"N"), 1, true); }, &number),
              L"Can't set N");
    EXPECT_EQ(number, ERR_INVALID_ARGUMENT);
    // The outer exception tells which key could not be set, and its inner one tells why. Code that
    // reports the error needs both.
    try {
        d.SetDictEntry<PDFInteger, int>(QORStringW(L"N"), 1, true);
    } catch (const PDFException& e) {
        ASSERT_NE(e.GetInnerException(), nullptr);
        EXPECT_EQ(e.GetInnerException()->GetErrorMessage(), L"Not allowed value for this key");
    }
    // The refused value has left no trace, not even an empty entry under its key.
    EXPECT_EQ(d.GetDictEntry(QORStringW(L"N")), nullptr);
    EXPECT_EQ(MessageOf([&] { d.Delete(QORStringW(L"Type")); }), L"This entry is mandatory and cannot be deleted");
    EXPECT_EQ(MessageOf([&] { d.Remove(QORStringW(L"Type")); }), L"This entry is mandatory and cannot be removed");
    EXPECT_NE(d.GetDictEntry(QORStringW(L"Type")), nullptr);
    // A map the class rejects leaves the entries as they were.
    PDFDictMap bad;
    bad[QORStringW(L"X")] = PDFInteger::CreateDirect(1);
    EXPECT_EQ(MessageOf([&] { d.SetDict(bad, true); }),
              L"Dictionary doesn't complain requirements of this stream type");
    // The rejected map was not taken over, so its value is freed here.
    delete bad[QORStringW(L"X")];
    EXPECT_NE(d.GetDictEntry(QORStringW(L"Type")), nullptr);
    PDFDictMap good;
    good[QORStringW(L"Type")] = PDFName::CreateDirect(QORStringW(L"U"));
    // The map replaces all entries at once, and the mandatory key may change its value because the
    // new map holds it too.
    d.SetDict(good, true);
    EXPECT_EQ(pdftest::EncodeAt(&d), "<</Type /U>>");
}

// A dictionary that keeps /Contents out of encryption, as signatures do.
class ClearContentsDictionary : public PDFDictionary {
public:
    ClearContentsDictionary() : PDFDictionary(0, 0, nullptr) {}
    // The answer depends on the key alone, whatever class the value has.
    bool IsEntryEncrypted(const QORStringW& key) override { return !(key == L"Contents"); }
};

TEST(PdfObjectModel, EncryptionFollowsTheEntryRules) {
    TestDoc doc;
    // The handler's change is easy to see in the output: the byte 01 comes out as FE. The document
    // gets it before anything is encoded.
    doc.SetEncrypted(new pdftest::FlipHandler);
    ClearContentsDictionary holder;
    holder.SetDoc(&doc);
    // Both entries hold the same byte, so a difference in the output can come only from the key
    // under which they stand.
    PDFHexString* contents = PDFHexString::CreateDirect(Array("\x01"));
    PDFHexString* other = PDFHexString::CreateDirect(Array("\x01"));
    holder.SetDictEntry(QORStringW(L"Contents"), contents, true);
    holder.SetDictEntry(QORStringW(L"Other"), other, true);
    EXPECT_EQ(pdftest::EncodeAt(&holder), "<</Contents <01>/Other <FE>>>");
    PDFDictionary plainDict(0, 0, nullptr);
    plainDict.SetDoc(&doc);
    // A plain dictionary has no such exception, so the same key with the same byte is encrypted
    // here. The rule belongs to the class, not to the name of the key.
    plainDict.SetDictEntry(QORStringW(L"Contents"), PDFHexString::CreateDirect(Array("\x01")), true);
    EXPECT_EQ(pdftest::EncodeAt(&plainDict), "<</Contents <FE>>>");
    // False as the last argument turns encryption off for the whole tree, and both entries come
    // out as stored.
    EXPECT_EQ(pdftest::EncodeAt(&holder, 0, false), "<</Contents <01>/Other <01>>>");
    // Encoding works on a copy of the bytes: the value in memory is still the plain one, so
    // writing twice does not encrypt twice.
    EXPECT_EQ(Bytes(contents->GetByteString()), "\x01");
    // Without a handler, a string cannot be encrypted.
    TestDoc plain;
    PDFHexString* lone = PDFHexString::CreateDirect(Array("a"));
    lone->SetDoc(&plain);
    // The direct calls need a handler and say so. Encoding the same string in an unencrypted
    // document works and writes the plain byte.
    EXPECT_EQ(MessageOf([&] { lone->EncryptData(Array("a")); }), L"Security handler is not set");
    EXPECT_EQ(MessageOf([&] { lone->Decrypt(); }), L"Security handler is not set");
    EXPECT_EQ(pdftest::EncodeAt(lone), "<61>");
    delete lone;
}

// The newest record of a number is asked of every reached object: whatever
// order records are added, copied forward or removed in, and however a
// revision is added at either end, the answer is the record a walk from the
// asked revision down to the oldest finds first.
TEST(PdfObjectModel, NewestRecordFollowsEveryChangeOfTheTable) {
    XRefTable table;
    // Each record gets an offset of its own, so a failed comparison can be traced to the step that
    // added it.
    auto row = [](unsigned int offset) {
        XRefTableData data;
        data.offset = offset;
        return data;
    };
    // This is the slow but plain answer to compare with: it turns the revision into an index from
    // the oldest and walks down to 0. It returns the address of the record, so the table must give
    // the very same record and not an equal one.
    auto expected = [&table](unsigned int number, int revision) -> const XRefTableData* {
        for (int r = table.GetAbsoluteRevNum(revision); r >= 0; --r) {
            const XRefRecordMap& records = table.GetRecords(r);
            auto it = records.find(number);
            if (it != records.end()) return &it->second;
        }
        return nullptr;
    };
    // This runs after every change and not just once at the end. Whatever the table remembers from
    // these lookups is thus in place when the next change comes, and that change has to keep it
    // right.
    auto agrees = [&](const char* step) {
        const int revisions = static_cast<int>(table.GetRevisionsCount(false));
        // The range goes past the numbers in use, so numbers without a record are asked too and
        // must give null.
        for (unsigned int number = 0; number < 40; ++number)
            for (int r = -1; r >= -revisions; --r)
                ASSERT_EQ(table.FindXRefRecord(number, r), expected(number, r))
                    << step << ": object " << number << ", revision " << r;
        // A number far past every other one is looked up without an index
        // that would hold every number below it.
        ASSERT_EQ(table.FindXRefRecord(4000000000u, -1), expected(4000000000u, -1)) << step;
        // Every number's newest record, ascending by number.
        std::set<unsigned int> numbers;
        // The set removes numbers that occur in several revisions and keeps the rest in ascending
        // order, which is the order NewestRecords has to use.
        for (int r = 0; r < revisions; ++r)
            for (const auto& record : table.GetRecords(r)) numbers.insert(record.first);
        std::vector<std::pair<unsigned int, const XRefTableData*>> newest;
        for (unsigned int number : numbers) newest.emplace_back(number, expected(number, -1));
        ASSERT_EQ(table.NewestRecords(-1), newest) << step;
    };
    table.AddNewRevision();
    for (unsigned int n = 1; n <= 20; ++n) table.AddXRefData(n, row(100 * n), -1);
    agrees("one revision");
    table.AddNewRevision();
    // Number 5 exists in both revisions now, so the newer record must hide the older one when
    // asked from -1 but not from -2. Number 30 exists in the newer one alone.
    table.AddXRefData(5, row(7), -1);
    table.AddXRefData(30, row(8), -1);
    agrees("a second revision");
    // Added to the older revision once the newer one was asked of.
    table.AddXRefData(25, row(9), -2);
    table.AddXRefData(35, row(10), 0);
    agrees("rows added to an older revision");
    // A revision put in front shifts the others up by one, so 0 now means the new oldest. Row 36
    // is found there, but number 2 has a newer record already, and that one must still win.
    table.AddOldRevision();
    table.AddXRefData(36, row(11), 0);
    table.AddXRefData(2, row(12), 0);
    agrees("a revision added in front");
    table.AddXRefData(4000000000u, row(13), -1);
    agrees("a number far past the others");
    PDFNull* created = new PDFNull(0, 0, nullptr);
    created->SetIsDirect(false);
    table.CreateNewObject(created);
    agrees("an object created");
    // Record 36 is copied from the oldest revision into the updates revision, and the next call
    // asks for number 2 in the newest one. From then on a lookup must give the new record and not
    // the one it was copied from.
    table.CopyXRefRecord(0, table.GetUpdatesRevisionNum(), 36);
    ASSERT_NE(table.GetXRefRecord(2, -1, true), nullptr);
    agrees("records copied forward");
    // The object is taken out of the table before it is freed, so that no record is left pointing
    // to it.
    table.RemoveObject(created);
    delete created;
    agrees("the object removed");
    // Nothing remembered may outlive a clear: number 3 must give its new record, and a number used
    // before, such as 5, must give null.
    table.Clear();
    table.AddNewRevision();
    table.AddXRefData(3, row(14), -1);
    agrees("the table cleared and filled again");
}
