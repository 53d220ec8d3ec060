// The files of tests/hardening/corpus, compiled in so that every platform can replay them.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct CorpusEntry {
  const char* name;
  const uint8_t* data;
  size_t size;
};

extern const CorpusEntry kCorpus[];
extern const size_t kCorpusSize;
