// The console PIN dialog and PIN-pad notices: what they print, that a PIN
// typed on a terminal is not echoed, and that the PIN buffers are wiped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "token_env.h"

using namespace QORPKCS11Lib;
using namespace pkcs11test;

namespace {

// Standard input taken from fd for the object's lifetime.
class StdinFrom {
public:
    // dup(0) keeps the real input reachable while descriptor 0 is replaced. The fd passed in is
    // only duplicated, so it still belongs to the caller.
    explicit StdinFrom(int fd) : m_saved(dup(0)) {
        dup2(fd, 0);
        // The end-of-file mark sticks to the stdin stream, not to the descriptor. Left set by an
        // earlier input, it could make the next read fail at once.
        clearerr(stdin);
    }
    ~StdinFrom() {
        dup2(m_saved, 0);
        close(m_saved);
        clearerr(stdin);
    }

private:
    int m_saved;
};

// Standard input reading the given text, then its end.
class TypedInput {
public:
    explicit TypedInput(const std::string& text) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        // The whole text is written before anyone reads, which works only while it fits into the
        // pipe's buffer; a larger one would block here.
        if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("write");
        // With the write end closed the reader meets the end of input after the text. Left open,
        // the case with nothing typed would wait for ever.
        close(fds[1]);
        // Descriptor 0 becomes its own duplicate of the read end, which is why fds[0] can be
        // closed right after.
        m_stdin.reset(new StdinFrom(fds[0]));
        close(fds[0]);
    }

private:
    std::unique_ptr<StdinFrom> m_stdin;
};

// Everything written to standard output while it lives.
class CapturedStdout {
public:
    CapturedStdout() : m_file(std::tmpfile()) {
        // Output still waiting in stdout's buffer belongs to the old destination and must leave
        // before descriptor 1 is switched.
        std::fflush(stdout);
        m_saved = dup(1);
        dup2(fileno(m_file), 1);
    }
    ~CapturedStdout() {
        Restore();
        std::fclose(m_file);
    }
    // Ends the capture as well: standard output is restored first, and what is printed later is no
    // longer collected. Descriptor 1 shared the file's position, so the rewind is needed to read
    // from the start.
    std::string Text() {
        Restore();
        std::string out;
        std::rewind(m_file);
        int c;
        while ((c = std::fgetc(m_file)) != EOF) out += static_cast<char>(c);
        return out;
    }

private:
    void Restore() {
        // Makes a second call harmless, as when the destructor follows Text().
        if (m_saved < 0) return;
        // Flushed before switching back, otherwise the tail of the captured text would go to the
        // real output.
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
        m_saved = -1;
    }
    FILE* m_file;
    int m_saved;
};

// Checks the full buffer and not just the length of the last PIN, so remains of a longer earlier
// one are found too.
bool Wiped(const unsigned char* buffer) {
    for (size_t i = 0; i < PinBufferSize; ++i)
        if (buffer[i] != 0) return false;
    return true;
}

}  // namespace

