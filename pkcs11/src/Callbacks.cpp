/*
 * Asks for PINs on the terminal and hands them back as bytes in two shared static buffers. The
 * default dialog prints a prompt, reads each answer into a SecretLine with echo off, and lets
 * convertPIN place it in g_pinBuffer1 or g_pinBuffer2. The returned pointers lead into those
 * buffers, so a later prompt or WipePinBuffers changes what they show. The default PIN pad
 * callback only prints what to do. Both defaults are replaced through QORPKCS11_SetCallbacks.
 */
#include "qorpkcs11/PKCS11Callbacks.h"

#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "PKCS11Utils.h"

namespace QORPKCS11Lib {

QORPKCS11_PINDialogCallback g_pinDialogCallback = defaultPINDialogCallback;
QORPKCS11_PINpadCallback g_pinPadCallback = defaultPINpadCallback;
// In the default dialog the first buffer takes the current or SO PIN, the second the new PIN.
unsigned char g_pinBuffer1[PinBufferSize];
unsigned char g_pinBuffer2[PinBufferSize];

namespace {

// Hex text longer than this is decoded to bytes: 40 hex digits are still used as typed, 42 become
// 21 bytes.
const size_t kLongestTextPin = 40;
// A line longer than this is no PIN the buffers could hold in any form.
const size_t kLineRoom = 2 * PinBufferSize + 1;

// Turns terminal echo off for its lifetime when the stream is a terminal,
// and restores the previous settings however the reading ends.
class EchoOff {
public:
    explicit EchoOff(FILE* stream) : m_fd(fileno(stream)), m_changed(false) {
        if (m_fd < 0 || !isatty(m_fd) || tcgetattr(m_fd, &m_saved) != 0) return;
        struct termios quiet = m_saved;
        // ECHONL is cleared too, since it would echo the line end even without ECHO.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        // Set only on success, so the destructor restores only settings that were really changed.
        m_changed = tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (!m_changed) return;
        tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        // The user's Enter was not echoed: end the prompt line.
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    int m_fd;
    bool m_changed;
    struct termios m_saved;
};

// A line of standard input without its line end, wiped when it goes.
class SecretLine {
public:
    SecretLine() : m_length(0), m_tooLong(false) { std::memset(m_text, 0, sizeof m_text); }
    ~SecretLine() { OPENSSL_cleanse(m_text, sizeof m_text); }

