/* Time helpers of lib_qor_common. */
#ifndef QOR_TIME_H
#define QOR_TIME_H

#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ASN.1 UTCTime (13 characters) or GeneralizedTime (15 characters, any
 * fraction dropped) in UTC to time_t; -1 when the text is not such a time or
 * lies before 1970. */
time_t QOR_Time_MakeGMTime(const char *timestr);

/* Reads `timestr` laid out by `fmt` (fields YYYY, YY, MM, MMC, DD, HH, MI,
 * SS; both texts of equal length) as UTC; -1 on failure. */
time_t QOR_Time_MakeGMTimeFmt(const char *timestr, const char *fmt);

/* The same fields read as local time through mktime; -1 on failure. */
time_t QOR_Time_MakeLocalTimeFmt(const char *timestr, const char *fmt);

/* result = x - y (result may be null); 1 when x is earlier than y, else 0. */
int QOR_Time_TimevalSubtract(struct timeval *result, struct timeval *x, struct timeval *y);

#ifdef __cplusplus
}
#endif

#endif
