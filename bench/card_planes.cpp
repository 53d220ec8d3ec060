#include "card_planes.h"

#include <string.h>

#include "test_card.h"

namespace bench {

void DrawTestCard(uint8_t* data, int width, int height, int phase) {
  const kscale::Picture card = kscale::MakeTestCard(width, height);
  const size_t bytes = static_cast<size_t>(width) * height;
  memcpy(data, card.planes.data() + (phase % card.channels) * bytes, bytes);
}

}  // namespace bench
