/*
 * Keeps a linked list of events per thread (function entries, exits, texts, binary data) and turns
 * it into an indented dump. qor_bt_init creates the root and the first thread record; each further
 * thread has to call it too, or its calls record nothing. Recording and output calls then get the
 * caller's record from qor_bt_find_thread, already locked, change or read its list and unlock it
 * with release_thread. Leaving a frame either appends an exit event or cuts the frame off the
 * list, depending on the error mark and the keep setting. The root also holds the extensions,
 * whose texts are fetched before the thread record is locked.
 */
#include "qor_bt/qor_bt.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "qor_bt_internal.h"
#include "qor_common/qor_conv.h"
#include "qor_common/qor_dstring.h"
#include "qor_common/qor_version.h"
#include "qor_xalloc.h"

/* Present in magnum while a record is alive and cleared just before it is freed; check_pointer
   tests it. */
#define QOR_BT_MAGIC 0x12345678u
#define QOR_BT_MAJOR 1
#define QOR_BT_MINOR 23

/* The number in this text and the two macros above have to be changed together, as
   QOR_bt_CheckVersion passes on both. */
static const char g_cQOR_Common_QOR_bt_Version[] = "lib_qor_bt verze 01.23 (" __DATE__ " " __TIME__ ")";

static const char ERROR_LINE[] = "========================== ERROR ==========================";
static const char EILSEQ_TEXT[] = "EILSEQ in printf(), check your locale settings";

/* Trace state of one thread, a member of a circular doubly linked list. The strings are copies of
   the root's, so each record frees its own. */
typedef struct qor_bt_thread {
    pthread_t tid;
    /* Small running number, starting at 0, used in dumps and in dump file names. */
    unsigned long nice_tid;
    char *err_sep, *err_dir, *err_pfx;
    qor_bt *err_beg, *err_last;
    /* The keep setting: non-zero makes qor_bt_leave keep closed frames without an error, unless
       force is 1. */
    int err_debug;
    /* 1 while an error is pending; set by mark_error and reset by qor_bt_errclear. */
    int err_mode;
    int err_res;
    /* Line number saved for the next text record, which takes it and resets it to 0. */
    int err_lineno;
    /* Clock values at registration; the times in a dump are differences from these. */
    my_timeval real_time_zero, cpu_time_zero;
    char *err_logmsg;
    struct qor_bt_thread *prev, *next;
    /* Guards the fields above. It is locked only while QOR_BT_MUTEX is held, so no thread can be
       waiting for it when cleanup destroys it. */
    pthread_mutex_t *m;
} qor_bt_thread;

/* A registered text source, kept in a list with the newest first. */
typedef struct qor_bt_ext {
    int type;
    /* Kept as the caller's pointer, not copied, so the string has to live as long as the
       registration. */
    const char *name;
    qor_bt_getmsg_func *getmsg;
    qor_bt_cleanup_func *cleanup;
    struct qor_bt_ext *next;
    pthread_mutex_t *m;
} qor_bt_ext;

/* State shared by all threads. It exists from the first qor_bt_init until the thread that made
   that call runs qor_bt_cleanup. */
typedef struct qor_bt_root {
    pthread_t tid;
    unsigned long next_nice_tid;
    /* Some member of the ring, not a fixed first one: qor_bt_find_thread moves it to the record
       found last. */
    qor_bt_thread *btt;
    char *err_sep, *err_dir, *err_pfx;
    int keep;
    qor_bt_ext *ext;
} qor_bt_root;

/* Guards the root, the thread ring, the extension list and DISABLE_THREADS. The order is this
   mutex first, then the mutex of a thread record or extension; the reverse order could deadlock. */
static pthread_mutex_t MAIN_MUTEX = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t *QOR_BT_MUTEX = &MAIN_MUTEX;
static qor_bt_root *QOR_BT_ROOT = NULL;
static qor_bt_signal_cb *SIG_CB = NULL;
static void *SIG_CB_ARG = NULL;
/* While this is 1, all threads share a single record stored under tid 0. */
static int DISABLE_THREADS = 1;

/* ---- small helpers ---- */

/* A missing text is recorded as an empty one. */
static char *xstrdup(const char *s)
{
    return qor_xstrdup(s ? s : "");
}

