/* Helpers shared by the sources of lib_qor_common. Allocation failure stops
 * the process, as everywhere in the C libraries. */
#ifndef QOR_COMMON_INTERNAL_H
#define QOR_COMMON_INTERNAL_H

#include "qor_xalloc.h"

/* Value of a hexadecimal digit of either case, -1 for any other character. */
static inline int qor_hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

#endif
