/* Preloaded into kaldrix-scale to answer as a module of version 1.1 does: it has the exact
 * and the area filters only and refuses the others with KALDRIX_ERROR_FILTER, so that a
 * tool built against 1.2 meets the refusal it must explain. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

#include "kaldrix.h"

kaldrix_status kaldrix_scaler_set_filter(kaldrix_scaler* scaler, kaldrix_filter filter) {
  static kaldrix_status (*real)(kaldrix_scaler*, kaldrix_filter);
  if (filter != KALDRIX_FILTER_EXACT && filter != KALDRIX_FILTER_AREA) {
    return KALDRIX_ERROR_FILTER;
  }
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "kaldrix_scaler_set_filter");
  return real(scaler, filter);
}

const char* kaldrix_version(void) { return "1.1.0"; }
