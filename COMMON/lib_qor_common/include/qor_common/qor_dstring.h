/* Growing text buffer of lib_qor_common. */
#ifndef QOR_DSTRING_H
#define QOR_DSTRING_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_dstring {
    char *data;
    int len;     /* bytes used; the NUL is added by QOR_dstr_close */
    int size;    /* bytes allocated */
    int l_chunk; /* linear growth step */
    int l_limit; /* size from which growth doubles */
} qor_dstring;

qor_dstring *QOR_dstr_new(void);
/* Appends `l` bytes of `s` (l < 0: strlen(s)). */
void QOR_dstr_putnstr(qor_dstring *gs, const char *s, int l);
void QOR_dstr_putchar(qor_dstring *gs, int c);
void QOR_dstr_printf(qor_dstring *gs, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Terminates the text, frees the header and returns the text (free()). */
char *QOR_dstr_close(qor_dstring *gs);

#ifdef __cplusplus
}
#endif

#endif
