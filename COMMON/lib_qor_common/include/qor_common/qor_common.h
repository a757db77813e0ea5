/* Umbrella header of lib_qor_common. */
#ifndef QOR_COMMON_H
#define QOR_COMMON_H

#include "qor_conv.h"
#include "qor_dstring.h"
#include "qor_list.h"
#include "qor_string.h"
#include "qor_time.h"
#include "qor_version.h"

#endif
