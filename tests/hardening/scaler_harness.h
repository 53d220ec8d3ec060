// One context driven through a sequence of ScalerResize calls decoded from arbitrary bytes,
// every call checked against the reference model and the contract in kaldrix.h. Shared by
// the libFuzzer target and by the test that replays its corpus on every build.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Runs the calls that `data` describes. Returns an empty string when every call kept the
// contract, otherwise what went wrong. A stray access to memory the library was not given
// faults at once on a guard page.
std::string RunScalerSequence(const uint8_t* data, size_t size);
