// Largest whole-voxel displacement along each axis of the displacement
// field.
#pragma once

#include <cstdint>

// peak[k] = the largest floor(|d|) over the elements d of component k
// (XD, YD, ZD) that are finite and of magnitude below 2^31, or −1 when no
// element is taken. The three components are read together, element by
// element, in one pass.
void peakShift(const float* const displacement[3], std::int64_t elements, float peak[3]);
