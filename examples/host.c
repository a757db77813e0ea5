/* Example host of the Pelmora signing library: a small C program over the
 * public header alone.
 *
 *   pelmora-example-host [--log] sign      --in IN.pdf --out OUT.pdf (--p12 FILE | --token) [options]
 *   pelmora-example-host [--log] timestamp --in IN.pdf --out OUT.pdf --tsa URL
 *   pelmora-example-host [--log] info      FILE.pdf ...
 *
 * Passwords and PINs never come from the command line: from a file, from a
 * descriptor, or from a prompt with echo off. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include "pelmora.h"

#define DEFAULT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

/* ---- logging ------------------------------------------------------------ */

static int LogOpen(const wchar_t* name, void** handle) {
    size_t n = wcslen(name) + 1;
    wchar_t* copy = malloc(n * sizeof(wchar_t));
    if (copy == NULL) return 0;
    wmemcpy(copy, name, n);
    *handle = copy;
    return 1;
}
static int LogClose(void* handle) {
    free(handle);
    return 1;
}
static int LogOn(void* handle) {
    (void)handle;
    return 1;
}
static int LogOff(void* handle) {
    (void)handle;
    return 0;
}
static int LogLine(const char* level, void* handle, const wchar_t* message) {
    fprintf(stderr, "[%s] %ls: %ls\n", level, (const wchar_t*)handle, message);
    return 1;
}
static int LogFatal(void* h, const wchar_t* m) { return LogLine("FATAL", h, m); }
static int LogError(void* h, const wchar_t* m) { return LogLine("ERROR", h, m); }
static int LogWarning(void* h, const wchar_t* m) { return LogLine("WARN ", h, m); }
static int LogInfo(void* h, const wchar_t* m) { return LogLine("INFO ", h, m); }
static int LogDebug(void* h, const wchar_t* m) { return LogLine("DEBUG", h, m); }
static int LogNothing(void* h, const wchar_t* m) {
    (void)h;
    (void)m;
    return 1;
}

/* Nothing below errors unless --log asks for the information lines. */
static const QOR_LogInterface kQuietLog = {LogOpen, LogClose, LogOn,    LogOn,      LogOff,     LogOff,
                                           LogOff,  LogFatal, LogError, LogNothing, LogNothing, LogNothing};
static const QOR_LogInterface kVerboseLog = {LogOpen, LogClose, LogOn,    LogOn,      LogOn,   LogOn,
                                             LogOn,   LogFatal, LogError, LogWarning, LogInfo, LogDebug};

/* ---- errors ------------------------------------------------------------- */

/* Prints what failed and the library's message for the status; returns 1,
 * the exit code of a failed command. */
static int Fail(const char* what, PelStatus status) {
    wchar_t* text = NULL;
    if (PelGetErrorMessage(status, PEL_LANG_ENGLISH, &text) == PEL_OK && text != NULL) {
        fprintf(stderr, "%s failed (0x%08X): %ls\n", what, (unsigned)status, text);
        PelFreeBuffer(text);
        return 1;
    }
    const char* own = status == PEL_E_INVALID_HANDLE      ? "invalid handle"
                      : status == PEL_E_INVALID_PARAMETER ? "invalid parameter"
                      : status == PEL_E_NOT_FOUND         ? "not found (is the certificate in the store?)"
                      : status == PEL_E_OUT_OF_MEMORY     ? "out of memory or unexpected failure"
                                                          : "unknown failure";
    fprintf(stderr, "%s failed (0x%08X): %s\n", what, (unsigned)status, own);
    return 1;
}

static int Usage(const char* text) {
    fputs(text, stderr);
    return 2;
}

/* ---- files and Base64 --------------------------------------------------- */

static int ReadWhole(const char* path, unsigned char** data, size_t* length) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) {
        fprintf(stderr, "cannot open %s: %s\n", path, strerror(errno));
        return 0;
    }
    size_t size = 0, room = 65536;
    unsigned char* buffer = malloc(room);
    while (buffer != NULL) {
        size_t n = fread(buffer + size, 1, room - size, f);
        size += n;
        if (size < room) break;
        unsigned char* grown = realloc(buffer, room * 2);
        if (grown == NULL) {
            free(buffer);
            buffer = NULL;
            break;
        }
        buffer = grown;
        room *= 2;
    }
    int ok = buffer != NULL && !ferror(f);
    fclose(f);
    if (!ok) {
        free(buffer);
        fprintf(stderr, "cannot read %s\n", path);
        return 0;
    }
    *data = buffer;
    *length = size;
    return 1;
}