/* Formats into a new text that the caller owns. A character the locale cannot convert gives a
   fixed replacement text; any other failure stops the process. */
static char *vformat(const char *fmt, va_list ap)
{
    char *text = NULL;
    /* Cleared so that an EILSEQ seen below comes from this call and not from an earlier one. */
    errno = 0;
    if (vasprintf(&text, fmt, ap) < 0) {
        if (errno == EILSEQ)
            return xstrdup(EILSEQ_TEXT);
        abort();
    }
    return text;
}

/* Reads DISABLE_THREADS, so callers hold QOR_BT_MUTEX. */
static pthread_t current_tid(void)
{
    return DISABLE_THREADS ? (pthread_t)0 : pthread_self();
}

/* The processor time is user plus system time of the whole process, not of the calling thread.
   Microseconds are carried over: 700000 + 600000 gives one more second and 300000. */
static void now_times(my_timeval *real, my_timeval *cpu)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    real->tv_sec = tv.tv_sec;
    real->tv_usec = tv.tv_usec;
    struct rusage ru;
    memset(&ru, 0, sizeof(ru));
    getrusage(RUSAGE_SELF, &ru);
    int64_t usec = (int64_t)ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    cpu->tv_sec = (int64_t)ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + usec / 1000000;
    cpu->tv_usec = usec % 1000000;
}

/* The calling thread's record with its mutex locked, or null. */
static qor_bt_thread *qor_bt_find_thread(void)
{
    pthread_mutex_lock(QOR_BT_MUTEX);
    qor_bt_root *root = QOR_BT_ROOT;
    if (root == NULL || root->btt == NULL) {
        pthread_mutex_unlock(QOR_BT_MUTEX);
        return NULL;
    }
    pthread_t me = current_tid();
    qor_bt_thread *t = root->btt;
    do {
        if (pthread_equal(t->tid, me)) {
            /* Start the next search here, so a thread making several calls in a row is found at
               once. */
            root->btt = t;
            /* Lock the record before giving up the global mutex; in the other order another thread
               could free it in between. */
            pthread_mutex_lock(t->m);
            pthread_mutex_unlock(QOR_BT_MUTEX);
            return t;
        }
        t = t->next;
    } while (t != root->btt);
    pthread_mutex_unlock(QOR_BT_MUTEX);
    return NULL;
}

static void release_thread(qor_bt_thread *t)
{
    pthread_mutex_unlock(t->m);
}

static qor_bt *new_record(int type)
{
    qor_bt *r = qor_xcalloc(sizeof(*r));
    r->type = type;
    r->magnum = QOR_BT_MAGIC;
    now_times(&r->real, &r->cpu);
    return r;
}

/* Puts r at the end of the list; from here on the record belongs to t. */
static void append(qor_bt_thread *t, qor_bt *r)
{
    r->prev = t->err_last;
    r->next = NULL;
    if (t->err_last != NULL)
        t->err_last->next = r;
    else
        t->err_beg = r;
    t->err_last = r;
}

static void free_chain(qor_bt *r)
{
    while (r != NULL) {
        qor_bt *next = r->next;
        free(r->mname);
        free(r->fname);
        free(r->text);
        r->magnum = 0;
        free(r);
        r = next;
    }
}

/* Removes `from` and everything recorded after it. */
static void cut_from(qor_bt_thread *t, qor_bt *from)
{
    if (from->prev != NULL) {
        /* Detach the tail first, so that the list never points at freed records. */
        from->prev->next = NULL;
        t->err_last = from->prev;
    } else {
        t->err_beg = t->err_last = NULL;
    }
    free_chain(from);
}

/* Takes ownership of `text`, which may be null and is then dumped as "(*NULL*)". With take_line
   the saved line number is used up by this record. */
static void add_text(qor_bt_thread *t, int type, char *text, int take_line)
{
    qor_bt *r = new_record(type);
    r->text = text;
    if (take_line) {
        r->line = t->err_lineno;
        t->err_lineno = 0;
    }
    append(t, r);
}

/* Adds a banner on each call, even with an error already pending. The saved line number is left
   alone, so it goes to the message that follows the banner. */
static void mark_error(qor_bt_thread *t)
{
    add_text(t, QOR_BT_MESSAGE, xstrdup(ERROR_LINE), 0);
    t->err_mode = 1;
}

