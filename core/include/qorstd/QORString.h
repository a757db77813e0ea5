// Owning NUL-terminated strings of the whole library.
//
// A short text (the names and keys that make up most strings of a document)
// is held in place, in the string itself; a longer one in one heap array of
// exactly the needed size, rebuilt on every change; an empty string holds
// none (it points at one shared, never written terminator), and a string
// moved from is left empty. Every modifying operation builds the new text
// completely before it releases the old one, so a source inside the string's
// own text is read safely and a failed allocation leaves the string as it
// was. As with any string that holds short texts in place, a pointer to the
// text does not survive a move of the string.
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
    // As wcscmp orders them, inline: the keys of a document's dictionaries
    // are short and mostly differ early, where a call costs more than the
    // comparison.
    static int Compare(const wchar_t* a, const wchar_t* b) {
        while (*a == *b && *a != L'\0') {
            ++a;
            ++b;
        }
        return *a < *b ? -1 : (*a == *b ? 0 : 1);
    }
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

    QORBasicString(const CharT* p = nullptr) : m_text(Shared()) {
        if (p != nullptr) Adopt(p, detail::StringChars<CharT>::Length(p), nullptr, 0);
    }
    QORBasicString(const CharT* p, size_t n) : m_text(Shared()) {
        if (p != nullptr) Adopt(p, detail::BoundedLength(p, n), nullptr, 0);
    }
    QORBasicString(const QORBasicString& other) : m_text(Shared()) { Adopt(other.m_text, other.length(), nullptr, 0); }
    QORBasicString(QORBasicString&& other) noexcept : m_text(Shared()) { Take(other); }
    virtual ~QORBasicString() { Release(); }

    QORBasicString& operator=(const CharT* p) {
        Adopt(p, p == nullptr ? 0 : detail::StringChars<CharT>::Length(p), nullptr, 0);
        return *this;
    }
    QORBasicString& operator=(const QORBasicString& other) {
        if (this != &other) Adopt(other.m_text, other.length(), nullptr, 0);
        return *this;
    }
    QORBasicString& operator=(QORBasicString&& other) noexcept {
        if (this != &other) {
            Release();
            m_text = Shared();
            Take(other);
        }
        return *this;
    }
    QORBasicString& operator=(CharT c) { return assign(&c, 1); }

    QORBasicString& assign(const CharT* p, size_t n) {
        Adopt(p, p == nullptr ? 0 : detail::BoundedLength(p, n), nullptr, 0);
        return *this;
    }
    void clear() {
        Release();
        m_text = Shared();
    }

    size_t length() const { return detail::StringChars<CharT>::Length(m_text); }
    bool empty() const { return m_text[0] == CharT(0); }
    // A write goes to a text of its own, never to the shared terminator.
    CharT& operator[](size_t i) {
        if (m_text == Shared()) {
            m_inline[0] = CharT(0);
            m_text = m_inline;
        }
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

    // Heap copies for callers that hold a text by its pointer alone.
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
    // Characters held in place, the terminator included.
    static constexpr size_t kInline = 48 / sizeof(CharT);

    static const CharT* EmptyText() { return Shared(); }
    // The terminator every empty string points at; nothing frees or writes it.
    static CharT* Shared() {
        static CharT e[1] = {CharT(0)};
        return e;
    }
    // The text becomes `a` (na characters) followed by `b` (nb characters),
    // either of which may lie inside the current text: the new text is built
    // whole before the old one goes.
    void Adopt(const CharT* a, size_t na, const CharT* b, size_t nb) {
        const size_t n = na + nb;
        if (n == 0) {
            clear();
            return;
        }
        if (n < kInline) {
            CharT built[kInline];
            if (na != 0) std::memcpy(built, a, na * sizeof(CharT));
            if (nb != 0) std::memcpy(built + na, b, nb * sizeof(CharT));
            built[n] = CharT(0);
            Release();
            std::memcpy(m_inline, built, (n + 1) * sizeof(CharT));
            m_text = m_inline;
            return;
        }
        CharT* r = HeapText(a, na, b, nb);
        Release();
        m_text = r;
    }
    // Kept out of line: the rare path, and one where a compiler that sees a
    // short literal source would warn of a copy longer than it, which the
    // length taken from the source rules out.
    [[gnu::noinline]] static CharT* HeapText(const CharT* a, size_t na, const CharT* b, size_t nb) {
        CharT* r = new CharT[na + nb + 1];
        if (na != 0) std::memcpy(r, a, na * sizeof(CharT));
        if (nb != 0) std::memcpy(r + na, b, nb * sizeof(CharT));
        r[na + nb] = CharT(0);
        return r;
    }
    QORBasicString& AppendN(const CharT* p, size_t n) {
        if (n == 0) return *this;
        Adopt(m_text, length(), p, n);
        return *this;
    }
    // The other's text taken over; the other is left empty.
    void Take(QORBasicString& other) {
        if (other.m_text == other.m_inline) {
            std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
            m_text = m_inline;
        } else {
            m_text = other.m_text;
        }
        other.m_text = Shared();
    }
    // Frees a heap text; m_text is left for the caller to set.
    void Release() {
        if (m_text != Shared() && m_text != m_inline) delete[] m_text;
    }

    CharT* m_text;
    CharT m_inline[kInline];
};

typedef QORBasicString<char> QORString;
typedef QORBasicString<wchar_t> QORStringW;

// A new wide string of p followed by s; a null p gives a copy of s.
QORStringW operator+(const wchar_t* p, const QORStringW& s);

}  // namespace qorstd
