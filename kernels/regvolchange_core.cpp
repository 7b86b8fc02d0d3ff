#include "regvolchange_core.h"

void jacobianDeterminant(const DisplacementGradient& gradient, std::int64_t voxels, float* J)
{
  const float* const* d = gradient.derivative;
  const float* __restrict xdx = d[0];
  const float* __restrict xdy = d[1];
  const float* __restrict xdz = d[2];
  const float* __restrict ydx = d[3];
  const float* __restrict ydy = d[4];
  const float* __restrict ydz = d[5];
  const float* __restrict zdx = d[6];
  const float* __restrict zdy = d[7];
  const float* __restrict zdz = d[8];
  float* __restrict out = J;
  // Voxels do not depend on each other, so they are visited in memory order
  // (one streaming pass) whatever order the grid loops name.
  for (std::int64_t v = 0; v < voxels; ++v) {
    const float a = ydy[v] + 1.0f;
    const float b = xdx[v] + 1.0f;
    const float c = zdz[v] + 1.0f;
    // Each triple product takes the YD entry times the XD entry first, then
    // the ZD entry; the sum runs left to right. Both orders fix the rounding.
    const float p1 = (a * b) * c;
    const float p2 = (ydz[v] * b) * zdy[v];
    const float p3 = (ydx[v] * xdy[v]) * c;
    const float p4 = (ydz[v] * xdy[v]) * zdx[v];
    const float p5 = (ydx[v] * xdz[v]) * zdy[v];
    const float p6 = (a * xdz[v]) * zdx[v];
    out[v] = ((((p1 - p2) - p3) + p4) + p5) - p6;
  }
}
