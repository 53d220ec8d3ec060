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

/* One run's bands, taken by whoever comes first: the caller and the workers claim the next
   band until none is left, so a worker the system has not scheduled yet delays nothing (the
   caller does its share). A worker that arrives after the last band finds none and only
   lets go of the run, which the last holder frees: the caller returns without waiting for
   it. */
typedef struct Run {
  KaldrixRowBands* bands;
  KaldrixRowWork work;
  gpointer data;
  gint rows;
  gint count;
  gint next;     /* atomic: the next band to claim */
  gint finished; /* bands done, under bands->lock */
  gint holders;  /* atomic: the caller and the workers not yet through */
} Run;

static void release(Run* run) {
  if (g_atomic_int_dec_and_test(&run->holders)) g_free(run);
}

static void claim_bands(Run* run) {
  gint done = 0;
  for (;;) {
    gint band = g_atomic_int_add(&run->next, 1);
    if (band >= run->count) break;
    run->work(run->data, (gint)((gint64)run->rows * band / run->count),
              (gint)((gint64)run->rows * (band + 1) / run->count));
    done++;
  }
  if (done == 0) return;
  g_mutex_lock(&run->bands->lock);
  run->finished += done;
  if (run->finished == run->count) g_cond_broadcast(&run->bands->done);
  g_mutex_unlock(&run->bands->lock);
}

static void worker(gpointer item, gpointer unused) {
  (void)unused;
  claim_bands(item);
  release(item);
}

KaldrixRowBands* kaldrix_row_bands_new(gint threads) {
  if (threads == 0) threads = (gint)g_get_num_processors();
  if (threads <= 1) return NULL;
  KaldrixRowBands* bands = g_new0(KaldrixRowBands, 1);
  bands->threads = threads;
  g_mutex_init(&bands->lock);
  g_cond_init(&bands->done);
  /* Threads of its own, started now and kept: a frame's bands should not wait for one. */
  bands->pool = g_thread_pool_new(worker, NULL, threads - 1, TRUE, NULL);
  if (bands->pool == NULL) {
    kaldrix_row_bands_free(bands);
    return NULL;
  }
  return bands;
}

void kaldrix_row_bands_free(KaldrixRowBands* bands) {
  if (bands == NULL) return;
  /* Waits for the workers, late ones included, before their lock goes. */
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
  Run* run = g_new0(Run, 1);
  *run = (Run){bands, work, data, rows, count, 0, 0, 1};
  for (gint i = 1; i < count; i++) {
    g_atomic_int_inc(&run->holders);
    if (!g_thread_pool_push(bands->pool, run, NULL)) release(run);
  }
  claim_bands(run);
  g_mutex_lock(&bands->lock);
  while (run->finished < run->count) g_cond_wait(&bands->done, &bands->lock);
  g_mutex_unlock(&bands->lock);
  release(run);
}
