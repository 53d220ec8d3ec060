/*
 * Calls the given setter with the converted value and returns its status unchanged.
 */
#include "support/filter_value.h"

kaldrix_status SetFilterValue(SetFilterFn set, kaldrix_scaler* scaler, int32_t value) {
  return set(scaler, (kaldrix_filter)value);
}
