/* The element's own work on rows (packed 4:2:2's split and join) shared among threads, as
 * the library shares its scaling: bands of rows, the calling thread taking the first and
 * a pool of its own the others, every band written by one thread. */
#ifndef KALDRIX_GST_ROW_BANDS_H
#define KALDRIX_GST_ROW_BANDS_H

#include <glib.h>

G_BEGIN_DECLS

typedef struct KaldrixRowBands KaldrixRowBands;

/* Work on rows [first, end) of something `data` describes. */
typedef void (*KaldrixRowWork)(gpointer data, gint first, gint end);

/* A pool for up to `threads` threads in all, the caller included (0: one per processor).
 * NULL when GLib cannot start one: then every band runs on the caller. */
KaldrixRowBands* kaldrix_row_bands_new(gint threads);
void kaldrix_row_bands_free(KaldrixRowBands* bands);

/* Runs `work` on rows [0, rows) in bands and returns when every band is done. */
void kaldrix_row_bands_run(KaldrixRowBands* bands, KaldrixRowWork work, gpointer data, gint rows);

G_END_DECLS

#endif /* KALDRIX_GST_ROW_BANDS_H */