/* The file's bytes as Base64 text from the library (free with PelFreeBuffer).
 * A regular file is mapped, not read: the library encodes the page cache's
 * own pages, where reading would first fill a fresh buffer of the file's
 * size, page fault by page fault. A file that shrinks while it is encoded
 * ends the process (SIGBUS) before any output is written. */
static char* ReadBase64(const char* path) {
    unsigned char* data = NULL;
    void* map = MAP_FAILED;
    size_t length = 0;
    char* text = NULL;
    struct stat st;
    int fd = open(path, O_RDONLY);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        length = (size_t)st.st_size;
        map = mmap(NULL, length, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    if (fd >= 0) close(fd);
    if (map == MAP_FAILED && !ReadWhole(path, &data, &length)) return NULL;
    PelStatus status = PelBase64Encode(map != MAP_FAILED ? map : data, length, &text);
    if (map != MAP_FAILED)
        munmap(map, length);
    else
        free(data);
    if (status != PEL_OK) {
        Fail("Base64 encoding", status);
        return NULL;
    }
    return text;
}

/* The process's file-mode creation mask, read without changing it (setting
 * it to learn it would give any file made meanwhile a wrong mode): the
 * "Umask:" line of /proc/self/status. -1 when it cannot be read. */
static int CurrentUmask(void) {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == NULL) return -1;
    char line[256];
    int mask = -1;
    while (mask < 0 && fgets(line, sizeof line, f) != NULL) {
        unsigned int value = 0;
        if (sscanf(line, "Umask: %o", &value) == 1 && value <= 0777) mask = (int)value;
    }
    fclose(f);
    return mask;
}

/* What an existing output is when it is neither a regular file nor a
 * symbolic link: such a node (a FIFO, a device such as /dev/null, a socket,
 * a directory) is never replaced by a file. NULL when the output may be
 * written: nothing there, a regular file, or a link (the link is replaced,
 * its target never written). */
static const char* RefusedOutputKind(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return NULL;
    return S_ISFIFO(st.st_mode)   ? "a FIFO"
           : S_ISCHR(st.st_mode)  ? "a character device"
           : S_ISBLK(st.st_mode)  ? "a block device"
           : S_ISSOCK(st.st_mode) ? "a socket"
           : S_ISDIR(st.st_mode)  ? "a directory"
                                  : "not a file";
}

/* Says why the output is refused; 1 when it is. */
static int OutputRefused(const char* path) {
    const char* kind = RefusedOutputKind(path);
    if (kind == NULL) return 0;
    fprintf(stderr, "refusing to write %s: it is %s, not a regular file\n", path, kind);
    return 1;
}

/* The permission bits of a file that replaces `old`, now owned as `now`.
 * A group that could not be kept is another group (the process's): it gets
 * none of the old group's bits, and the old group's members, now others,
 * get no more than they had. An owner that could not be kept is this
 * process's user, which holds the content anyway; the old owner, now in the
 * group or the others, gets no more than it had. */
static mode_t KeptMode(const struct stat* old, const struct stat* now) {
    mode_t owner = (old->st_mode >> 6) & 7, group = (old->st_mode >> 3) & 7, other = old->st_mode & 7;
    if (now->st_gid != old->st_gid) {
        other &= group;
        group = 0;
    }
    if (now->st_uid != old->st_uid) {
        group &= owner;
        other &= owner;
    }
    return (mode_t)(owner << 6 | group << 3 | other);
}

/* The owner and mode the new file takes: those of an existing output (the
 * owner as far as this process may give it: a user may hand a file to a
 * group of its own, only root to another user), else the mode of any new
 * file, 0666 less the umask. What the owner could not keep gives no one
 * access the old file never gave (KeptMode). Where the umask
 * cannot be read, the file keeps mkstemp's 0600: never more open than
 * asked. Done before anything is written, so no reader ever sees the
 * content under a wider mode. */
