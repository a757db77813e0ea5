/*
 * Holds a PDF stream as a dictionary plus its stored bytes, and turns those bytes into plain data
 * and back through the Flate filters that the dictionary names. Decoding runs from GetDecodedData
 * through DecodeData to ApplyChain, which hands the bytes to Decode filter by filter;
 * SetDecodedData uses the same ApplyChain to encode. The filters share m_decodeParms, so the
 * parameters must be in that field before a filter runs. Encode writes the stored bytes, encrypted
 * where asked, and sets /Length on the way. SetData and SetFilter change the bytes or the
 * dictionary alone and convert nothing.
 */
#include "qorpdfcore/PDFStreamContent.h"

#include <limits>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "PDFSecurityHandler.h"
#include "PDFToken.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFSingleTypeArray.h"

namespace QORPDFCoreLib {

namespace {
// The filter's name, or its abbreviation, which readers take in streams too.
bool IsFlate(const QORStringW& name) { return name == L"FlateDecode" || name == L"Fl"; }
}  // namespace

// ---- DecodeParms from a /DecodeParms value

void DecodeParms::DecodeFromDict(PDFObj* obj, PDFDoc* doc) {
    // Readers take a null value, a dictionary without /Predictor and
    // /Predictor 1 alike for no predictor.
    if (obj == nullptr || typeid(*obj) == typeid(PDFNull)) {
        SetNoPredictor();
        return;
    }
    auto fail = [](const wchar_t* text) {
        throw PDFException(QORStringW(text), ERR_GENERAL, QORString("DecodeParms"), QORString("DecodeFromDict"));
    };
    // typeid matches the exact class, so a subclass such as PDFStreamContent is refused as well,
    // and so is a reference that has not been resolved. The static_cast below relies on this test.
    if (typeid(*obj) != typeid(PDFDictionary)) fail(L"DecodeParms dictionary is not a dictionary");
    PDFDictionary* dict = static_cast<PDFDictionary*>(obj);
    PDFObj* predictor = dict->GetDictEntry(QORStringW(L"Predictor"));
    // An absent /Predictor counts as 1, so both cases leave through the same branch below, and the
    // other entries are then not looked at.
    const int value = predictor != nullptr ? PDFInteger::ResolveInteger(predictor, doc)->GetValue() : 1;
    if (value == 1) {
        SetNoPredictor();
        return;
    }
    // The entries are read into a copy and assigned at the end: if one of them has a bad type and
    // throws, this object keeps the values it had.
    DecodeParms read(*this);
    read.SetPredictor(value);
    if (PDFObj* v = dict->GetDictEntry(QORStringW(L"Columns")))
        read.SetColumns(PDFInteger::ResolveInteger(v, doc)->GetValue());
    if (PDFObj* v = dict->GetDictEntry(QORStringW(L"Colors")))
        read.SetColors(PDFInteger::ResolveInteger(v, doc)->GetValue());
    if (PDFObj* v = dict->GetDictEntry(QORStringW(L"BitsPerComponent")))
        read.SetBitsPerComponent(PDFInteger::ResolveInteger(v, doc)->GetValue());
    *this = read;
}

// ---- PDFStreamContent

PDFStreamContent::PDFStreamContent(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token) {
    // The base constructor is not told a kind, so it is set here, before the token is read.
    SetKind(PDF_STREAM);
    if (token != nullptr) FillInstanceViaToken(token);
}

// The members are listed by hand, so a new member has to be added here too, or MakeCopy would lose
// its value.
PDFStreamContent::PDFStreamContent(const PDFStreamContent& other)
    : PDFDictionary(other),
      m_encodedData(other.m_encodedData),
      m_decodeParms(other.m_decodeParms),
      m_dataOffset(other.m_dataOffset),
      m_closedTightly(other.m_closedTightly) {}

PDFStreamContent::~PDFStreamContent() {}

// Does not return. Callers count on that: they use a pointer straight after its null check, and
// the handler at the end of ApplyChain has no return value.
void PDFStreamContent::StreamError(const wchar_t* text, e_errCodes number, const char* method,
                                   const PDFException* inner) const {
    throw PDFException(QORStringW(text), number, QORString("PDFStreamContent"), QORString(method), inner);
}

// Takes the token's buffer as the stored, still encoded bytes. The dictionary entries are not
// filled from it.
void PDFStreamContent::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) StreamError(L"token is NULL", ERR_INVALID_ARGUMENT, "FillInstanceViaToken");
    if (!token->IsOfKind(PDFToken::STREAM_DATA))
        StreamError(L"Not valid StreamContent token", ERR_INVALID_ARGUMENT, "FillInstanceViaToken");
    m_encodedData = token->Buffer();
}

