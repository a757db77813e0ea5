/* Version check shared by the C helper libraries. */
#ifndef QOR_VERSION_H
#define QOR_VERSION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Compares atoi(major).atoi(minor) with have_major.have_minor: 0 on match;
 * otherwise writes the mismatch with `version_text` to standard error and
 * either stops the process (terminate non-zero) or returns 1. */
int QOR_Common_CheckVersion(const char *version_text, int have_major, int have_minor, const char *major,
                            const char *minor, int terminate);

#ifdef __cplusplus
}
#endif

#endif