static int TakeOwnersChoices(int fd, const char* path) {
    struct stat old, now;
    if (lstat(path, &old) == 0 && S_ISREG(old.st_mode)) {
        /* Failing both, the file stays the process's user's and group's. */
        if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, (uid_t)-1, old.st_gid);
        if (fstat(fd, &now) != 0) return 0;
        return fchmod(fd, KeptMode(&old, &now)) == 0;
    }
    int mask = CurrentUmask();
    return mask < 0 || fchmod(fd, 0666 & ~(mode_t)mask) == 0;
}

/* Writes the bytes a Base64 text stands for: into a new file beside the
 * output, made by mkstemp under a name no other file has (so never through
 * a planted link, nor over a file of the user's), then renamed over the
 * output, so that a failure never leaves half a file behind, nor the new
 * file: a write over the file-size limit fails with EFBIG (main ignores
 * SIGXFSZ) and the new file goes. An existing output keeps its mode and,
 * where the process may set it, its owner; a new one gets the mode of any
 * new file. An output that is neither a regular file nor a link is refused
 * before anything is made (and looked at again before the rename). */
static int WriteBase64(const char* path, const char* text) {
    if (OutputRefused(path)) return 0;
    unsigned char* data = NULL;
    size_t length = 0;
    PelStatus status = PelBase64Decode(text, &data, &length);
    if (status != PEL_OK) return !Fail("Base64 decoding", status);
    size_t n = strlen(path) + 8;
    char* partial = malloc(n);
    int ok = partial != NULL;
    int saved = ENOMEM, refused = 0;
    if (ok) {
        snprintf(partial, n, "%s.XXXXXX", path);
        int fd = mkstemp(partial);
        ok = fd >= 0 && TakeOwnersChoices(fd, path);
        FILE* f = ok ? fdopen(fd, "wb") : NULL;
        ok = f != NULL && fwrite(data, 1, length, f) == length && fflush(f) == 0 && fsync(fileno(f)) == 0;
        saved = errno;
        if (f != NULL) {
            if (fclose(f) != 0 && ok) {
                ok = 0;
                saved = errno;
            }
        } else if (fd >= 0) {
            close(fd);
        }
        refused = ok && OutputRefused(path);
        if (refused) ok = 0;
        if (ok && rename(partial, path) != 0) {
            ok = 0;
            saved = errno;
        }
        if (!ok && fd >= 0) unlink(partial);
    }
    if (!ok && !refused) fprintf(stderr, "cannot write %s: %s\n", path, strerror(saved));
    free(partial);
    PelFreeBuffer(data);
    return ok;
}

static wchar_t* Widen(const char* text) {
    if (text == NULL) return NULL;
    size_t n = mbstowcs(NULL, text, 0);
    if (n == (size_t)-1) return NULL;
    wchar_t* wide = malloc((n + 1) * sizeof(wchar_t));
    if (wide != NULL) mbstowcs(wide, text, n + 1);
    return wide;
}

/* ---- secrets ------------------------------------------------------------ */

/* One line from a descriptor, without its line end; NULL on failure. */
static char* ReadLineFd(int fd) {
    char* line = calloc(1, 1024);
    size_t n = 0;
    char c;
    if (line == NULL) return NULL;
    while (n < 1023) {
        ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || c == '\n') break;
        line[n++] = c;
    }
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    return line;
}