/* Frees the old text before copying, so `text` must not be the current err_logmsg itself. */
static void set_logmsg(qor_bt_thread *t, const char *text)
{
    free(t->err_logmsg);
    t->err_logmsg = text ? xstrdup(text) : NULL;
}

/* ---- dump ---- */

void qor_bt_format_duration(char *buf, size_t size, int64_t sec, int64_t usec)
{
    /* `usec` may be negative, as put_times subtracts the two fields separately: 1 s and -500000 us
       give 1000 - 500 = 500 ms. A negative total, possible when the wall clock is set back, is
       shown as zero. */
    int64_t ms = sec * 1000 + usec / 1000;
    if (ms < 0)
        ms = 0;
    int64_t s = ms / 1000, frac = ms % 1000;
    if (s < 60)
        snprintf(buf, size, "%d.%03d", (int)s, (int)frac);
    else if (s < 3600)
        snprintf(buf, size, "%d:%d.%03d", (int)(s / 60), (int)(s % 60), (int)frac);
    else
        snprintf(buf, size, "%d:%d:%d.%03d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60), (int)frac);
}

static void put_times(qor_dstring *ds, const qor_bt_thread *t, const qor_bt *r)
{
    char real[64], cpu[64];
    my_timeval d;
    d.tv_sec = r->real.tv_sec - t->real_time_zero.tv_sec;
    d.tv_usec = r->real.tv_usec - t->real_time_zero.tv_usec;
    qor_bt_format_duration(real, sizeof(real), d.tv_sec, d.tv_usec);
    d.tv_sec = r->cpu.tv_sec - t->cpu_time_zero.tv_sec;
    d.tv_usec = r->cpu.tv_usec - t->cpu_time_zero.tv_usec;
    qor_bt_format_duration(cpu, sizeof(cpu), d.tv_sec, d.tv_usec);
    QOR_dstr_printf(ds, "[%s/%s]", real, cpu);
}

static void put_indent(qor_dstring *ds, const qor_bt_thread *t, int level)
{
    for (int i = 0; i < level; i++)
        QOR_dstr_putnstr(ds, t->err_sep, -1);
}

/* Renders the list of a locked record as a new text, which the callers release with free(). An
   enter raises the indent for what follows, and a leave lowers it before its own line, so both
   tags of a frame line up. */
static char *build_dump(const qor_bt_thread *t)
{
    qor_dstring *ds = QOR_dstr_new();
    QOR_dstr_printf(ds, "*** thread %lu (TID=%lu)\n", t->nice_tid, (unsigned long)t->tid);
    int level = 0;
    for (const qor_bt *r = t->err_beg; r != NULL; r = r->next) {
        /* The level stays at 0 if a leave has no enter before it in the list. */
        if (r->type == QOR_BT_LEAVE && level > 0)
            level--;
        put_indent(ds, t, level);
        if (r->type == QOR_BT_ENTER) {
            QOR_dstr_printf(ds, "<%s @ %s:%d ", r->fname, r->mname, r->line);
            put_times(ds, t, r);
            QOR_dstr_putnstr(ds, ">\n", -1);
            level++;
        } else if (r->type == QOR_BT_LEAVE) {
            QOR_dstr_printf(ds, "</%s ", r->fname);
            put_times(ds, t, r);
            QOR_dstr_putnstr(ds, ">\n", -1);
        } else {
            int start = ds->len;
            put_times(ds, t, r);
            QOR_dstr_putchar(ds, ' ');
            if (r->line != 0)
                QOR_dstr_printf(ds, "L:%d ", r->line);
            /* Width of the prefix, to align further lines of the text under its first character:
               "[0.005/0.001] L:12 " gives 19 blanks after the indent. */
            int column = ds->len - start;
            if (r->type == QOR_BT_BINARY) {
                /* Base64 lines start at the left edge, without indent or blanks. */
                QOR_dstr_putnstr(ds, "(binary data)\n", -1);
                QOR_dstr_putnstr(ds, r->text ? r->text : "(*NULL*)", -1);
            } else if (r->text == NULL) {
                QOR_dstr_putnstr(ds, "(*NULL*)", -1);
            } else {
                for (const char *p = r->text; *p; p++) {
                    QOR_dstr_putchar(ds, *p);
                    if (*p == '\n') {
                        put_indent(ds, t, level);
                        for (int i = 0; i < column; i++)
                            QOR_dstr_putchar(ds, ' ');
                    }
                }
            }
            QOR_dstr_putchar(ds, '\n');
        }
    }
    QOR_dstr_printf(ds, "*** retcode is %d\n", t->err_res);
    return QOR_dstr_close(ds);
}

/* Repeats after a partial write and after an interruption by a signal; returns -1 on any other
   error. */
static int write_all(int fd, const char *text, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        text += n;
        len -= (size_t)n;
    }
    return 0;
}

