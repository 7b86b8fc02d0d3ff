% Joint histogram of a small synthetic image pair under a smooth
% displacement field, called the way a registration script calls it.
1;

function H = pair_histogram ()
  ImageToModel = 0;  % IMAGE is the reference image
  interp_set = 3;    % cubic B-spline taps
  H = regpairhist ();
end

global IMAGE MODEL XD YD ZD SPLY_SET
d = [32 32 32];
[x, y, z] = ndgrid (linspace (-1, 1, d(1)), linspace (-1, 1, d(2)), linspace (-1, 1, d(3)));
blob = 40 * exp (-(x.^2 + y.^2 + z.^2) * 3) .* (x.^2 + y.^2 + z.^2 < 0.8);
IMAGE = struct ("data", uint8 (round (blob)), "dim", d, "calib", uint8 ([0 40]));
MODEL = struct ("data", uint8 (round (circshift (blob, [1 0 0]))), "dim", d, "calib", uint8 ([0 40]));
XD = single (0.5 * sin (pi * y));
YD = single (0.3 * cos (pi * z));
ZD = zeros (d, "single");
t = abs ((0:4000) - 2000) / 1000;
SPLY_SET = single ((t < 1) .* (2/3 - t.^2 + t.^3 / 2) + (t >= 1 & t < 2) .* (2 - t).^3 / 6);

H = pair_histogram ();
printf ("regpairhist: histogram %d x %d, total weight %.4f\n", rows (H), columns (H), sum (H(:)));
