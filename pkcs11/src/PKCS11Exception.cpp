#include "qorpkcs11/PKCS11Exception.h"

#include <map>

namespace QORPKCS11Lib {

namespace {

// Cryptoki results that the message table names, with their numbers.
struct RvCode {
    unsigned long rv;
    int code;
};
const RvCode kConversions[] = {
    {0x000, 0},   {0x002, 500}, {0x003, 501}, {0x005, 502}, {0x006, 503}, {0x007, 504}, {0x010, 505}, {0x011, 506},
    {0x012, 507}, {0x013, 508}, {0x020, 509}, {0x021, 510}, {0x030, 511}, {0x031, 512}, {0x032, 513}, {0x040, 514},
    {0x041, 515}, {0x054, 516}, {0x060, 517}, {0x062, 518}, {0x063, 519}, {0x067, 520}, {0x068, 521}, {0x069, 522},
    {0x06A, 523}, {0x070, 524}, {0x071, 525}, {0x082, 526}, {0x090, 527}, {0x091, 528}, {0x0A0, 529}, {0x0A1, 530},
    {0x0A2, 531}, {0x0A3, 532}, {0x0A4, 533}, {0x0B0, 534}, {0x0B1, 535}, {0x0B3, 536}, {0x0B5, 537}, {0x0B6, 538},
    {0x0B7, 539}, {0x0B8, 540}, {0x0C0, 541}, {0x0C1, 542}, {0x0D0, 543}, {0x0D1, 544}, {0x0E0, 545}, {0x0E1, 546},
    {0x0E2, 547}, {0x0F0, 548}, {0x0F1, 549}, {0x0F2, 550}, {0x100, 551}, {0x101, 552}, {0x102, 553}, {0x103, 554},
    {0x104, 555}, {0x105, 556}, {0x110, 557}, {0x112, 558}, {0x113, 559}, {0x114, 560}, {0x115, 561}, {0x120, 562},
    {0x121, 563}, {0x130, 564}, {0x150, 565}, {0x160, 566}, {0x170, 567}, {0x180, 568}, {0x190, 569}, {0x191, 570},
    {0x200, 571}, {0x050, 572},
};

const unsigned long kLastTableRv = 0x200;
const int kUnknownCryptokiResult = 580;

struct ConversionTable {
    int codes[kLastTableRv + 1];
    ConversionTable() {
        for (unsigned long i = 0; i <= kLastTableRv; ++i) codes[i] = kUnknownCryptokiResult;
        for (const RvCode& c : kConversions) codes[c.rv] = c.code;
    }
};

const ConversionTable& Conversions() {
    static const ConversionTable table;
    return table;
}

}  // namespace

PKCS11Exception::PKCS11Exception(int code, const char* context) : m_nCode(code), m_szContext(context) {}

void PKCS11Exception::Throw(int code, const char* context) { throw PKCS11Exception(code, context); }

int PKCS11Exception::ConvertCryptokiErrorCode(unsigned long rv) {
    if (rv > kLastTableRv) return kUnknownCryptokiResult;
    return Conversions().codes[rv];
}

StlStringW PKCS11Exception::GetErrorDescription(Language::LangID language) const {
    return Resource::GetInstance().GetErrorDescription(m_nCode, language);
}

struct Resource::Impl {
    std::map<int, const ErrMsg*> rows;
};

Resource::Resource() : m_pImpl(new Impl) {
    for (size_t i = 0; i < g_err_msgs_count; ++i) m_pImpl->rows[g_err_msgs[i].code] = &g_err_msgs[i];
}

const Resource& Resource::GetInstance() {
    // Built once, thread-safely, and kept for the life of the process.
    static const Resource* instance = new Resource();
    return *instance;
}

StlStringW Resource::GetErrorDescription(int code, Language::LangID language) const {
    std::map<int, const ErrMsg*>::const_iterator it = m_pImpl->rows.find(code);
    const ErrMsg& row = it == m_pImpl->rows.end() ? g_unknown_err_msg : *it->second;
    switch (static_cast<int>(language)) {
        case Language::Czech: return StlStringW(row.czech);
        case Language::Slovak: return StlStringW(row.slovak);
        default: return StlStringW(row.english);
    }
}

}  // namespace QORPKCS11Lib