PDFObj* PDFStreamContent::MakeCopy() { return new PDFStreamContent(*this); }

// Replaces the stored bytes as they are: no filter is applied, so the data must already match
// /Filter. Use SetDecodedData for plain data. /Length is left alone here, since EncodeData sets it
// when the stream is written.
void PDFStreamContent::SetData(const QORArray<unsigned char>& data) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "SetData");
    if (&data != &m_encodedData) m_encodedData = data;
    SetDirtyInternal();
}

void PDFStreamContent::SetData(QORArray<unsigned char>&& data) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "SetData");
    // A named rvalue reference is an lvalue, so std::move is needed to avoid a copy. The address
    // test keeps the array from being moved onto itself.
    if (&data != &m_encodedData) m_encodedData = std::move(data);
    SetDirtyInternal();
}

// Undoes one filter with the parameters now in m_decodeParms, which the caller has to set first.
// The allowance is set before inflating so that it can limit the output, and the size is counted
// afterwards, so a filter that throws counts nothing. A null budget sets no limit here.
QORArray<unsigned char> PDFStreamContent::Decode(const QORStringW& name, const QORArray<unsigned char>& data,
                                                 PDFDoc* budget) {
    if (!IsFlate(name)) StreamError(L"Unknown filter", ERR_INVALID_ARGUMENT, "DecodeDataWithFilter");
    FlateDecodeFilter filter(m_decodeParms);
    filter.SetEncodedData(data);
    // Inflated bytes count against the document's budget as well.
    if (budget != nullptr) filter.SetMaxDecodedSize(budget->GetDecodeAllowance());
    QORArray<unsigned char> decoded = filter.Decode();
    if (budget != nullptr) budget->CountDecoded(decoded.GetSize());
    return decoded;
}

// Runs a single filter with whatever parameters m_decodeParms holds at the time; /DecodeParms is
// not read here. The budget is that of the stream's own document.
QORArray<unsigned char> PDFStreamContent::DecodeDataWithFilter(const QORStringW& name,
                                                               const QORArray<unsigned char>& data) {
    return Decode(name, data, GetDoc());
}

QORArray<unsigned char> PDFStreamContent::EncodeDataWithFilter(const QORStringW& name,
                                                               const QORArray<unsigned char>& data) {
    if (!IsFlate(name)) StreamError(L"Unknown filter", ERR_INVALID_ARGUMENT, "EncodeDataWithFilter");
    FlateDecodeFilter filter(m_decodeParms);
    filter.SetDecodedData(data);
    return filter.Encode();
}