TEST(PKCS11PinDialogTest, Prompts) {
    const struct {
        // As the prompts show, operation 1 asks for one PIN, 2 for the old PIN and the new one
        // twice, 3 for the SO PIN and a new user PIN twice, and 4 for the SO PIN. Operation 5 is
        // unknown and fails without printing. User kind 2 switches the wording to the SO PIN.
        int operation, userKind;
        std::string typed;
        int result;
        std::string printed;
        std::string pin, newPin;
    } cases[] = {
        {1, 1, "1234\n", 0, "Enter your PIN: ", "1234", ""},
        {1, 2, "so\n", 0, "Enter your SO PIN: ", "so", ""},
        {1, 1, "\n", 0, "Enter your PIN: ", "", ""},
        {2, 1, "old\nnew\nnew\n", 0, "Enter the old PIN: Enter the new PIN: Enter the new PIN again: ", "old", "new"},
        {2, 2, "old\nnew\nnex\n", 1,
         "Enter the old SO PIN: Enter the new SO PIN: Enter the new SO PIN again: Verification of the new SO PIN "
         "failed.\n",
         "", ""},
        {2, 1, "old\nnew\nnew2\n", 1,
         "Enter the old PIN: Enter the new PIN: Enter the new PIN again: Verification of the new PIN failed.\n", "",
         ""},
        {3, 1, "so\nfresh\nfresh\n", 0, "Enter your SO PIN: Enter your new PIN: Enter your new PIN again: ", "so",
         "fresh"},
        {3, 1, "so\nfresh\nfrash\n", 1,
         "Enter your SO PIN: Enter your new PIN: Enter your new PIN again: Verification of the new PIN failed.\n", "",
         ""},
        {4, 2, "5678\n", 0, "Enter your SO PIN: ", "5678", ""},
        {5, 1, "1234\n", 1, "", "", ""},
        {1, 1, std::string(129, 'a') + "\n", 1, "Enter your PIN: The PIN is too long.\n", "", ""},
        {1, 1, "", 1, "Enter your PIN: ", "", ""},  // end of input: nothing to use
    };
    for (const auto& c : cases) {
        TypedInput input(c.typed);
        CapturedStdout out;
        unsigned char *pin = nullptr, *newPin = nullptr;
        unsigned long pinLength = 0, newPinLength = 0;
        // Only operations 2 and 3 return a second PIN; the others are called with null for both of
        // its outputs.
        const bool two = c.operation == 2 || c.operation == 3;
        int r = defaultPINDialogCallback(c.operation, c.userKind, &pin, &pinLength, two ? &newPin : nullptr,
                                         two ? &newPinLength : nullptr);
        EXPECT_EQ(c.result, r) << c.typed;
        EXPECT_EQ(c.printed, out.Text()) << c.typed;
        // The PINs are looked at only after success, and before WipePinBuffers() below clears what
        // the dialog kept.
        if (r == 0) {
            EXPECT_EQ(c.pin, std::string(reinterpret_cast<char*>(pin), pinLength));
            if (two) {
                EXPECT_EQ(c.newPin, std::string(reinterpret_cast<char*>(newPin), newPinLength));
            }
        }
        WipePinBuffers();
    }
}

TEST(PKCS11PinDialogTest, PadNotices) {
    const struct {
        // Only phase 1 prints a notice. Phase 2 stays silent, and so does the unknown operation 9.
        int operation, userKind, phase;
        const char* printed;
    } cases[] = {
        {1, 1, 1, "Enter your PIN on the PIN pad.\n"},
        {1, 2, 1, "Enter your SO PIN on the PIN pad.\n"},
        {2, 2, 1, "Enter the old and new SO PIN on the PIN pad.\n"},
        {2, 1, 1, "Enter the old and new PIN on the PIN pad.\n"},
        {3, 1, 1, "Enter the new PIN value on the PIN pad.\n"},
        {4, 2, 1, "Enter your SO PIN on the PIN pad.\n"},
        {1, 1, 2, ""},
        {9, 1, 1, ""},
    };
    for (const auto& c : cases) {
        CapturedStdout out;
        defaultPINpadCallback(c.operation, c.userKind, c.phase);
        EXPECT_EQ(c.printed, out.Text());
    }
}

