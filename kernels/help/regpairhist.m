% REGPAIRHIST  Joint histogram of the image pair under the displacement field.
%
%   H = regpairhist()
%
%   Every voxel of the floating image with a non-zero level is carried to its
%   displaced position and its weight is spread over the reference voxels
%   around it with the tabulated kernel; each reference voxel of non-zero
%   level receives its tap's weight in bin (reference level, floating level).
%   Sums are raw kernel weights in single precision, in voxel order.
%
%   Caller variables (local variables of the calling function):
%     ImageToModel  double  0: IMAGE is the reference image, MODEL the
%                           floating one; any other value the reverse
%     interp_set    double  interpolation order: 3 cubic (taps -1..2),
%                           2 quadratic (-1..1), other linear (0..1)
%   Global variables:
%     SPLY_SET      single  kernel sampled at step 0.001 on [-2, 2] (4001)
%     XD, YD, ZD    single  displacement in voxels along each index
%     IMAGE, MODEL  struct  image records: data (uint8 volume), dim (double,
%                           3 elements, read from the reference image),
%                           calib (uint8, [lowest highest] level, lowest 0)
%
%   Result:
%     H  single, reference level count x floating level count; row 0 and
%        column 0 (level 0, background) stay 0.
%
%   The floating data must be dim0 x dim1 x dim2 (or dim0 x dim1*dim2).
