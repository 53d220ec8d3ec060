// The help's usage lines and its closing text.
#pragma once

#include <string>

namespace kscale {

std::string UsageLines();
std::string HelpFooter();

}  // namespace kscale
