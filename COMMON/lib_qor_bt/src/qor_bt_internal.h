/* Pieces of the trace core shared with its tests. */
#ifndef QOR_BT_INTERNAL_H
#define QOR_BT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes a duration the way dumps show it: s.mmm below a minute, m:s.mmm
 * below an hour, h:m:s.mmm from an hour on. */
void qor_bt_format_duration(char *buf, size_t size, int64_t sec, int64_t usec);

#ifdef __cplusplus
}
#endif

#endif
