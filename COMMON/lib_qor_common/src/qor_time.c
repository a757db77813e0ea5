/*
 * Turns time texts into time_t values and subtracts timevals. UTC texts are brought to one
 * fifteen-character form, computed by calendar arithmetic, and accepted only when converting the
 * result back gives the same text. The format-driven UTC function cuts fields out by their
 * position in the format and builds such a text, so it passes the same check. The local-time
 * function fills a struct tm instead and leaves it to mktime, which carries out-of-range fields
 * over rather than refusing them. Both format functions try the current year, then the previous
 * one, when the format has no year.
 */
#include "qor_common/qor_time.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

static const char *const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/* Days from 1970-01-01 to the given proleptic Gregorian date. */
static long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    /* Years are counted from March, which puts the leap day at the end; January and February
       belong to the year before. */
    y -= m <= 2;
    /* An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
       negative years. */
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    /* Adding (unsigned)-3 wraps round to m - 3, so March is month 0 and January month 10, starting
       at day 306. */
    const unsigned doy = (153 * (m + (m > 2 ? (unsigned)-3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    /* Shifts the origin from 0000-03-01 to 1970-01-01. For 1970-01-01: era 4, yoe 369, doy 306,
       doe 135080, and 584388 + 135080 - 719468 = 0. */
    return era * 146097 + (long long)doe - 719468;
}

/* Finds the time_t whose broken-down UTC text equals `target` (15
 * characters, YYYYMMDDHHMMSSZ). The fields give the one candidate; it
 * counts only when its own text is `target` again, so texts that do not
 * name an existing moment from 1970 on (a 30th of February, a 60th
 * second) are not found. */
static time_t SearchGMTime(const char *target)
{
    if (strlen(target) != 15)
        return (time_t)-1;
    int v[14];
    /* Only the digits are checked here; the final Z is checked by the text comparison at the end. */
    for (int i = 0; i < 14; i++) {
        if (target[i] < '0' || target[i] > '9')
            return (time_t)-1;
        v[i] = target[i] - '0';
    }
    const long long year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const unsigned month = (unsigned)(v[4] * 10 + v[5]), day = (unsigned)(v[6] * 10 + v[7]);
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return (time_t)-1;
    /* Hours, minutes and seconds need no range check: hour 24 becomes 00 of the next day, whose
       text then differs from target. */
    const long long seconds = DaysFromCivil(year, month, day) * 86400LL + (v[8] * 10 + v[9]) * 3600LL +
                              (v[10] * 10 + v[11]) * 60LL + v[12] * 10 + v[13];
    if (seconds < 0)
        return (time_t)-1;
    const time_t cand = (time_t)seconds;
    struct tm tm;
    char buf[64];
    if (gmtime_r(&cand, &tm) == NULL)
        return (time_t)-1;
    int n = snprintf(buf, sizeof(buf), "%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
    return (n == 15 && strcmp(buf, target) == 0) ? cand : (time_t)-1;
}

/* Drops a fraction, with whatever follows the dot, and puts Z in its place: "20240102030405.5Z"
   becomes "20240102030405Z". */
time_t QOR_Time_MakeGMTime(const char *timestr)
{
    if (timestr == NULL)
        return (time_t)-1;
    char copy[16];
    size_t len = strcspn(timestr, ".");
    int fraction = timestr[len] == '.';
    if (!fraction)
        len = strlen(timestr);
    /* Only 12 or 14 digits before a fraction, or 13 or 15 characters
     * without one, can name a time. */
    if (fraction) {
        if (len != 12 && len != 14)
            return (time_t)-1;
        memcpy(copy, timestr, len);
        copy[len++] = 'Z';
        copy[len] = '\0';
    } else {
        if (len != 13 && len != 15)
            return (time_t)-1;
        memcpy(copy, timestr, len + 1);
    }
    char target[16];
    /* Two-digit years from 50 on mean 19yy, lower ones 20yy: 49 is 2049. Years 50 to 69 thus fall
       before 1970 and are refused. */
    if (len == 13) {
        char yy[3] = {copy[0], copy[1], '\0'};
        memcpy(target, atoi(yy) >= 50 ? "19" : "20", 2);
        /* Fourteen bytes are the thirteen characters and their NUL. */
        memcpy(target + 2, copy, 14);
    } else {
        memcpy(target, copy, 16);
    }
    return SearchGMTime(target);
}

/* Pointers into the caller's time text, null where the format lacks the field. The fields are not
   terminated, so readers must limit the length themselves. */
typedef struct {
    const char *yyyy, *yy, *mm, *mmc, *dd, *hh, *mi, *ss;
} TimeFields;

static const char *Field(const char *timestr, const char *fmt, const char *pat)
{
    const char *p = strstr(fmt, pat);
    return p ? timestr + (p - fmt) : NULL;
}

/* Equal lengths guarantee that each offset found in fmt lies inside timestr. */
static int GetFields(const char *timestr, const char *fmt, TimeFields *f)
{
    if (timestr == NULL || fmt == NULL || strlen(timestr) != strlen(fmt))
        return 0;
    f->yyyy = Field(timestr, fmt, "YYYY");
    /* "YY" also matches the start of "YYYY", and "MM" the start of "MMC", so users of these fields
       must test the longer pattern first. */
    f->yy = Field(timestr, fmt, "YY");
    f->mm = Field(timestr, fmt, "MM");
    f->mmc = Field(timestr, fmt, "MMC");
    f->dd = Field(timestr, fmt, "DD");
    f->hh = Field(timestr, fmt, "HH");
    f->mi = Field(timestr, fmt, "MI");
    f->ss = Field(timestr, fmt, "SS");
    return 1;
}

/* Month index 0..11 of a three-letter name, -1 when none matches. */
static int MonthIndex(const char *p)
{
    for (int i = 0; i < 12; i++)
        if (strncasecmp(p, MONTHS[i], 3) == 0)
            return i;
    return -1;
}

static int TwoDigits(const char *p, int dflt)
{
    if (p == NULL)
        return dflt;
    char b[3] = {p[0], p[1], '\0'};
    return atoi(b);
}

/* Up to two characters of `p` (or `dflt`) after the text in `dst`. */
static void Append2(char *dst, const char *p, const char *dflt)
{
    const char *src = p ? p : dflt;
    size_t n = strlen(dst);
    for (int i = 0; i < 2 && src[i] != '\0'; i++)
        dst[n++] = src[i];
    dst[n] = '\0';
}

time_t QOR_Time_MakeGMTimeFmt(const char *timestr, const char *fmt)
{
    TimeFields f;
    if (!GetFields(timestr, fmt, &f))
        return (time_t)-1;
    /* Holds at most five two-character fields, Z and the NUL, 12 bytes in all. */
    char rest[16] = "";
    if (f.mmc != NULL) {
        int m = MonthIndex(f.mmc);
        /* An unknown month name cannot name a time. */
        if (m < 0)
            return (time_t)-1;
        snprintf(rest, sizeof(rest), "%02i", m + 1);
    } else {
        Append2(rest, f.mm, "01");
    }
    Append2(rest, f.dd, "01");
    Append2(rest, f.hh, "00");
    Append2(rest, f.mi, "00");
    Append2(rest, f.ss, "00");
    strcat(rest, "Z");

    char text[32];
    if (f.yyyy != NULL || f.yy != NULL) {
        if (f.yyyy != NULL)
            snprintf(text, sizeof(text), "%.4s%s", f.yyyy, rest);
        else
            snprintf(text, sizeof(text), "%.2s%s", f.yy, rest);
        return QOR_Time_MakeGMTime(text);
    }
    /* Without a year, the latest past occurrence is wanted: in March, a December date gives last
       year's. A date the current year lacks returns -1. */
    time_t now = time(NULL);
    struct tm tm;
    if (gmtime_r(&now, &tm) == NULL)
        return (time_t)-1;
    snprintf(text, sizeof(text), "%04d%s", tm.tm_year + 1900, rest);
    time_t cur = QOR_Time_MakeGMTime(text);
    snprintf(text, sizeof(text), "%04d%s", tm.tm_year + 1899, rest);
    time_t prev = QOR_Time_MakeGMTime(text);
    return difftime(now, cur) < 0 ? prev : cur;
}

time_t QOR_Time_MakeLocalTimeFmt(const char *timestr, const char *fmt)
{
    TimeFields f;
    if (!GetFields(timestr, fmt, &f))
        return (time_t)-1;
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    int have_year = 1;
    if (f.yyyy != NULL) {
        char b[5] = {f.yyyy[0], f.yyyy[1], f.yyyy[2], f.yyyy[3], '\0'};
        tm.tm_year = atoi(b) - 1900;
    } else if (f.yy != NULL) {
        int y = TwoDigits(f.yy, 0);
        /* The pivot differs from the UTC path: 69 means 2069 and 70 means 1970. */
        tm.tm_year = (y <= 69 ? 2000 + y : 1900 + y) - 1900;
    } else {
        have_year = 0;
    }
    if (f.mmc != NULL) {
        int m = MonthIndex(f.mmc);
        /* An unknown month name counts as January here, whereas the UTC function refuses it. */
        tm.tm_mon = m < 0 ? 0 : m;
    } else {
        tm.tm_mon = f.mm ? TwoDigits(f.mm, 1) - 1 : 0;
    }
    tm.tm_mday = TwoDigits(f.dd, 1);
    tm.tm_hour = TwoDigits(f.hh, 0);
    tm.tm_min = TwoDigits(f.mi, 0);
    tm.tm_sec = TwoDigits(f.ss, 0);
    /* A negative value lets mktime work out whether daylight saving time applies. */
    tm.tm_isdst = -1;
    if (have_year)
        return mktime(&tm);

    time_t now = time(NULL);
    struct tm lt;
    if (localtime_r(&now, &lt) == NULL)
        return (time_t)-1;
    tm.tm_year = lt.tm_year;
    /* Copied before mktime runs, since mktime rewrites the structure it is given. */
    struct tm prev = tm;
    prev.tm_year--;
    time_t cur = mktime(&tm);
    time_t before = mktime(&prev);
    return difftime(now, cur) < 0 ? before : cur;
}

/* Computes x - y on a copy of y, so the inputs stay unchanged; result may be null when only the
   sign is wanted. */
int QOR_Time_TimevalSubtract(struct timeval *result, struct timeval *x, struct timeval *y)
{
    struct timeval c = *y;
    if (x->tv_usec < c.tv_usec) {
        /* Borrows whole seconds: for 5.2 s - 3.7 s, n is 1 and c becomes 4 s and -300000 µs,
           giving 1 s and 500000 µs. */
        long long n = (c.tv_usec - x->tv_usec) / 1000000 + 1;
        c.tv_usec -= 1000000 * n;
        c.tv_sec += n;
    }
    if (x->tv_usec - c.tv_usec > 1000000) {
        long long n = (x->tv_usec - c.tv_usec) / 1000000;
        c.tv_usec += 1000000 * n;
        c.tv_sec -= n;
    }
    if (result != NULL) {
        result->tv_sec = x->tv_sec - c.tv_sec;
        result->tv_usec = x->tv_usec - c.tv_usec;
    }
    /* After the borrow the seconds alone decide the sign: 3.2 - 3.7 compares 3 with 4 and returns
       1. */
    return x->tv_sec < c.tv_sec ? 1 : 0;
}