/* Creates a new file named from directory, prefix, local time and thread number, and returns that
   name for the caller to free. Returns null if no name could be opened or the write failed. */
static char *dump_to_file(const qor_bt_thread *t, const char *text)
{
    struct timeval tv;
    struct tm tm;
    char stamp[128];
    gettimeofday(&tv, NULL);
    time_t sec = tv.tv_sec;
    if (localtime_r(&sec, &tm) != NULL)
        snprintf(stamp, sizeof(stamp), "_%04i-%02i-%02i_%02i-%02i-%02i-%03i_%lu", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(tv.tv_usec / 1000), t->nice_tid);
    else
        snprintf(stamp, sizeof(stamp), "_notime_%lu", t->nice_tid);
    /* The 8 extra bytes cover the slash, a suffix such as "-01" and the final NUL. */
    size_t len = strlen(t->err_dir) + strlen(t->err_pfx) + strlen(stamp) + 8;
    char *name = qor_xcalloc(len);
    for (int attempt = 0; attempt < 99; attempt++) {
        if (attempt == 0)
            snprintf(name, len, "%s/%s%s", t->err_dir, t->err_pfx, stamp);
        else
            snprintf(name, len, "%s/%s%s-%02i", t->err_dir, t->err_pfx, stamp, attempt);
        /* O_EXCL makes an existing file count as a failure, so an older dump is never overwritten.
           Every open error leads to the next suffix, so a missing directory gives null after 99
           attempts. */
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            continue;
        int w = write_all(fd, text, strlen(text));
        close(fd);
        /* Other users can read the file only once writing has ended. */
        chmod(name, 0644);
        if (w != 0)
            break;
        return name;
    }
    free(name);
    return NULL;
}

/* Library misuse: the record is dumped, the system log told, and the
 * process stopped. */
static void misuse(qor_bt_thread *t, char *text)
{
    /* The record is still locked by the caller, so the dump is built with the inner functions;
       qor_bt_dump would try to lock the same mutex again. */
    mark_error(t);
    add_text(t, QOR_BT_MESSAGE, text, 1);
    char *dump = build_dump(t);
    char *name = dump_to_file(t, dump);
    syslog(LOG_ERR, "ERR nespravne pouziti knihovny qor_bt, LOG=%s", name ? name : "(null)");
    free(dump);
    free(name);
    abort();
}

/* Returns only if `es` is a record in this thread's list; otherwise the process stops. */
static void check_pointer(qor_bt_thread *t, const qor_bt *es)
{
    if (es == NULL)
        misuse(t, xstrdup("qor_bt_check_pointer(): NULL pointer"));
    /* Compare addresses from the newest record back, and read through the pointer only after it
       was found: `es` may already have been freed. */
    const qor_bt *r = t->err_last;
    while (r != NULL && r != es)
        r = r->prev;
    if (r == NULL)
        misuse(t, xstrdup("qor_bt_check_pointer(): unknown pointer"));
    if (r->magnum != QOR_BT_MAGIC)
        misuse(t, xstrdup("qor_bt_check_pointer(): bad magic number"));
}

/* Enters and leaves recorded after `es` have to balance. An inner function that returned without
   qor_bt_leave gives a difference of 1 and the text "(1 more enter())", and the process stops. */
static void check_parity(qor_bt_thread *t, const qor_bt *es)
{
    int diff = 0;
    for (const qor_bt *r = es->next; r != NULL; r = r->next) {
        if (r->type == QOR_BT_ENTER)
            diff++;
        else if (r->type == QOR_BT_LEAVE)
            diff--;
    }
    if (diff != 0) {
        char *text = NULL;
        if (asprintf(&text, "qor_bt_check_parity(): enter/leave mismatch (%d more %s())", diff > 0 ? diff : -diff,
                     diff > 0 ? "enter" : "leave") < 0)
            abort();
        misuse(t, text);
    }
}

