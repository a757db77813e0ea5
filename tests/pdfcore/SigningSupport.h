// Signing in the tests: the CMS made by OpenSSL over a signature's signed
// bytes, and what two independent validators (poppler's pdfsig and
// mupdf's mutool) report about a signed file.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "PdfCoreTestSupport.h"

namespace pdftest {

// A detached CMS over the bytes with the RSA test signer, as OpenSSL makes it.
inline qorstd::QORArray<unsigned char> DetachedCms(const std::string& dir,
                                                   const qorstd::QORArray<unsigned char>& signedBytes) {
    WriteFile(dir + "/signed.bin", Bytes(signedBytes));
    const std::string pki = Fixture("pki");
    std::string out;
    EXPECT_EQ(Run("openssl cms -sign -binary -md sha256 -outform DER -in " + dir + "/signed.bin -signer " + pki +
                      "/signer-rsa.pem -inkey " + pki + "/signer-rsa.key -certfile " + pki + "/inter.pem -out " + dir +
                      "/cms.der",
                  &out),
              0)
        << out;
    return Array(ReadFile(dir + "/cms.der"));
}

// What pdfsig says of a file: its signatures, how many are valid, their
// field names and whether each covers the whole document.
struct PdfSig {
    std::string text;
    int count = 0;
    int valid = 0;
    std::vector<std::string> fields;
    std::vector<bool> total;
    // mutool: signatures whose digest and signature check out, and of
    // those the ones with nothing changed after them.
    std::string mutoolText;
    int mutoolValid = 0;
    int mutoolUnchanged = 0;
};

inline PdfSig Verify(const std::string& path) {
    PdfSig result;
    Run("pdfsig '" + path + "'", &result.text);
    std::istringstream lines(result.text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Signature #", 0) == 0) ++result.count;
        if (line.find("Signature Field Name: ") != std::string::npos)
            result.fields.push_back(line.substr(line.find(": ") + 2));
        if (line.find("Signature is Valid") != std::string::npos) ++result.valid;
        if (line.find("Total document signed") != std::string::npos) result.total.push_back(true);
        if (line.find("Not total document signed") != std::string::npos) result.total.push_back(false);
    }
    Run("mutool sign -v '" + path + "'", &result.mutoolText);
    std::istringstream mutoolLines(result.mutoolText);
    while (std::getline(mutoolLines, line)) {
        if (line.find("The document is unchanged since signing.") != std::string::npos) {
            ++result.mutoolValid;
            ++result.mutoolUnchanged;
        }
        if (line.find("The signature is valid but there have been edits since signing.") != std::string::npos)
            ++result.mutoolValid;
    }
    return result;
}

}  // namespace pdftest