/* A prompt on the terminal with echo off. */
static char* Prompt(const char* question) {
    FILE* tty = fopen("/dev/tty", "r+");
    if (tty == NULL) {
        fprintf(stderr, "no terminal to ask for the %s: use --password-file or --password-fd\n", question);
        return NULL;
    }
    struct termios saved, quiet;
    int fd = fileno(tty);
    int restore = tcgetattr(fd, &saved) == 0;
    if (restore) {
        quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    fprintf(tty, "%s: ", question);
    fflush(tty);
    char* line = ReadLineFd(fd);
    if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
    fputc('\n', tty);
    fclose(tty);
    return line;
}

static void Wipe(char* secret) {
    if (secret == NULL) return;
    volatile char* p = secret;
    while (*p) *p++ = 0;
    free(secret);
}

/* The secret from --password-file, --password-fd or a prompt. */
static char* Secret(const char* file, int fd, const char* question) {
    if (file != NULL) {
        int f = open(file, O_RDONLY);
        if (f < 0) {
            fprintf(stderr, "cannot open %s: %s\n", file, strerror(errno));
            return NULL;
        }
        char* line = ReadLineFd(f);
        close(f);
        return line;
    }
    if (fd >= 0) return ReadLineFd(fd);
    return Prompt(question);
}

/* ---- options ------------------------------------------------------------ */

typedef struct Options {
    const char* in;
    const char* out;
    const char* p12;
    int token;
    const char* passwordFile;
    int passwordFd;
    const char* engineDir;
    const char* type;
    int visible;
    int page;
    const char* text;
    const char* image;
    const char* font;
    const char* tsa;
    const char* reason;
    const char* location;
    const char* name;
    size_t certificate;
} Options;

static const char kSignHelp[] =
    "usage: pelmora-example-host sign --in IN.pdf --out OUT.pdf (--p12 FILE | --token) [options]\n"
    "Signs a PDF as PAdES-BES (default), PAdES-Basic or with a document time-stamp.\n"
    "  --p12 FILE           key and certificate from a PKCS#12 file\n"
    "  --token              key and certificate from the PKCS#11 token; the PIN is asked by\n"
    "                       the library on the terminal, or read from --password-file/-fd\n"
    "  --engine-dir DIR     directory holding engine_pkcs11.so (needed with --token)\n"
    "  --password-file F    the PKCS#12 password or token PIN: first line of F\n"
    "  --password-fd N      ... or one line read from descriptor N (else a prompt, echo off)\n"
    "  --certificate N      which certificate of the store signs (default 0)\n"
    "  --type bes|basic|doc-ts\n"
    "  --visible            a visible signature; --page N (0 first, -1 last), --text T,\n"
    "                       --image PNG|JPEG|GIF, --font TTF (default DejaVu Sans)\n"
    "  --tsa URL            time-stamping authority: a signature time-stamp (bes, basic) or\n"
    "                       the document time-stamp (doc-ts)\n"
    "  --reason R  --location L  --name N\n";
static const char kTimestampHelp[] =
    "usage: pelmora-example-host timestamp --in IN.pdf --out OUT.pdf --tsa URL\n"
    "Adds a signature time-stamp to the last PAdES-BES signature of IN.pdf.\n";
static const char kInfoHelp[] =
    "usage: pelmora-example-host info FILE.pdf ...\n"
    "Lists the signatures of each file: profile, signer and time-stamp.\n";
static const char kHelp[] =
    "usage: pelmora-example-host [--log] <command> [options]\n"
    "commands: sign, timestamp, info; '<command> --help' describes each.\n"
    "--log shows the library's information lines on standard error.\n";

static int ParseOptions(int argc, char** argv, Options* o, const char* help) {
    memset(o, 0, sizeof *o);
    o->passwordFd = -1;
    o->type = "bes";
    o->page = 0;
    o->font = DEFAULT_FONT;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
#define TAKE(name, field)                  \
    if (strcmp(a, name) == 0) {            \
        if (v == NULL) return Usage(help); \
        o->field = v;                      \
        ++i;                               \
        continue;                          \
    }
        TAKE("--in", in)
        TAKE("--out", out)
        TAKE("--p12", p12)
        TAKE("--password-file", passwordFile)
        TAKE("--engine-dir", engineDir)
        TAKE("--type", type)
        TAKE("--text", text)
        TAKE("--image", image)
        TAKE("--font", font)
        TAKE("--tsa", tsa)
        TAKE("--reason", reason)
        TAKE("--location", location)
        TAKE("--name", name)
#undef TAKE
        if (strcmp(a, "--help") == 0) {
            fputs(help, stdout);
            return -1;
        }
        if (strcmp(a, "--token") == 0) {
            o->token = 1;
            continue;
        }
        if (strcmp(a, "--visible") == 0) {
            o->visible = 1;
            continue;
        }
        if ((strcmp(a, "--page") == 0 || strcmp(a, "--password-fd") == 0 || strcmp(a, "--certificate") == 0) &&
            v != NULL) {
            char* end = NULL;
            long n = strtol(v, &end, 10);
            if (*v == '\0' || *end != '\0') return Usage(help);
            if (a[2] == 'p' && a[3] == 'a' && a[4] == 'g')
                o->page = (int)n;
            else if (a[2] == 'p')
                o->passwordFd = (int)n;
            else if (n >= 0)
                o->certificate = (size_t)n;
            ++i;
            continue;
        }
        if (strcmp(a, "--password") == 0 || strcmp(a, "--pin") == 0) {
            fputs("passwords are never taken from the command line: use --password-file or --password-fd\n", stderr);
            return 2;
        }
        fprintf(stderr, "unknown option %s\n", a);
        return Usage(help);
    }
    return 0;
}