// Runs the data through the filters of /Filter, which may be one name or an array of names, and
// returns them unchanged if there is none. The output of one filter is the input of the next.
// chainMethod is the method name that errors are reported under.
QORArray<unsigned char> PDFStreamContent::ApplyChain(const QORArray<unsigned char>& data, PDFDoc* doc, bool decode,
                                                     const char* chainMethod) {
    PDFObj* filter = GetDictEntry(QORStringW(L"Filter"));
    // A null filter is none, as readers take it.
    if (filter == nullptr || typeid(*filter) == typeid(PDFNull)) return data;
    // The document passed in is charged for the decoded bytes; without one it is the document the
    // stream belongs to.
    PDFDoc* budget = doc != nullptr ? doc : GetDoc();
    auto step = [&](const QORStringW& name, const QORArray<unsigned char>& bytes) {
        return decode ? Decode(name, bytes, budget) : EncodeDataWithFilter(name, bytes);
    };
    if (PDFObjHelper::IsTypeof<PDFName>(filter, doc, 0)) {
        try {
            return step(PDFName::ResolveName(filter, doc)->GetValue(), data);
        } catch (const PDFException&) {
            // Tried once more as an array of names below.
        }
    }
    try {
        PDFArray* names = PDFArray::ResolveArray(filter, doc);
        // An array of filters takes its parameters from an array, one
        // element each, as readers take them; none where that array is
        // absent or null or ends first. A dictionary beside it is given to
        // the first filter by some readers and to none by others: where it
        // asks for a predictor, such data are not decoded.
        PDFArray* parms = nullptr;
        // /DecodeParms is consulted for decoding alone. When encoding, the filters work with
        // m_decodeParms as it stands.
        PDFObj* entry = decode ? GetDictEntry(QORStringW(L"DecodeParms")) : nullptr;
        if (entry != nullptr && typeid(*entry) != typeid(PDFNull)) {
            if (PDFObjHelper::IsTypeof<PDFArray>(entry, doc, 0)) {
                parms = PDFArray::ResolveArray(entry, doc);
            } else {
                // Read into a separate object, just to learn whether a predictor is asked for, so
                // that m_decodeParms is not touched by a dictionary that is then ignored.
                DecodeParms alone;
                alone.DecodeFromDict(entry, doc);
                if (alone.m_predictor != 0)
                    throw PDFException(QORStringW(L"An array of filters takes its parameters from an array"),
                                       ERR_INVALID_ARGUMENT, QORString("PDFStreamContent"), QORString(chainMethod));
            }
        }
        QORArray<unsigned char> current(data);
        // An empty array runs no step, and the data come back as they were.
        for (unsigned long i = 0; i < names->Size(); ++i) {
            PDFName* name = PDFName::ResolveName(names->GetAt(i), doc);
            if (name == nullptr)
                throw PDFException(QORStringW(L"obj has bad data type"), ERR_INVALID_ARGUMENT,
                                   PDFObjHelper::TypeName<PDFName>(), QORString("ResolvePDFObj"));
            if (decode) {
                DecodeParms read(m_decodeParms);
                // With two filters and the parameters [null dictionary], the first filter gets no
                // predictor and the second gets the dictionary's. With a one-element array, i = 1
                // is past its end, so nullptr is passed, which means no predictor. The size is
                // tested before GetAt for that reason.
                read.DecodeFromDict(parms != nullptr && i < parms->Size() ? parms->GetAt(i) : nullptr, doc);
                // Decode takes its parameters from this field, so it has to be set before the
                // step. The last filter's parameters remain in it after the loop.
                m_decodeParms = read;
            }
            current = step(name->GetValue(), current);
        }
        return current;
    } catch (const PDFException& e) {
        // The original error number is kept and the caught exception passed on as the inner one,
        // since this text also covers errors thrown by the filters themselves.
        StreamError(L"Bad PDFObj type in Filter value", static_cast<e_errCodes>(e.GetErrorNumber()), chainMethod, &e);
    }
}

QORArray<unsigned char> PDFStreamContent::DecodeData(const QORArray<unsigned char>& data, PDFDoc* doc) {
    // One filter takes the dictionary; an array of them its own array
    // (ApplyChain).
    PDFObj* filter = GetDictEntry(QORStringW(L"Filter"));
    // Also entered when there is no filter, so a malformed /DecodeParms throws even then. The
    // parameters are read outside ApplyChain's handler, and such an exception reaches the caller
    // as it was thrown.
    if (filter == nullptr || !PDFObjHelper::IsTypeof<PDFArray>(filter, doc, 0)) {
        DecodeParms parms(m_decodeParms);
        parms.DecodeFromDict(GetDictEntry(QORStringW(L"DecodeParms")), doc);
        m_decodeParms = parms;
    }
    return ApplyChain(data, doc, true, "DecodeData");
}