/* ---- set-up ---- */

static void register_thread(qor_bt_root *root)
{
    qor_bt_thread *t = qor_xcalloc(sizeof(*t));
    t->tid = current_tid();
    t->nice_tid = root->next_nice_tid++;
    t->err_sep = xstrdup(root->err_sep);
    t->err_dir = xstrdup(root->err_dir);
    t->err_pfx = xstrdup(root->err_pfx);
    t->err_debug = root->keep;
    now_times(&t->real_time_zero, &t->cpu_time_zero);
    t->m = qor_xcalloc(sizeof(*t->m));
    pthread_mutex_init(t->m, NULL);
    if (root->btt == NULL) {
        t->next = t->prev = t;
    } else {
        t->next = root->btt;
        t->prev = root->btt->prev;
        root->btt->prev->next = t;
        root->btt->prev = t;
    }
    root->btt = t;
}

/* The caller holds QOR_BT_MUTEX and has taken t out of reach. Locking t->m waits for a call that
   is still using the record. */
static void free_thread(qor_bt_thread *t)
{
    pthread_mutex_lock(t->m);
    free_chain(t->err_beg);
    free(t->err_sep);
    free(t->err_dir);
    free(t->err_pfx);
    free(t->err_logmsg);
    pthread_mutex_unlock(t->m);
    pthread_mutex_destroy(t->m);
    free(t->m);
    free(t);
}

/* Only the first call uses the arguments; later ones just register their thread if it has no
   record yet, so repeated calls are harmless. */
void qor_bt_init(const char *dir, const char *pfx, const char *sep, int keep)
{
    pthread_mutex_lock(QOR_BT_MUTEX);
    qor_bt_root *root = QOR_BT_ROOT;
    if (root == NULL) {
        root = qor_xcalloc(sizeof(*root));
        root->tid = current_tid();
        root->err_sep = xstrdup(sep ? sep : "  ");
        if (dir != NULL) {
            root->err_dir = xstrdup(dir);
        } else {
            const char *base = getenv("QOR_DIR_BASE");
            if (base != NULL) {
                /* "/log/debug" and the NUL need 11 of the 16 extra bytes. */
                size_t n = strlen(base) + 16;
                root->err_dir = qor_xcalloc(n);
                snprintf(root->err_dir, n, "%s%clog%cdebug", base, '/', '/');
            } else {
                root->err_dir = qor_xcalloc(4);
                snprintf(root->err_dir, 4, ".%c", '/');
            }
        }
        root->err_pfx = xstrdup(pfx ? pfx : program_invocation_short_name);
        root->keep = keep;
        QOR_BT_ROOT = root;
        register_thread(root);
    } else {
        pthread_t me = current_tid();
        qor_bt_thread *t = root->btt;
        int found = 0;
        /* The ring has at least one member here: the record of the thread that created the root
           goes only together with the root. */
        do {
            if (pthread_equal(t->tid, me))
                found = 1;
            t = t->next;
        } while (!found && t != root->btt);
        if (!found)
            register_thread(root);
    }
    pthread_mutex_unlock(QOR_BT_MUTEX);
}

/* Called by the thread that created the root, it frees everything, including the records of other
   threads; called by another thread, it frees just that thread's record. Frame pointers into freed
   records must not be used afterwards. */