static int SetAuthority(const char* url) {
    wchar_t* wide = Widen(url);
    if (wide == NULL) return !Fail("time-stamp options", PEL_E_INVALID_PARAMETER);
    PelTimeStampOptions t;
    memset(&t, 0, sizeof t);
    t.connectionType = 1;
    t.url = wide;
    t.hashAlgorithm = PEL_HASH_SHA256;
    PelStatus status = PelSetTimeStampOptions(&t);
    free(wide);
    return status == PEL_OK || !Fail("time-stamp options", status);
}

/* ---- commands ----------------------------------------------------------- */

static int Sign(int argc, char** argv) {
    Options o;
    int parsed = ParseOptions(argc, argv, &o, kSignHelp);
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    if (o.in == NULL || o.out == NULL || (o.p12 == NULL) == (o.token == 0)) return Usage(kSignHelp);
    int32_t type = strcmp(o.type, "bes") == 0      ? PEL_PADES_PROFILE_BES
                   : strcmp(o.type, "basic") == 0  ? PEL_PADES_PROFILE_BASIC
                   : strcmp(o.type, "doc-ts") == 0 ? PEL_PADES_PROFILE_DOC_TIMESTAMP
                                                   : -1;
    if (type < 0) return Usage(kSignHelp);
    if (o.token && o.engineDir == NULL) {
        /* Without the engine the library can list the token's certificates
         * but never use its key. */
        fputs("--token needs --engine-dir DIR, the directory that holds engine_pkcs11.so\n", stderr);
        return 2;
    }
    if (type == PEL_PADES_PROFILE_DOC_TIMESTAMP && o.tsa == NULL) {
        fputs("a document time-stamp needs --tsa URL\n", stderr);
        return 2;
    }
    /* Before any password is asked or anything signed. */
    if (OutputRefused(o.out)) return 1;

    int rc = 1;
    PelStatus status;
    CERTSTORE__* store = NULL;
    char* pem = NULL;
    char* pdf = NULL;
    char* image = NULL;
    char* signedPdf = NULL;
    wchar_t *reason = Widen(o.reason), *location = Widen(o.location), *name = Widen(o.name), *text = NULL;

    if (o.tsa != NULL && !SetAuthority(o.tsa)) goto done;
    if (o.p12 != NULL) {
        char* p12 = ReadBase64(o.p12);
        if (p12 == NULL) goto done;
        char* password = Secret(o.passwordFile, o.passwordFd, "PKCS#12 password");
        wchar_t* widePassword = password != NULL ? Widen(password) : NULL;
        Wipe(password);
        status = widePassword != NULL ? PelOpenMemCertStore(p12, widePassword, &store) : PEL_E_INVALID_PARAMETER;
        if (widePassword != NULL) {
            volatile wchar_t* p = widePassword;
            while (*p) *p++ = 0;
            free(widePassword);
        }
        PelFreeBuffer(p12);
        if (status != PEL_OK) {
            Fail("opening the PKCS#12 file", status);
            goto done;
        }
    } else {
        /* The library's PIN dialog reads one line from standard input, with
         * echo off on a terminal: a PIN file or descriptor takes its place. */
        if (o.passwordFile != NULL || o.passwordFd >= 0) {
            int fd = o.passwordFd >= 0 ? o.passwordFd : open(o.passwordFile, O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0) {
                fprintf(stderr, "cannot read the PIN: %s\n", strerror(errno));
                goto done;
            }
            if (fd != o.passwordFd) close(fd);
        }
        status = PelInitializePkcs11();
        if (status == PEL_E_NOT_FOUND) {
            fprintf(stderr,
                    "starting the token module failed (0x%08X): no libidprimepkcs11.so in /usr/local/lib/pkcs11/ "
                    "or /usr/lib/pkcs11/, or no usable engine_pkcs11.so in %s\n",
                    (unsigned)status, o.engineDir);
            goto done;
        }
        if (status != PEL_OK) {
            Fail("starting the token module", status);
            goto done;
        }
        status = PelOpenPkcs11CertStore(&store);
        if (status != PEL_OK) {
            Fail("opening the token", status);
            goto done;
        }
    }
    status = PelGetCertificatePem(store, o.certificate, &pem);
    if (status != PEL_OK || pem == NULL) {
        Fail("reading the signer's certificate", status != PEL_OK ? status : PEL_E_NOT_FOUND);
        goto done;
    }
    if ((pdf = ReadBase64(o.in)) == NULL) goto done;

    PelPadesAppearance appearance;
    memset(&appearance, 0, sizeof appearance);
    if (o.visible) {
        if (o.font != NULL && access(o.font, R_OK) == 0) {
            wchar_t* font = Widen(o.font);
            status = font != NULL ? PelSetPadesFont(font) : PEL_E_INVALID_PARAMETER;
            free(font);
            if (status != PEL_OK) {
                Fail("setting the font", status);
                goto done;
            }
        }
        if (o.image != NULL && (image = ReadBase64(o.image)) == NULL) goto done;
        text = Widen(o.text != NULL ? o.text : "Signed with Pelmora");
        appearance.page = o.page;
        appearance.left = 40.0f;
        appearance.bottom = 40.0f;
        appearance.width = 220.0f;
        appearance.height = 64.0f;
        appearance.text = text;
        appearance.foregroundImage = image; /* NULL: no image */
        appearance.backgroundImage = "";
    }
    PelPadesOptions options;
    memset(&options, 0, sizeof options);
    options.signatureType = type;
    options.reason = reason;
    options.location = location;
    options.signerName = name;
    options.timeStamp = o.tsa != NULL && type != PEL_PADES_PROFILE_DOC_TIMESTAMP;
    options.appearance = o.visible ? &appearance : NULL;

    status = PelSignPades(&options, store, pem, pdf, &signedPdf);
    /* The request's text goes before the result is decoded: the decoded
     * document takes the pages it leaves. */
    PelFreeBuffer(pdf);
    pdf = NULL;
    if (status != PEL_OK) {
        Fail("signing", status);
        goto done;
    }
    if (!WriteBase64(o.out, signedPdf)) goto done;
    printf("signed: %s\n", o.out);
    rc = 0;
done:
    PelFreeBuffer(signedPdf);
    PelFreeBuffer(image);
    PelFreeBuffer(pdf);
    PelFreeBuffer(pem);
    if (store != NULL) PelCloseCertStore(store);
    if (o.token) PelFinalizePkcs11();
    free(reason);
    free(location);
    free(name);
    free(text);
    return rc;
}