QORArray<unsigned char> PDFStreamContent::GetDecodedData(PDFDoc* doc) {
    // Empty data are returned before /Filter or /DecodeParms is read, so an empty stream does not
    // fail on either.
    if (m_encodedData.IsEmpty()) return m_encodedData;
    return DecodeData(m_encodedData, doc);
}

void PDFStreamContent::SetDecodedData(const QORArray<unsigned char>& data, PDFDoc* doc) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "SetDecodedData");
    SetDirtyInternal();
    // Encoded into a local first: if a filter throws, the stored bytes are still the old ones,
    // although the object is already marked dirty.
    QORArray<unsigned char> encoded = ApplyChain(data, doc, false, "GetEncodedData");
    m_encodedData = encoded;
}

// Tested here as well as in the overload called below, so that an object that is not editable
// fails before the text is converted.
void PDFStreamContent::SetDecodedData(const QORStringW& text, PDFDoc* doc) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "SetDecodedData");
    SetDecodedData(WstringToByteArray(text), doc);
}

QORArray<unsigned char> PDFStreamContent::EncryptData(const QORArray<unsigned char>& data) {
    PDFSecurityHandler* handler = GetDoc() != nullptr ? GetDoc()->GetSecurityHandler() : nullptr;
    if (handler == nullptr) StreamError(L"Security handler is not set", ERR_GENERAL, "EncryptData");
    return handler->EncryptData(this, data);
}

// Decrypts the dictionary through the base class and then replaces the stored bytes. The object is
// not marked dirty.
void PDFStreamContent::Decrypt() {
    PDFDictionary::Decrypt();
    PDFSecurityHandler* handler = GetDoc() != nullptr ? GetDoc()->GetSecurityHandler() : nullptr;
    if (handler == nullptr) StreamError(L"Security handler is not set", ERR_GENERAL, "Decrypt");
    m_encodedData = handler->DecryptObject(this);
}

bool PDFStreamContent::IsDecryptionRequired(PDFDoc* doc) {
    if (doc == nullptr || !doc->IsEncrypted()) return false;
    // Cross-reference streams are stored unencrypted even in an encrypted PDF document, so
    // decrypting one would ruin it.
    return !(GetDictEntryValue<PDFName, QORStringW>(QORStringW(L"Type")) == L"XRef");
}

// Encryption needs all three: the caller's wish, a document, and that document being encrypted.
// The flag handed on tells the dictionary whether to encrypt too. m_encodedData itself stays
// unencrypted.
QORArray<unsigned char> PDFStreamContent::Encode(unsigned long& offset, bool encrypt) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "Encode");
    if (encrypt && GetDoc() != nullptr && GetDoc()->IsEncrypted())
        return EncodeData(EncryptData(m_encodedData), offset, true);
    return EncodeData(m_encodedData, offset, false);
}

QORArray<unsigned char> PDFStreamContent::EncodeData(const QORArray<unsigned char>& data, unsigned long& offset,
                                                     bool encrypt) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "Encode");
    // /Length is written as a PDFInteger made from an int, so a larger size would not survive the
    // cast below.
    if (data.GetSize() > static_cast<size_t>(std::numeric_limits<int>::max()))
        StreamError(L"Stream data too large", ERR_MALFORMED_DOCUMENT, "Encode");
    // Kept because the dictionary's Encode takes offset by reference and may move it, while the
    // record at the end is for the whole stream from its first byte.
    const unsigned long start = offset;
    // Must come before the dictionary is written. The length is that of the bytes as written,
    // after encryption, without the line feeds around them: 3 bytes give /Length 3, while the text
    // after the dictionary takes 8 + 3 + 10 = 21 bytes.
    SetDictEntry(QORStringW(L"Length"), PDFInteger::CreateDirect(static_cast<int>(data.GetSize())), true);
    QORArray<unsigned char> out = PDFDictionary::Encode(offset, encrypt);
    static const unsigned char kStream[] = {'\n', 's', 't', 'r', 'e', 'a', 'm', '\n'};
    static const unsigned char kEnd[] = {'\n', 'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'};
    out.Append(kStream, sizeof(kStream));
    out.Append(data);
    out.Append(kEnd, sizeof(kEnd));
    RecordEncoding(start, out.GetSize(), offset);
    return out;
}

