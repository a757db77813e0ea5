// What every parser of one document counts together.
#pragma once

namespace QORPDFCoreLib {

// Nesting of arrays and dictionaries being parsed, all parsers of one
// document together: a load that starts inside a nested object (a typed
// dictionary resolving a reference while it is read) goes on counting where
// that object stands.
struct PDFParseLimits {
    int nesting = 0;
};

}  // namespace QORPDFCoreLib
