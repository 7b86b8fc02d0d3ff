% REGSAMPLEHIST  One joint histogram per set of sample voxels.
%
%   VZORY = regsamplehist()
%
%   Each sample (a voxel with a weight) adds its weight to the slice of its
%   set, at the row of MODEL's level at the sample voxel and at the columns
%   of the levels that IMAGE, moved by the displacement field, shows there:
%   by partial-volume spreading with the tabulated kernel, or by Shepard
%   sampling of the voxels of a search box whose moved positions lie closer
%   than R to the sample voxel.
%
%   Caller variables:
%     mt                 double  half-widths of the Shepard search box (3)
%     Shoots_x           int32   1-based voxel indices of the samples, S x N
%     Shoots_i           single  sample weights, S samples x N sets
%     interp_set         double  interpolation order (3, 2 or linear)
%     R                  double  Shepard radius in voxels
%     ImageIsNonuniform  double  1: Shepard sampling; other: partial volume
%   Global variables:
%     SPLY_SET           single  kernel table (4001 entries)
%     XD, YD, ZD         single  displacement field
%     IMAGE, MODEL       struct  image records (data, dim from IMAGE, calib)
%
%   Result:
%     VZORY  single, MODEL levels x IMAGE levels x N, raw weight sums.
