% REGVOLCHANGE  Jacobian determinant of the mapping x -> x + D(x) per voxel.
%
%   J = regvolchange
%
%   Caller variables (single volumes on one grid, derivatives of the
%   displacement components along the first, second and third index):
%     XDdx XDdy XDdz  YDdx YDdy YDdz  ZDdx ZDdy ZDdz
%   ZDdz's dimensions set the grid.
%
%   Result:
%     J  single, d0 x d1 x d2: the determinant of [1+XDdx XDdy XDdz;
%        YDdx 1+YDdy YDdz; ZDdx ZDdy 1+ZDdz] in single precision.
