/* lib_qor_bt: a per-thread back-trace recorder.
 *
 * Frames are opened on entry to a function and closed on exit; messages and
 * error marks go into the open frame. While no error is pending a closed
 * frame is dropped again, so only the path to an error is kept and can be
 * dumped as indented text. Without qor_bt_init every operation returns at
 * once and records nothing. */
#ifndef QOR_BT_H
#define QOR_BT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QOR_BT_ENTER 256
#define QOR_BT_LEAVE 512
#define QOR_BT_MESSAGE 1024
#define QOR_BT_BINARY 2048

typedef struct my_timeval {
    int64_t tv_sec;
    int64_t tv_usec;
} my_timeval;

/* One recorded event. */
typedef struct qor_bt {
    int type;
    char *mname;
    int line;
    char *fname;
    my_timeval real;
    my_timeval cpu;
    char *text;
    struct qor_bt *next, *prev;
    unsigned int magnum;
} qor_bt;

/* Extension text source: takes the separator and returns a new text. */
typedef char *qor_bt_getmsg_func(const char *sep);
typedef void qor_bt_cleanup_func(void);
typedef void qor_bt_signal_cb(int signo, void *cb_arg);

/* Extension number under which the OpenSSL error queue is asked for. */
#define QOR_BT_EXT_OPENSSL 1

/* ---- set-up ---- */
/* `dir` null: $QOR_DIR_BASE/log/debug or "./"; `pfx` null: the program's
 * name; `sep` null: two blanks; `keep` non-zero keeps closed frames. */
void qor_bt_init(const char *dir, const char *pfx, const char *sep, int keep);
void qor_bt_cleanup(void);
void qor_bt_keep(int keep);
int qor_bt_disable_threads(void);
int qor_bt_enable_threads(void);
void qor_bt_register_ext(int type, const char *name, qor_bt_getmsg_func *getmsg, qor_bt_cleanup_func *cleanup);
void qor_bt_register_signal(int signo);
void qor_bt_register_signal_ex(int signo, qor_bt_signal_cb *cb, void *cb_arg);
char *QOR_bt_Version(int *major, int *minor);
int QOR_bt_CheckVersion(const char *major, const char *minor, int terminate);

/* ---- frames ---- */
qor_bt *qor_bt_enter_internal(const char *mname, int line, const char *fname);
#define qor_bt_enter() qor_bt_enter_internal(__FILE__, __LINE__, __func__)
/* force 1 drops the frame unless an error is pending; -1 always keeps it. */
void qor_bt_leave(qor_bt *es, int force);
void qor_bt_truncate(qor_bt *es);
qor_bt *qor_bt_last(void);
char *qor_bt_last_msg(void);

/* ---- messages ---- */
#if defined(__GNUC__)
#define QOR_BT_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define QOR_BT_PRINTF(a, b)
#endif
void qor_bt_msg(const char *fmt, ...) QOR_BT_PRINTF(1, 2);
void qor_bt_bin(const void *data, size_t len);
void qor_bt_save_lineno_internal(int lineno);
#define qor_bt_save_lineno() qor_bt_save_lineno_internal(__LINE__)
void qor_bt_err(void);
void qor_bt_errclear(void);
int qor_bt_is_err(void);
void qor_bt_err_msg(const char *fmt, ...) QOR_BT_PRINTF(1, 2);
void qor_bt_msg_log(const char *fmt, ...) QOR_BT_PRINTF(1, 2);
void qor_bt_err_msg_log(const char *fmt, ...) QOR_BT_PRINTF(1, 2);
void qor_bt_extmsg(int type);
void qor_bt_err_extmsg(int type);
void qor_bt_extmsg_log(int type);
void qor_bt_err_extmsg_log(int type);
void qor_bt_logmsg_set(const char *fmt, ...) QOR_BT_PRINTF(1, 2);
char *qor_bt_logmsg_get(void);
int qor_bt_retcode_set(int r);
int qor_bt_retcode_get(void);

/* ---- output ---- */
/* Writes the dump to `uf` (name "*user_defined*") or to a new file; returns
 * the name as a new text (free), null on failure. */
char *qor_bt_dump(FILE *uf);
char *qor_bt_dump_mem(void);
long qor_bt_elapsed_time(void);

#ifdef __cplusplus
}
#endif

#endif
