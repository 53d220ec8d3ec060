#include "row_bands.h"

/* Bands shorter than this cost more to hand out than they save; more bands than this do
   not speed up work bound by memory. */
#define MIN_BAND_ROWS 32
#define MAX_BANDS 64

struct KaldrixRowBands {
  GThreadPool* pool; /* threads - 1 workers */
  gint threads;
  GMutex lock;
  GCond done;
};

typedef struct Band {
  KaldrixRowBands* bands;
  KaldrixRowWork work;
  gpointer data;
  gint first;
  gint end;
  gint* left; /* bands not yet done, under bands->lock */
} Band;

static void run_band(gpointer item, gpointer unused) {
  Band* band = item;
  (void)unused;
  band->work(band->data, band->first, band->end);
  g_mutex_lock(&band->bands->lock);
  if (--*band->left == 0) g_cond_signal(&band->bands->done);
  g_mutex_unlock(&band->bands->lock);
}

KaldrixRowBands* kaldrix_row_bands_new(gint threads) {
  if (threads == 0) threads = (gint)g_get_num_processors();
  if (threads <= 1) return NULL;
  KaldrixRowBands* bands = g_new0(KaldrixRowBands, 1);
  bands->threads = threads;
  g_mutex_init(&bands->lock);
  g_cond_init(&bands->done);
  /* Threads of its own, started now and kept: a frame's bands should not wait for one. */
  bands->pool = g_thread_pool_new(run_band, NULL, threads - 1, TRUE, NULL);
  if (bands->pool == NULL) {
    kaldrix_row_bands_free(bands);
    return NULL;
  }
  return bands;
}

void kaldrix_row_bands_free(KaldrixRowBands* bands) {
  if (bands == NULL) return;
  /* Waits for running bands; none is queued outside kaldrix_row_bands_run. */
  if (bands->pool != NULL) g_thread_pool_free(bands->pool, FALSE, TRUE);
  g_cond_clear(&bands->done);
  g_mutex_clear(&bands->lock);
  g_free(bands);
}

void kaldrix_row_bands_run(KaldrixRowBands* bands, KaldrixRowWork work, gpointer data, gint rows) {
  gint count = bands == NULL ? 1 : MIN(MIN(bands->threads, MAX_BANDS), rows / MIN_BAND_ROWS);
  if (count <= 1) {
    work(data, 0, rows);
    return;
  }
  Band band[MAX_BANDS];
  gint left = count - 1;
  for (gint i = 0; i < count; i++) {
    band[i] = (Band){
        bands, work, data, (gint)((gint64)rows * i / count), (gint)((gint64)rows * (i + 1) / count),
        &left};
  }
  for (gint i = 1; i < count; i++) {
    if (!g_thread_pool_push(bands->pool, &band[i], NULL)) run_band(&band[i], NULL);
  }
  work(data, band[0].first, band[0].end);
  g_mutex_lock(&bands->lock);
  while (left > 0) g_cond_wait(&bands->done, &bands->lock);
  g_mutex_unlock(&bands->lock);
}
