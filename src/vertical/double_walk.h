#pragma once

namespace kaldrix {

struct PlaneJob;
struct ScaleKernels;

// Scales the job's band if its plane is an exact 1:2 enlargement of single-channel rows
// at a level with the doubling kernels; false, with nothing written, otherwise.
bool ScaleDoubledPlane(const PlaneJob& job, const ScaleKernels& kernels);

}  // namespace kaldrix
