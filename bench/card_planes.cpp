/*
 * Draws one colour channel of kscale's test card into the caller's buffer, which must hold width x
 * height bytes.
 */
#include "card_planes.h"

#include <string.h>

#include "picture/test_card.h"

namespace bench {

void DrawTestCard(uint8_t* data, int width, int height, int phase) {
  const kscale::Picture card = kscale::MakeTestCard(width, height);
  const std::vector<uint8_t> plane = kscale::ChannelPlane(card, phase % card.channels);
  memcpy(data, plane.data(), plane.size());
}

}  // namespace bench