// A PIN typed on a terminal is read with echo off, and the terminal is
// restored afterwards.
TEST(PKCS11PinDialogTest, TerminalEchoIsOffWhileReading) {
    // The slave end plays the user's terminal, and the master end is the keyboard and screen
    // attached to it.
    int master = -1, slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    struct termios before;
    ASSERT_EQ(0, tcgetattr(slave, &before));
    // Echo has to be on at the start, or seeing it off later would prove nothing about the dialog.
    ASSERT_TRUE(before.c_lflag & ECHO);

    std::atomic<bool> sawEchoOff(false);
    // Typing needs its own thread because the dialog blocks this one until a line arrives.
    std::thread typist([&] {
        // Type only once echo is off, or after a while so a faulty dialog
        // cannot hang the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < until) {
            struct termios now;
            // The dialog changes the settings through descriptor 0, a duplicate of slave, so the
            // change is visible here.
            if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO)) {
                sawEchoOff = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const char typed[] = "s3cret\n";
        // sizeof typed - 1 leaves out the terminating zero and sends 7 bytes; the newline among
        // them completes the line for the reader.
        if (write(master, typed, sizeof typed - 1) < 0) return;
    });
    unsigned char* pin = nullptr;
    unsigned long pinLength = 0;
    int r;
    {
        // The inner block puts input and output back before the checks, so that their messages
        // reach the real output.
        StdinFrom terminal(slave);
        CapturedStdout out;
        r = defaultPINDialogCallback(1, 1, &pin, &pinLength, nullptr, nullptr);
    }
    // Joined before the first ASSERT that follows: a failing one returns from the test, and
    // destroying a thread that is still joinable ends the process.
    typist.join();
    EXPECT_TRUE(sawEchoOff);
    ASSERT_EQ(0, r);
    EXPECT_EQ("s3cret", std::string(reinterpret_cast<char*>(pin), pinLength));
    struct termios after;
    ASSERT_EQ(0, tcgetattr(slave, &after));
    EXPECT_TRUE(after.c_lflag & ECHO);

    // Nothing of the PIN came back on the terminal.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char echoed[256];
    ssize_t n = read(master, echoed, sizeof echoed);
    // The master end is non-blocking by now, so with nothing to read n is -1 and the text empty.
    // The search is for the PIN only, since other output such as a line break would be acceptable.
    std::string shown = n > 0 ? std::string(echoed, static_cast<size_t>(n)) : std::string();
    EXPECT_EQ(std::string::npos, shown.find("s3cret")) << shown;
    WipePinBuffers();
    close(master);
    close(slave);
}

class PKCS11DefaultDialogTokenTest : public TokenTest {
protected:
    void SetUp() override {
        TokenTest::SetUp();
        // Set after the base SetUp, so the console callbacks are the ones in force when the test
        // body starts.
        QORPKCS11_SetCallbacks(defaultPINDialogCallback, defaultPINpadCallback);
    }
};

// The PIN typed into the default dialog does not stay in the process-wide
// buffers after the login, whether it succeeded or not.
TEST_F(PKCS11DefaultDialogTokenTest, PinBuffersAreWipedAfterLogin) {
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    {
        // A wrong PIN gets through the dialog and is refused only by C_Login, so the wipe checked
        // below has to happen on the exception path too. Each step has its own block so that its
        // input and capture end before the next begins.
        TypedInput input("0000\n");
        CapturedStdout out;
        EXPECT_P11_THROW(slot->Login(UserType::User), ErrPinIncorrect, "C_Login");
    }
    EXPECT_TRUE(Wiped(g_pinBuffer1));
    {
        TypedInput input("1234\n");
        CapturedStdout out;
        slot->Login(UserType::User);
        EXPECT_EQ("Enter your PIN: ", out.Text());
    }
    EXPECT_TRUE(Wiped(g_pinBuffer1));
    slot->Logout();
    {
        TypedInput input("5678\n1234\n4321\n");  // SO PIN, new user PIN twice: a mismatch
        CapturedStdout out;
        // The dialog returns 1 for the mismatch, which reaches the caller as ErrCanceled from
        // UnlockPIN itself and not as a PIN error from Cryptoki.
        EXPECT_P11_THROW(slot->UnlockPIN(), ErrCanceled, "Slot::UnlockPIN");
    }
    {
        // The SO PIN comes first, then the new user PIN twice. This step uses both buffers, so
        // both are checked afterwards.
        TypedInput input("5678\n9999\n9999\n");
        CapturedStdout out;
        slot->UnlockPIN();
    }
    EXPECT_TRUE(Wiped(g_pinBuffer1));
    EXPECT_TRUE(Wiped(g_pinBuffer2));
    {
        // Logging in with 9999 proves that UnlockPIN really changed the user PIN on the token.
        TypedInput input("9999\n");
        CapturedStdout out;
        slot->Login(UserType::User);
    }
    slot->Logout();
}
