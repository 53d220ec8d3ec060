// The top-level run: the command line, then one job or a batch.
#pragma once

namespace kscale {

int Run(int argc, char** argv);

}  // namespace kscale