// Beyond the base class's checks, restricts /Filter to null, a name or an array of names; an empty
// array passes. Types alone are tested: a name of an unsupported filter is accepted here and fails
// when data are decoded or encoded.
bool PDFStreamContent::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFDictionary::VerifyDictEntry(key, value)) return false;
    if (!(key == L"Filter")) return true;
    // A null filter is none.
    if (value != nullptr && typeid(*value) == typeid(PDFNull)) return true;
    if (PDFObjHelper::IsTypeof<PDFName>(value, GetDoc(), 0)) return true;
    if (PDFObjHelper::IsTypeof<PDFSingleTypeArray<PDFName, QORStringW>>(value, GetDoc(), 0)) return true;
    try {
        if (!PDFObjHelper::IsTypeof<PDFArray>(value, GetDoc(), 0)) return false;
        PDFArray* names = PDFArray::ResolveArray(value, GetDoc());
        for (unsigned long i = 0; i < names->Size(); ++i)
            if (!PDFObjHelper::IsTypeof<PDFName>(names->GetAt(i), GetDoc(), 0)) return false;
        return true;
    } catch (const PDFException&) {
        return false;
    }
}

// Compares the decoded data, unlike IsEqual, so the same content compressed in two ways counts as
// equal data. The data are compared even if the dictionaries differ, so that dataDiffers is set in
// either case. Decoding may throw, and it changes m_decodeParms in both streams.
bool PDFStreamContent::Compare(PDFStreamContent* other, QORVector<QORStringW>& onlyHere,
                               QORVector<QORStringW>& differing, QORVector<QORStringW>& onlyThere, bool& dataDiffers) {
    const bool same = PDFDictionary::Compare(other, onlyHere, differing, onlyThere);
    dataDiffers = other == nullptr || !(GetDecodedData(GetDoc()) == other->GetDecodedData(other->GetDoc()));
    return same && !dataDiffers;
}

bool PDFStreamContent::IsEqual(PDFObj* other) {
    PDFStreamContent* s = dynamic_cast<PDFStreamContent*>(other);
    if (s == nullptr) return false;
    QORVector<QORStringW> onlyHere, differing, onlyThere;
    // The data as stored: nothing is decoded to compare, so a compressed
    // stream costs no more than its bytes.
    return PDFDictionary::Compare(s, onlyHere, differing, onlyThere) && m_encodedData == s->m_encodedData;
}

QORStringW PDFStreamContent::ToString(int depth, bool noIndent) const {
    std::wostringstream text;
    // The size is that of the stored bytes. The dictionary is told not to indent because the
    // indentation has just been written.
    text << Indent(depth, noIndent) << L"<STREAM|" << m_encodedData.GetSize() << L"-"
         << PDFDictionary::ToString(depth, true).c_str();
    return QORStringW(text.str().c_str());
}

// Changes the dictionary entry alone; the stored bytes are not converted. To store data under a
// new filter, call this before SetDecodedData.
void PDFStreamContent::SetFilter(PDFObj* filter, bool deleteOld) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "SetFilter");
    try {
        SetDictEntry(QORStringW(L"Filter"), filter, deleteOld);
    } catch (const PDFException& e) {
        StreamError(L"Can't set filter", static_cast<e_errCodes>(e.GetErrorNumber()), "SetFilter", &e);
    }
}

void PDFStreamContent::SetFilter(const QORStringW& name, bool deleteOld) {
    if (!isEditable()) StreamError(L"Object is not editable", ERR_GENERAL, "SetFilter");
    PDFName* filter = PDFName::CreateDirect(name);
    try {
        SetFilter(filter, deleteOld);
    } catch (...) {
        // The name was created here and a failed call has not taken it over, so it is deleted
        // before the exception goes on.
        delete filter;
        throw;
    }
}

PDFStreamContent* PDFStreamContent::ResolveStreamContent(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFStreamContent>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
