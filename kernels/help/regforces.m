% REGFORCES  Force vector per voxel from two cost tables.
%
%   [fx, fy, fz] = regforces
%
%   For each axis, a central difference of interpolated costs: the reference
%   image sampled around positions moved by the displacement (costs from
%   METRICSPACE) minus the floating image sampled around positions moved
%   against it (costs from METRICSPACE_REV). Each voxel's difference vector is
%   scaled to length |g|; voxels of level 0 in both images get 0.
%
%   Caller variables:
%     ImageToModel     double  0: IMAGE is the reference image; other: MODEL
%     xstep            double  difference step along each index (3)
%     interp_get       double  interpolation order (3, 2 or linear)
%     g                double  length of every non-zero force
%   Global variables:
%     METRICSPACE      single  forward cost table (reference x floating levels)
%     METRICSPACE_REV  single  reverse cost table (floating x reference levels)
%     SPLY_GET         single  kernel table (4001 entries)
%     XD, YD, ZD       single  displacement field
%     IMAGE, MODEL     struct  image records (data; dim from the reference)
%
%   Results:
%     fx, fy, fz  single, dim0 x dim1*dim2: force along each index.
