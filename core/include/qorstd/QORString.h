// Owning NUL-terminated strings of the whole library.
//
// One heap array of exactly the needed size, rebuilt on every change; an empty
// string holds none (it points at one shared, never written terminator), and
// a string moved from is left empty. Every modifying operation builds the new
// array completely before it releases the old one, so a source inside the
// string's own text is read safely and a failed allocation leaves the string
// as it was.
#pragma once

#include <cstddef>
#include <cstring>
#include <cwchar>

namespace qorstd {

namespace detail {

// The character-type dependent primitives of the string template. Kept apart
// so that other string classes of the library can reuse them.
template <class CharT>
struct StringChars;

template <>
struct StringChars<char> {
    static size_t Length(const char* p) { return std::strlen(p); }
    static int Compare(const char* a, const char* b) { return std::strcmp(a, b); }
    static int ICompareChars(char a, char b);
};

template <>
struct StringChars<wchar_t> {
    static size_t Length(const wchar_t* p) { return std::wcslen(p); }
    static int Compare(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b); }
    static int ICompareChars(wchar_t a, wchar_t b);
};

// Length of p up to its first NUL, but never looking beyond n characters.
template <class CharT>
inline size_t BoundedLength(const CharT* p, size_t n) {
    size_t i = 0;
    while (i < n && p[i] != CharT(0)) ++i;
    return i;
}

}  // namespace detail

template <class CharT>
class QORBasicString {
public:
    typedef CharT value_type;

    QORBasicString(const CharT* p = nullptr) : m_text(Own(p)) {}
    QORBasicString(const CharT* p, size_t n) : m_text(CopyN(p, n)) {}
    QORBasicString(const QORBasicString& other) : m_text(Own(other.m_text)) {}
    QORBasicString(QORBasicString&& other) noexcept : m_text(other.m_text) { other.m_text = Shared(); }
    virtual ~QORBasicString() { FreeString(m_text); }

    QORBasicString& operator=(const CharT* p) {
        Replace(Own(p));
        return *this;
    }
    QORBasicString& operator=(const QORBasicString& other) {
        if (this != &other) Replace(Own(other.m_text));
        return *this;
    }
    QORBasicString& operator=(QORBasicString&& other) noexcept {
        if (this != &other) {
            CharT* taken = other.m_text;
            other.m_text = Shared();
            Replace(taken);
        }
        return *this;
    }
    QORBasicString& operator=(CharT c) { return assign(&c, 1); }

    QORBasicString& assign(const CharT* p, size_t n) {
        Replace(CopyN(p, n));
        return *this;
    }
    void clear() { Replace(Shared()); }

    size_t length() const { return detail::StringChars<CharT>::Length(m_text); }
    bool empty() const { return m_text[0] == CharT(0); }
    // A write goes to a text of its own, never to the shared terminator.
    CharT& operator[](size_t i) {
        if (m_text == Shared()) m_text = _CopyString(Shared());
        return m_text[i];
    }
    const CharT& operator[](size_t i) const { return m_text[i]; }
    const CharT* c_str() const { return m_text; }

    int compare(const CharT* p) const { return detail::StringChars<CharT>::Compare(m_text, p); }
    bool operator==(const CharT* p) const { return compare(p) == 0; }
    bool operator!=(const CharT* p) const { return compare(p) != 0; }
    bool operator==(const QORBasicString& o) const { return compare(o.m_text) == 0; }
    bool operator!=(const QORBasicString& o) const { return compare(o.m_text) != 0; }
    bool operator<(const QORBasicString& o) const { return compare(o.m_text) < 0; }

    // Case-insensitive comparison with exactly -1, 0 or 1; case folding follows
    // the C library's current locale.
    int icompare(const CharT* p) const {
        const size_t a = length();
        const size_t b = detail::StringChars<CharT>::Length(p);
        const size_t m = a < b ? a : b;
        for (size_t i = 0; i < m; ++i) {
            int r = detail::StringChars<CharT>::ICompareChars(m_text[i], p[i]);
            if (r != 0) return r;
        }
        if (a > b) return 1;
        if (a < b) return -1;
        return 0;
    }

    QORBasicString& append(const CharT* p) {
        if (p == nullptr) return *this;
        return AppendN(p, detail::StringChars<CharT>::Length(p));
    }
    QORBasicString& append(const CharT* p, size_t n) {
        if (p == nullptr) return *this;
        return AppendN(p, detail::BoundedLength(p, n));
    }
    QORBasicString& append(const QORBasicString& other) { return append(other.m_text); }
    QORBasicString& operator+=(const CharT* p) { return append(p); }
    QORBasicString& operator+=(const QORBasicString& other) { return append(other.m_text); }
    QORBasicString& operator+=(CharT c) { return append(&c, 1); }

    static void FreeString(CharT* p) {
        if (p != Shared()) delete[] p;
    }
    static CharT* _CopyString(const CharT* p) {
        const size_t n = detail::StringChars<CharT>::Length(p);
        CharT* r = new CharT[n + 1];
        std::memcpy(r, p, n * sizeof(CharT));
        r[n] = CharT(0);
        return r;
    }
    static CharT* CopyString(const CharT* p) { return _CopyString(p ? p : EmptyText()); }

private:
    static const CharT* EmptyText() { return Shared(); }
    // The terminator every empty string points at; FreeString passes it over.
    static CharT* Shared() {
        static CharT e[1] = {CharT(0)};
        return e;
    }
    // p's text in an array of its own, or the shared terminator when empty.
    static CharT* Own(const CharT* p) { return p == nullptr || p[0] == CharT(0) ? Shared() : _CopyString(p); }
    // A copy of at most n characters of p (up to its first NUL); null or 0 gives
    // the empty text. Never reads past the first NUL, whatever n says.
    static CharT* CopyN(const CharT* p, size_t n) {
        if (p == nullptr || n == 0) return Shared();
        const size_t len = detail::BoundedLength(p, n);
        if (len == 0) return Shared();
        CharT* r = new CharT[len + 1];
        std::memcpy(r, p, len * sizeof(CharT));
        r[len] = CharT(0);
        return r;
    }
    QORBasicString& AppendN(const CharT* p, size_t n) {
        if (n == 0) return *this;
        const size_t old = length();
        CharT* r = new CharT[old + n + 1];
        std::memcpy(r, m_text, old * sizeof(CharT));
        std::memcpy(r + old, p, n * sizeof(CharT));
        r[old + n] = CharT(0);
        Replace(r);
        return *this;
    }
    void Replace(CharT* fresh) {
        CharT* old = m_text;
        m_text = fresh;
        FreeString(old);
    }

    CharT* m_text;
};

typedef QORBasicString<char> QORString;
typedef QORBasicString<wchar_t> QORStringW;

// A new wide string of p followed by s; a null p gives a copy of s.
QORStringW operator+(const wchar_t* p, const QORStringW& s);

}  // namespace qorstd
