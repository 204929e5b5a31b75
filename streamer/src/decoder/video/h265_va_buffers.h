#pragma once

// H.265 parameter records turned into the VA-API buffers of the same name:
// the inverse-quantisation matrices and the weighted-prediction part of the
// slice parameters. Kept apart so the parser itself needs no VA headers.

#include <va/va.h>
#include <va/va_dec_hevc.h>

#include "decoder/video/h265_syntax.h"

namespace orvo::streamer {

// Scaling lists in raster order (PPS lists when it carries them, else SPS).
void fillHevcIqMatrix(VAIQMatrixBufferHEVC* matrix, const H265Sps& sps, const H265Pps& pps);

// Weighted prediction of a P or B slice; writes nothing for other slices or
// when the PPS does not enable weighting for the slice type.
void fillHevcSliceWeights(VASliceParameterBufferHEVC* slice, const H265Sps& sps, const H265Pps& pps,
                          const H265SliceHeader& header);

}  // namespace orvo::streamer