void qor_bt_cleanup(void)
{
    pthread_mutex_lock(QOR_BT_MUTEX);
    qor_bt_root *root = QOR_BT_ROOT;
    if (root == NULL) {
        pthread_mutex_unlock(QOR_BT_MUTEX);
        return;
    }
    pthread_t me = current_tid();
    if (pthread_equal(root->tid, me)) {
        QOR_BT_ROOT = NULL;
        qor_bt_thread *t = root->btt;
        if (t != NULL) {
            /* With a single record t->prev is t itself, and the loop still ends after it. */
            t->prev->next = NULL; /* open the ring */
            while (t != NULL) {
                qor_bt_thread *next = t->next;
                free_thread(t);
                t = next;
            }
        }
        /* Extensions are cleaned up in registration order (the list holds
         * the newest first). */
        qor_bt_ext *rev = NULL;
        while (root->ext != NULL) {
            qor_bt_ext *e = root->ext;
            root->ext = e->next;
            e->next = rev;
            rev = e;
        }
        while (rev != NULL) {
            qor_bt_ext *next = rev->next;
            if (rev->cleanup != NULL)
                rev->cleanup();
            pthread_mutex_destroy(rev->m);
            free(rev->m);
            free(rev);
            rev = next;
        }
        free(root->err_sep);
        free(root->err_dir);
        free(root->err_pfx);
        free(root);
        SIG_CB = NULL;
        SIG_CB_ARG = NULL;
    } else if (root->btt != NULL) {
        qor_bt_thread *t = root->btt;
        do {
            if (pthread_equal(t->tid, me)) {
                if (t->next == t) {
                    root->btt = NULL;
                } else {
                    t->prev->next = t->next;
                    t->next->prev = t->prev;
                    /* Move the head on if it is the record about to be freed. */
                    if (root->btt == t)
                        root->btt = t->next;
                }
                free_thread(t);
                break;
            }
            t = t->next;
        } while (t != root->btt);
    }
    pthread_mutex_unlock(QOR_BT_MUTEX);
}

/* Changes the calling thread only; threads registered later still start with the value given to
   qor_bt_init. */
void qor_bt_keep(int keep)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    t->err_debug = keep;
    release_thread(t);
}

/* Refused with 1 once the root exists, because the stored thread ids would no longer match what
   current_tid returns. So the mode has to be chosen before qor_bt_init. */
static int set_threads(int disable)
{
    pthread_mutex_lock(QOR_BT_MUTEX);
    int refused = QOR_BT_ROOT != NULL;
    if (!refused)
        DISABLE_THREADS = disable;
    pthread_mutex_unlock(QOR_BT_MUTEX);
    return refused ? 1 : 0;
}

int qor_bt_disable_threads(void)
{
    return set_threads(1);
}
int qor_bt_enable_threads(void)
{
    return set_threads(0);
}

/* Does nothing before qor_bt_init. As new entries go to the front, a second registration of the
   same type hides the first one. */
void qor_bt_register_ext(int type, const char *name, qor_bt_getmsg_func *getmsg, qor_bt_cleanup_func *cleanup)
{
    pthread_mutex_lock(QOR_BT_MUTEX);
    if (QOR_BT_ROOT != NULL) {
        qor_bt_ext *e = qor_xcalloc(sizeof(*e));
        e->type = type;
        e->name = name;
        e->getmsg = getmsg;
        e->cleanup = cleanup;
        e->m = qor_xcalloc(sizeof(*e->m));
        pthread_mutex_init(e->m, NULL);
        e->next = QOR_BT_ROOT->ext;
        QOR_BT_ROOT->ext = e;
    }
    pthread_mutex_unlock(QOR_BT_MUTEX);
}

/* Records the signal, writes a dump, tells the system log and runs the callback, then sends the
   signal again. SA_RESETHAND has restored the default action by then, so the second delivery does
   not come back here. */
static void signal_handler(int signo)
{
    qor_bt_msg("!!!!!!!!!!!!!!!!!!!!! Signal %d !!!!!!!!!!!!!!!!!!!!!", signo);
    char *name = qor_bt_dump(NULL);
    syslog(LOG_WARNING, "WARN Signal %d, Log=%s", signo, name ? name : "(null)");
    free(name);
    if (SIG_CB != NULL)
        SIG_CB(signo, SIG_CB_ARG);
    kill(getpid(), signo);
}

/* There is one callback for all signals: each successful registration replaces the previous
   callback, and qor_bt_register_signal clears it. */
void qor_bt_register_signal_ex(int signo, qor_bt_signal_cb *cb, void *cb_arg)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    if (sigaction(signo, &sa, NULL) != 0)
        return;
    SIG_CB = cb;
    SIG_CB_ARG = cb_arg;
}

void qor_bt_register_signal(int signo)
{
    qor_bt_register_signal_ex(signo, NULL, NULL);
}

/* Returns static text, not to be changed or freed; either pointer may be null. */
char *QOR_bt_Version(int *major, int *minor)
{
    if (major != NULL)
        *major = QOR_BT_MAJOR;
    if (minor != NULL)
        *minor = QOR_BT_MINOR;
    return (char *)g_cQOR_Common_QOR_bt_Version;
}

