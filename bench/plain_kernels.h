// Plain versions of the three sampling computations, written straight from
// their rules with no shortcut: the benchmark's yardstick. Each takes the
// same input as the plug-in's computation and must give the same bits.
#pragma once

#include "regforces_core.h"
#include "regpairhist_core.h"
#include "regsamplehist_core.h"

// As accumulatePairHistogram.
void plainPairHistogram(const PairHistogramInput& input, float* histogram);

// As accumulatePartialVolume.
void plainPartialVolume(const SampleHistogramInput& input, const float* kernel, TapWindow window,
                        float* slices);

// As computeForceField.
void plainForceField(const ForceFieldInput& input, float* fx, float* fy, float* fz);