static int Timestamp(int argc, char** argv) {
    Options o;
    int parsed = ParseOptions(argc, argv, &o, kTimestampHelp);
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    if (o.in == NULL || o.out == NULL || o.tsa == NULL) return Usage(kTimestampHelp);
    if (OutputRefused(o.out)) return 1;
    if (!SetAuthority(o.tsa)) return 1;
    char* pdf = ReadBase64(o.in);
    if (pdf == NULL) return 1;
    char* stamped = NULL;
    PelStatus status = PelTimeStampPades(pdf, &stamped);
    PelFreeBuffer(pdf);
    if (status != PEL_OK) return Fail("time-stamping", status);
    int ok = WriteBase64(o.out, stamped);
    PelFreeBuffer(stamped);
    if (ok) printf("time-stamped: %s\n", o.out);
    return ok ? 0 : 1;
}

/* The common name in the DER of a name, for the listing: a bounded scan for
 * the attribute 2.5.4.3 followed by a short string. */
static void PrintCommonName(const unsigned char* der, size_t length) {
    static const unsigned char oid[] = {0x06, 0x03, 0x55, 0x04, 0x03};
    for (size_t i = 0; i + sizeof oid + 2 <= length; ++i) {
        if (memcmp(der + i, oid, sizeof oid) != 0) continue;
        size_t at = i + sizeof oid;
        size_t n = der[at + 1];
        if (n >= 0x80 || at + 2 + n > length) break;
        printf("%.*s", (int)n, (const char*)der + at + 2);
        return;
    }
    printf("(no common name)");
}