int QOR_bt_CheckVersion(const char *major, const char *minor, int terminate)
{
    return QOR_Common_CheckVersion(g_cQOR_Common_QOR_bt_Version, QOR_BT_MAJOR, QOR_BT_MINOR, major, minor, terminate);
}

/* ---- frames ---- */

qor_bt *qor_bt_enter_internal(const char *mname, int line, const char *fname)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return NULL;
    qor_bt *r = new_record(QOR_BT_ENTER);
    r->mname = xstrdup(mname);
    r->fname = xstrdup(fname);
    r->line = line;
    append(t, r);
    release_thread(t);
    return r;
}

/* A pending error keeps the frame even with force 1. If the frame is dropped, `es` and all records
   after it are freed, so neither the pointer nor texts obtained from qor_bt_last_msg may be used
   again. */
void qor_bt_leave(qor_bt *es, int force)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    check_pointer(t, es);
    check_parity(t, es);
    if (t->err_mode || force == -1 || (force != 1 && t->err_debug)) {
        qor_bt *r = new_record(QOR_BT_LEAVE);
        r->mname = xstrdup(es->mname);
        r->fname = xstrdup(es->fname);
        r->line = es->line;
        append(t, r);
    } else {
        cut_from(t, es);
    }
    release_thread(t);
}

/* Drops what was recorded after `es` but leaves the frame itself open, unlike the cut in
   qor_bt_leave. */
void qor_bt_truncate(qor_bt *es)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    check_pointer(t, es);
    if (es->next != NULL)
        cut_from(t, es->next);
    release_thread(t);
}

qor_bt *qor_bt_last(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return NULL;
    qor_bt *r = t->err_last;
    release_thread(t);
    return r;
}

/* The text still belongs to the record: do not free it, and do not use it after the record is
   dropped. Null if the newest record is an enter or a leave. */
char *qor_bt_last_msg(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return NULL;
    char *text = t->err_last ? t->err_last->text : NULL;
    release_thread(t);
    return text;
}

/* ---- messages ---- */

/* One message operation: optional error mark, the formatted text, and
 * optionally the same text as the log message. */
static void message(int error, int log, const char *fmt, va_list ap)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    if (error)
        mark_error(t);
    if (fmt != NULL) {
        char *text = vformat(fmt, ap);
        /* Copy for the log message first, since add_text takes over `text`. */
        if (log)
            set_logmsg(t, text);
        add_text(t, QOR_BT_MESSAGE, text, 1);
    }
    release_thread(t);
}

void qor_bt_msg(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    message(0, 0, fmt, ap);
    va_end(ap);
}

void qor_bt_err_msg(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    message(1, 0, fmt, ap);
    va_end(ap);
}

void qor_bt_msg_log(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    message(0, 1, fmt, ap);
    va_end(ap);
}

void qor_bt_err_msg_log(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    message(1, 1, fmt, ap);
    va_end(ap);
}

/* Stored as Base64 in lines of 72 characters. Null data, or a length of 0, leaves no text and
   shows up as "(*NULL*)". */
void qor_bt_bin(const void *data, size_t len)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    char *text = data ? QOR_base64_encode(data, len, 72, "\n") : NULL;
    add_text(t, QOR_BT_BINARY, text, 1);
    release_thread(t);
}

void qor_bt_save_lineno_internal(int lineno)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    t->err_lineno = lineno;
    release_thread(t);
}

void qor_bt_err(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    mark_error(t);
    release_thread(t);
}

void qor_bt_errclear(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    t->err_mode = 0;
    release_thread(t);
}

/* Gives 0 as well when the thread has no record. */
int qor_bt_is_err(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return 0;
    int e = t->err_mode;
    release_thread(t);
    return e;
}

