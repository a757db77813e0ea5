// The array object: an ordered list of child objects that it owns.
#pragma once

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

// The entries are raw pointers to owned children, which is why destructor, copy constructor and
// assignment are all declared here: a member-wise copy would leave two arrays owning the same
// objects.
class PDFArray : public PDFNonPrimitiveObj {
public:
    PDFArray(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFArray(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber, unsigned int generationNumber,
             bool inObjectStream, PDFToken* token);
    PDFArray(const PDFArray& other);
    PDFArray& operator=(const PDFArray& other);
    using PDFNonPrimitiveObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFArray() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    void ClearDirty() override;
    void SetDoc(PDFDoc* doc) override;
    void SetRevision(int revision) override;
    bool IsEqual(PDFObj* other) override;
    unsigned int CheckConsistency(int revision, unsigned int objectNumber, PDFObj* parent) override;
    void Decrypt() override;
    void SetParent(PDFNonPrimitiveObj* parent) override;
    // Declaring Encode here would hide the other overloads inherited from the base; the
    // using-declaration above keeps them callable on a PDFArray.
    QORArray<unsigned char> Encode(unsigned long& offset) override;
    QORArray<unsigned char> Encode(unsigned long& offset, bool encrypt) override;
    bool ReplaceChildObj(PDFObj* oldChild, PDFObj* newChild) override;

    virtual double GetEntryAsDouble(int index);
    virtual PDFArray* AddInternal(PDFObj* obj);
    virtual void SetValue(const QORArray<PDFObj*>& list);
    virtual unsigned long Size() const;
    virtual PDFObj* Back() const;
    virtual PDFArray* Add(PDFObj* obj);
    virtual bool IsRectangle();
    virtual void RectSet(double llx, double lly, double urx, double ury);
    virtual double RectGetLLX();
    virtual double RectGetLLY();
    virtual double RectGetURX();
    virtual double RectGetURY();
    virtual bool IsMatrix();
    // The six numbers follow the PDF order a b c d e f, so moving by 10 and 20 without scaling is
    // 1 0 0 1 10 20.
    virtual void MatrixSet(double a, double b, double c, double d, double e, double f);
    virtual double MatrixGetA();
    virtual double MatrixGetB();
    virtual double MatixGetC();
    virtual double MatrixGetD();
    virtual double MatrixGetE();
    virtual double MatrixGetF();

    bool IsByteRange();
    // The list is returned by value but its pointers are the array's own children: changing the
    // returned list leaves the array alone, while changing or deleting an object in it does not.
    QORArray<PDFObj*> GetValue() const;
    // The slot's pointer; the array keeps it. Index checked by the list.
    PDFObj* GetAt(unsigned long index) const { return m_value.GetAt(index); }
    void Delete(unsigned int index);
    void Clear();
    bool Compare(PDFArray* other, QORArray<int>& differing, int& sizeDifference);

    static PDFArray* ResolveArray(PDFObj* obj, PDFDoc* doc);

protected:
    // Whether the array would take obj as an entry; the single-type arrays
    // narrow it. Lets a refill check every new entry before the old ones go.
    virtual bool AcceptsEntry(PDFObj* obj) const;
    // Marked noreturn, so it must leave by an exception; returning from it would be undefined
    // behaviour.
    [[noreturn]] void Fail(const wchar_t* text, e_errCodes number, const char* method) const;
    void CheckEditable(const char* method) const;

private:
    void CopyEntriesFrom(const PDFArray& other);
    // A bare pointer carries no length, so count must match the doubles behind values: 4 for a
    // rectangle, 6 for a matrix.
    void ReplaceWithReals(const double* values, int count, const char* method);
    // The test is passed as a member pointer, with the signature of IsRectangle and IsMatrix. Both
    // are virtual, so a call through the pointer reaches a subclass's override.
    double GetChecked(int index, bool (PDFArray::*test)(), const wchar_t* text, const char* method);

    QORArray<PDFObj*> m_value;
};

}  // namespace QORPDFCoreLib