static const char* ProfileName(int profile) {
    switch (profile) {
        case PEL_PADES_PROFILE_BES: return "PAdES-BES";
        case PEL_PADES_PROFILE_BASIC: return "PAdES-Basic";
        case PEL_PADES_PROFILE_DOC_TIMESTAMP: return "document time-stamp";
        default: return "unsupported";
    }
}

static int Info(int argc, char** argv) {
    if (argc == 0) return Usage(kInfoHelp);
    int rc = 0;
    for (int f = 0; f < argc; ++f) {
        if (strcmp(argv[f], "--help") == 0) {
            fputs(kInfoHelp, stdout);
            return 0;
        }
        char* pdf = ReadBase64(argv[f]);
        if (pdf == NULL) {
            rc = 1;
            continue;
        }
        PADES__* pades = NULL;
        PelStatus status = PelOpenPades(pdf, &pades);
        PelFreeBuffer(pdf);
        if (status != PEL_OK) {
            rc = Fail(argv[f], status);
            continue;
        }
        size_t count = 0;
        PelGetPadesCountSignatures(pades, &count);
        printf("%s: %zu signature%s\n", argv[f], count, count == 1 ? "" : "s");
        for (size_t i = 0; i < count; ++i) {
            int profile = PEL_PADES_PROFILE_UNSUPPORTED;
            PelGetPadesSignatureProfile(pades, i, &profile);
            printf("  #%zu %s", i + 1, ProfileName(profile));
            unsigned char* subject = NULL;
            size_t length = 0;
            if (PelGetPadesSignatureCertificateSubject(pades, i, &subject, &length) == PEL_OK && subject != NULL) {
                printf(", signer: ");
                PrintCommonName(subject, length);
                PelFreeBuffer(subject);
            }
            TIMESTAMP__* token = NULL;
            if (PelGetPadesSignatureTimeStamp(pades, i, &token) == PEL_OK && token != NULL) {
                char* when = NULL;
                if (PelGetTimeStampGeneralizedTime(token, &when) == PEL_OK && when != NULL) {
                    printf(", time-stamp: %s", when);
                    PelFreeBuffer(when);
                }
                PelFreeTimeStamp(token);
            }
            printf("\n");
        }
        PelClosePades(pades);
    }
    return rc;
}

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    /* A write over the file-size limit (ulimit -f) then fails with EFBIG,
     * which WriteBase64 reports and cleans up after, instead of killing the
     * host with its temporary file left behind. */
    signal(SIGXFSZ, SIG_IGN);
    int first = 1;
    int verbose = 0;
    if (first < argc && strcmp(argv[first], "--log") == 0) {
        verbose = 1;
        ++first;
    }
    if (first >= argc || strcmp(argv[first], "--help") == 0 || strcmp(argv[first], "-h") == 0) {
        fputs(kHelp, first >= argc ? stderr : stdout);
        return first >= argc ? 2 : 0;
    }
    const char* command = argv[first];
    int (*run)(int, char**) = strcmp(command, "sign") == 0        ? Sign
                              : strcmp(command, "timestamp") == 0 ? Timestamp
                              : strcmp(command, "info") == 0      ? Info
                                                                  : NULL;
    if (run == NULL) {
        fprintf(stderr, "unknown command %s\n", command);
        return Usage(kHelp);
    }

    /* The engine directory matters only for tokens. */
    const char* engineDir = NULL;
    for (int i = first + 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--engine-dir") == 0) engineDir = argv[i + 1];
    wchar_t* wideEngineDir = Widen(engineDir);
    PelStatus status = PelInitializeLibrary(wideEngineDir, 0);
    free(wideEngineDir);
    if (status != PEL_OK) return Fail("starting the library", status);
    PelInitializeLogging(verbose ? &kVerboseLog : &kQuietLog);

    int rc = run(argc - first - 1, argv + first + 1);
    PelFinalizeLibrary();
    return rc;
}
