function [reference, floating, truth] = make_phantom_pair (n)
  % MAKE_PHANTOM_PAIR  A synthetic pair for the registration example.
  %
  %   [REFERENCE, FLOATING, TRUTH] = make_phantom_pair (N)
  %
  % REFERENCE is a smooth 3-D phantom of 8-bit levels 1..63 inside an
  % ellipsoid, level 0 (background) outside, on an N x N x N grid. FLOATING
  % is the same phantom seen through a known smooth displacement TRUTH
  % (a cell of three single volumes, in voxels): FLOATING(x) is REFERENCE
  % sampled at x + TRUTH(x), so TRUTH is the field that maps one onto the
  % other.
  [x, y, z] = ndgrid (linspace (-1, 1, n));
  phantom = @(x, y, z) (x.^2 / 0.8 + y.^2 / 0.6 + z.^2 / 0.7 < 0.85) ...
                       .* (20 + 40 * exp (-((x - 0.25).^2 + y.^2 + (z + 0.2).^2) / 0.12) ...
                           + 25 * exp (-((x + 0.35).^2 + (y - 0.3).^2 + z.^2) / 0.08) ...
                           - 15 * (y > 0.35));
  levels = @(values) uint8 (min (63, max (0, round (values))));
  reference = levels (phantom (x, y, z));

  % A smooth field of up to about two voxels.
  unit = 2 / (n - 1);
  truth = {single(1.8 * exp (-((x + 0.1).^2 + (y - 0.1).^2 + z.^2) / 0.25)), ...
           single(-1.2 * sin (pi * x / 2) .* exp (-(y.^2 + z.^2) / 0.4)), ...
           single(0.8 * cos (pi * y / 2) .* exp (-(x.^2 + z.^2) / 0.5))};
  floating = levels (phantom (x + unit * double (truth{1}), y + unit * double (truth{2}), ...
                              z + unit * double (truth{3})));
end