/* Asks extension `type` for its text; `name` gets the extension's name. */
static char *ext_text(int type, const char **name)
{
    *name = "unregistered extension";
    pthread_mutex_lock(QOR_BT_MUTEX);
    if (QOR_BT_ROOT == NULL) {
        pthread_mutex_unlock(QOR_BT_MUTEX);
        return NULL;
    }
    qor_bt_ext *e = QOR_BT_ROOT->ext;
    /* Only the low 8 bits of the type count: 257 and 1 name the same extension. */
    while (e != NULL && (e->type & 0xFF) != (type & 0xFF))
        e = e->next;
    if (e == NULL) {
        pthread_mutex_unlock(QOR_BT_MUTEX);
        return xstrdup("unregistered extension");
    }
    char *sep = xstrdup(QOR_BT_ROOT->err_sep);
    /* Lock the extension, then release the global mutex: the text source runs without blocking
       other threads, while calls to the same extension wait for each other. */
    pthread_mutex_lock(e->m);
    pthread_mutex_unlock(QOR_BT_MUTEX);
    char *text = e->getmsg ? e->getmsg(sep) : NULL;
    if (e->name != NULL)
        *name = e->name;
    pthread_mutex_unlock(e->m);
    free(sep);
    return text ? text : xstrdup("can't retrieve an error");
}

/* The text is fetched before the thread record is locked, so a text source that records messages
   itself does not block on that record. */
static void ext_message(int type, int error, int log)
{
    const char *name;
    char *text = ext_text(type, &name);
    if (text == NULL)
        return;
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL) {
        free(text);
        return;
    }
    if (error)
        mark_error(t);
    add_text(t, QOR_BT_MESSAGE, text, 1);
    if (log)
        set_logmsg(t, name);
    release_thread(t);
}

void qor_bt_extmsg(int type)
{
    ext_message(type, 0, 0);
}
void qor_bt_err_extmsg(int type)
{
    ext_message(type, 1, 0);
}
void qor_bt_extmsg_log(int type)
{
    ext_message(type, 0, 1);
}
void qor_bt_err_extmsg_log(int type)
{
    ext_message(type, 1, 1);
}

void qor_bt_logmsg_set(const char *fmt, ...)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return;
    if (fmt == NULL) {
        set_logmsg(t, NULL);
    } else {
        va_list ap;
        va_start(ap, fmt);
        /* Format before freeing the old text, as the arguments may point to it through
           qor_bt_logmsg_get. */
        char *text = vformat(fmt, ap);
        va_end(ap);
        free(t->err_logmsg);
        t->err_logmsg = text;
    }
    release_thread(t);
}

/* Never returns null. The text belongs to the library: do not free it, and copy it if it is needed
   after the next change of the log message. */
char *qor_bt_logmsg_get(void)
{
    static char empty[1] = "";
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return empty;
    char *m = t->err_logmsg ? t->err_logmsg : empty;
    release_thread(t);
    return m;
}

/* Returns r in every case, so it can wrap the value of a return statement. The code appears as a
   message and again in the last line of the dump. */
int qor_bt_retcode_set(int r)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return r;
    char *text = NULL;
    if (asprintf(&text, "*** retcode was set to %d", r) < 0)
        abort();
    add_text(t, QOR_BT_MESSAGE, text, 1);
    t->err_res = r;
    release_thread(t);
    return r;
}

int qor_bt_retcode_get(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return 0;
    int r = t->err_res;
    release_thread(t);
    return r;
}

/* ---- output ---- */

char *qor_bt_dump_mem(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return NULL;
    char *text = build_dump(t);
    release_thread(t);
    return text;
}

/* The record stays locked until the output is written, so the thread's list cannot change or be
   freed meanwhile. A stream given by the caller is neither flushed nor closed. */
char *qor_bt_dump(FILE *uf)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return NULL;
    char *text = build_dump(t);
    char *name;
    if (uf != NULL) {
        name = fputs(text, uf) < 0 ? NULL : xstrdup("*user_defined*");
    } else {
        name = dump_to_file(t, text);
    }
    free(text);
    release_thread(t);
    return name;
}

/* Milliseconds of wall-clock time since the thread was registered. From 10 s 900000 us to 12 s
   100000 us this is 2000 - 800 = 1200. */
long qor_bt_elapsed_time(void)
{
    qor_bt_thread *t = qor_bt_find_thread();
    if (t == NULL)
        return 0;
    struct timeval tv;
    gettimeofday(&tv, NULL);
    long ms = (long)((tv.tv_sec - t->real_time_zero.tv_sec) * 1000 + (tv.tv_usec - t->real_time_zero.tv_usec) / 1000);
    release_thread(t);
    return ms;
}
