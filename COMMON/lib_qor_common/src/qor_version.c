/*
 * Compares a major and minor version given as text with two numbers, returning 0 on a match;
 * otherwise it reports to stderr and returns 1 or aborts.
 */
#include "qor_common/qor_version.h"

#include <stdio.h>
#include <stdlib.h>

int QOR_Common_CheckVersion(const char *version_text, int have_major, int have_minor, const char *major,
                            const char *minor, int terminate)
{
    if (major != NULL && minor != NULL && atoi(major) == have_major && atoi(minor) == have_minor)
        return 0;
    fprintf(stderr, "%s: neshoda verze knihovny s hlavickovymi soubory knihovny (%s.%s).\n", version_text,
            major ? major : "(null)", minor ? minor : "(null)");
    if (terminate)
        abort();
    return 1;
}
