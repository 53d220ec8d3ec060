// kaldrix_scaler_set_filter with any int, as a C caller may pass it. In C++ an enumeration
// object holding a value outside its range is undefined (UBSan reports its load), so the
// conversion happens in C, where an enumeration is just its integer type.
#pragma once

#include <stdint.h>

#include "kaldrix.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef kaldrix_status(KALDRIX_CALL* SetFilterFn)(kaldrix_scaler* scaler, kaldrix_filter filter);

kaldrix_status SetFilterValue(SetFilterFn set, kaldrix_scaler* scaler, int32_t value);

#ifdef __cplusplus
}
#endif