    // False at the end of input before any character.
    bool Read() {
        // The prompts end without a newline, so they could stay in the stdout buffer while the
        // program waits for input.
        std::fflush(stdout);
        EchoOff quiet(stdin);
        int c;
        bool any = false;
        while ((c = std::fgetc(stdin)) != EOF) {
            // Set even for a bare line end, so an empty line is an answer of length zero and not
            // the end of input.
            any = true;
            if (c == '\n') break;
            // Excess characters are still read up to the line end; otherwise they would be taken
            // as the answer to the next prompt.
            if (m_length < kLineRoom)
                m_text[m_length++] = static_cast<char>(c);
            else
                m_tooLong = true;
        }
        // Drops the CR of a CR LF line end: "1234" followed by a CR has length 5 and becomes 4.
        if (m_length > 0 && m_text[m_length - 1] == '\r') m_text[--m_length] = '\0';
        return any;
    }
    bool Fits() const { return !m_tooLong; }
    bool SameAs(const SecretLine& other) const {
        return m_tooLong == other.m_tooLong && m_length == other.m_length &&
               CRYPTO_memcmp(m_text, other.m_text, m_length) == 0;
    }
    // The text in a string that is wiped by its owner.
    void CopyTo(std::string& out) const { out.assign(m_text, m_length); }

private:
    char m_text[kLineRoom + 1];
    size_t m_length;
    bool m_tooLong;
};

class SecretString {
public:
    // Room for the longest line is reserved up front, so assign need not reallocate and leave an
    // unwiped copy behind.
    SecretString() { m_text.reserve(kLineRoom + 1); }
    ~SecretString() {
        if (!m_text.empty()) OPENSSL_cleanse(&m_text[0], m_text.size());
    }
    std::string m_text;
};

// Converts one answer into its buffer; false when it cannot be used.
bool Convert(const SecretLine& line, unsigned char* buffer, unsigned char** out, unsigned long* outLength) {
    if (!line.Fits()) return false;
    SecretString s;
    line.CopyTo(s.m_text);
    return convertPIN(s.m_text, buffer, out, outLength);
}

const char* PinWord(int userKind) { return userKind == 2 ? "SO PIN" : "PIN"; }

int Refused() {
    std::puts("The PIN is too long.");
    return 1;
}

}  // namespace

void WipePinBuffers() {
    OPENSSL_cleanse(g_pinBuffer1, sizeof g_pinBuffer1);
    OPENSSL_cleanse(g_pinBuffer2, sizeof g_pinBuffer2);
}

// On false, neither the buffer nor the output parameters have been touched.
bool convertPIN(const std::string& text, unsigned char* buffer, unsigned char** out, unsigned long* outLength) {
    size_t length = 0;
    if (text.size() > kLongestTextPin && Utils::IsHexString(text)) {
        std::vector<unsigned char> bytes;
        bytes.reserve(text.size() / 2 + 1);
        Utils::HexStr2Bin(text, bytes);
        // Kept in a flag so that the decoded copy is wiped before the return on both paths.
        const bool fits = bytes.size() <= PinBufferSize;
        if (fits) {
            std::memcpy(buffer, bytes.data(), bytes.size());
            length = bytes.size();
        }
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
        if (!fits) return false;
    } else {
        if (text.size() > PinBufferSize) return false;
        std::memcpy(buffer, text.data(), text.size());
        length = text.size();
    }
    *out = buffer;
    *outLength = static_cast<unsigned long>(length);
    return true;
}

// Operation 1 asks for one PIN, 2 for an old and a repeated new one, 3 for the SO PIN and a
// repeated new PIN, 4 for the SO PIN. Returns 0 with the pointers set, and 1 when input ends, the
// repeat differs, a PIN is too long or the operation is unknown.
int defaultPINDialogCallback(int operation, int userKind, unsigned char** pin, unsigned long* pinLength,
                             unsigned char** newPin, unsigned long* newPinLength) {
    const char* word = PinWord(userKind);
    switch (operation) {
        case 1: {
            std::printf("Enter your %s: ", word);
            SecretLine line;
            if (!line.Read()) return 1;
            return Convert(line, g_pinBuffer1, pin, pinLength) ? 0 : Refused();
        }
        case 2:
        case 3: {
            SecretLine old, fresh, again;
            if (operation == 2) {
                std::printf("Enter the old %s: ", word);
                if (!old.Read()) return 1;
                std::printf("Enter the new %s: ", word);
                if (!fresh.Read()) return 1;
                std::printf("Enter the new %s again: ", word);
                if (!again.Read()) return 1;
                if (!fresh.SameAs(again)) {
                    std::printf("Verification of the new %s failed.\n", word);
                    return 1;
                }
            } else {
                std::printf("Enter your SO PIN: ");
                if (!old.Read()) return 1;
                std::printf("Enter your new PIN: ");
                if (!fresh.Read()) return 1;
                std::printf("Enter your new PIN again: ");
                if (!again.Read()) return 1;
                if (!fresh.SameAs(again)) {
                    std::puts("Verification of the new PIN failed.");
                    return 1;
                }
            }
            // The old PIN may already be in its buffer when the new one is refused, so both
            // buffers are wiped.
            if (!Convert(old, g_pinBuffer1, pin, pinLength) || !Convert(fresh, g_pinBuffer2, newPin, newPinLength)) {
                WipePinBuffers();
                return Refused();
            }
            return 0;
        }
        case 4: {
            std::printf("Enter your SO PIN: ");
            SecretLine line;
            if (!line.Read()) return 1;
            return Convert(line, g_pinBuffer1, pin, pinLength) ? 0 : Refused();
        }
        default: return 1;
    }
}

void defaultPINpadCallback(int operation, int userKind, int phase) {
    // Only phase 1 prompts; a call with another phase prints nothing.
    if (phase != 1) return;
    const char* word = PinWord(userKind);
    switch (operation) {
        case 1: std::printf("Enter your %s on the PIN pad.\n", word); break;
        case 2: std::printf("Enter the old and new %s on the PIN pad.\n", word); break;
        case 3: std::puts("Enter the new PIN value on the PIN pad."); break;
        case 4: std::puts("Enter your SO PIN on the PIN pad."); break;
        default: break;
    }
    std::fflush(stdout);
}

}  // namespace QORPKCS11Lib

void QORPKCS11_SetCallbacks(QORPKCS11_PINDialogCallback pinDialog, QORPKCS11_PINpadCallback pinPad) {
    QORPKCS11Lib::g_pinDialogCallback = pinDialog;
    QORPKCS11Lib::g_pinPadCallback = pinPad;
}
