// Signers: the settings of one signature and the signing increment built
// from them (signature dictionary with /ByteRange and /Contents reserved,
// field and widget, /AcroForm entries, the page's /Annots), saved once and
// then patched in place with the real /ByteRange.
#pragma once

#include <ctime>

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"

namespace QORPDFCoreLib {

class PDFArray;
class PDFDoc;
class PDFSignatureAppearance;
class PDFSignatureDictionary;

class PDFSigner {
public:
    PDFSigner(const PDFSigner& other);
    // Keeps its own logger.
    PDFSigner& operator=(const PDFSigner& other);
    virtual ~PDFSigner();

    virtual void ElevatePDFVersion(PDFDoc* doc) const = 0;
    virtual QORStringW GetSignatureNamePrefix() const = 0;
    // A new dictionary the caller owns, not yet in any document.
    virtual PDFSignatureDictionary* CreateSignatureDictionary() const = 0;
    virtual void LogSignatureSummary() const = 0;

    void SetFilter(const QORStringW& filter) { m_filter = filter; }
    void SetSubFilter(const QORStringW& subFilter) { m_subfilter = subFilter; }
    // Bytes reserved for the signature in /Contents; -1 reserves none.
    void SetContentsByteSize(int size);
    int GetContentsByteSize() const { return m_contentsByteSize; }
    const QORStringW& GetFilter() const { return m_filter; }
    const QORStringW& GetSubFilter() const { return m_subfilter; }
    const PDFSignatureAppearance* GetSignatureAppearance() const { return m_signatureAppearance; }

    // ERR_INVALID_ARGUMENT for a missing filter, subfilter or appearance or a reserved
    // size below -1; then the appearance's own checks.
    void VerifySettings(PDFDoc* doc) const;
    // Builds, saves and patches the signing increment. The page is checked
    // before anything changes.
    PDFSignatureInfo PrepareSignature(PDFDoc* doc) const;

    [[noreturn]] void HandleError(e_errCodes number, const QORStringW& info) const;

protected:
    PDFSigner();

    int m_contentsByteSize;
    QORStringW m_filter;
    QORStringW m_subfilter;
    PDFSignatureAppearance* m_signatureAppearance;
    Logger* m_logger;

private:
    QORStringW ChooseFieldName(PDFDoc* doc, PDFArray* fields) const;
    void RewriteByteRange(PDFDoc* doc, PDFSignatureDictionary* dictionary, PDFArray* placeholder) const;
};

// An ordinary signature (PAdES-BES or PAdES-Basic).
class PDFSignerSig : public PDFSigner {
public:
    // Any other value signs as PAdES-BES.
    enum cptSignatureProfiles : int { cptPadesBes = 0, cptPadesBasicDetached = 1, cptPadesBasicSha1 = 2 };

    explicit PDFSignerSig(const cptSignatureProfiles& profile);
    PDFSignerSig(const PDFSignerSig& other);
    PDFSignerSig& operator=(const PDFSignerSig& other);
    ~PDFSignerSig() override;

    void ElevatePDFVersion(PDFDoc* doc) const override;
    QORStringW GetSignatureNamePrefix() const override;
    PDFSignatureDictionary* CreateSignatureDictionary() const override;
    void LogSignatureSummary() const override;

    // Keeps a copy; the caller keeps its own.
    void SetSignatureAppearance(const PDFSignatureAppearance& appearance);
    void SetReason(const QORStringW& reason);
    void SetLocation(const QORStringW& location);
    void SetSignerName(const QORStringW& name);
    void SetContactInfo(const QORStringW& contactInfo);
    cptSignatureProfiles GetProfile() const { return m_profile; }

private:
    bool IsBasic() const;

    Logger* m_sigLogger;
    QORStringW m_signLocation;
    QORStringW m_signerName;
    QORStringW m_signReason;
    QORStringW m_contactInfo;
    mutable time_t m_signDate;
    cptSignatureProfiles m_profile;
};

// A document time-stamp: always invisible, /SubFilter ETSI.RFC3161.
class PDFSignerDocTS : public PDFSigner {
public:
    PDFSignerDocTS();
    PDFSignerDocTS(const PDFSignerDocTS& other);
    PDFSignerDocTS& operator=(const PDFSignerDocTS&) = default;

    void ElevatePDFVersion(PDFDoc* doc) const override;
    QORStringW GetSignatureNamePrefix() const override;
    PDFSignatureDictionary* CreateSignatureDictionary() const override;
    void LogSignatureSummary() const override;
};

}  // namespace QORPDFCoreLib
