1;
% regsamplehist in the host: call form, lookups and their messages, the
% branch switch, both branches bit for bit against models written from the
% rules, their edge cases, the sample sets and the input checks.

function r = image_record (data, calib)
  r = struct ("data", uint8 (data), "dim", size (data), "calib", uint8 (calib));
end

% A 5 × 4 × 6 grid: IMAGE levels 0..5, MODEL levels 0..4 (MODEL has no
% dim, which the plug-in never asks for), a smooth field of up to about a
% voxel, a kernel table of distinct random entries so that a wrong entry
% shows, and three sets of seven samples that reach the grid's corners.
function [g, s] = fixture ()
  d = [5 4 6];
  [x, y, z] = ndgrid (0:d(1)-1, 0:d(2)-1, 0:d(3)-1);
  g.IMAGE = image_record (mod (x + 2*y + 3*z, 6), [0 5]);
  g.MODEL = rmfield (image_record (mod (x .* y + z, 5), [0 4]), "dim");
  g.XD = single (0.8 * sin (x + 0.5*z) - 0.1);
  g.YD = single (0.7 * cos (y - x + 0.3));
  g.ZD = single (-0.55 + 0.2 * x - 0.1 * y);
  rand ("seed", 11);
  g.SPLY_SET = single (rand (1, 4001));
  s.mt = [1 1 1];
  s.Shoots_x = int32 ([1 120 7 33 58 90 101; 2 64 119 45 12 80 5; 60 61 1 100 17 24 96]');
  s.Shoots_i = single (0.125 + reshape (rand (1, 21), 7, 3));
  s.interp_set = 3;
  s.R = 1.5;
  s.ImageIsNonuniform = 0;
end

function V = run_samplehist (g, s)
  set_globals (g);
  V = call_plugin ("regsamplehist", s);
end

% Calls SPREAD for every sample, sets outer and samples inner, with the
% sample's set j, row m, weight w, voxel k (1-based) and coordinates; SPREAD
% returns the slices with the sample's contributions added.
function V = model_samples (g, s, columns, spread)
  d = double (g.IMAGE.dim);
  nM = double (g.MODEL.calib(2)) - double (g.MODEL.calib(1)) + 1;
  [S, N] = size (s.Shoots_i);
  V = zeros (nM, columns, N, "single");
  for j = 1:N
    for r = 1:S
      k = double (s.Shoots_x(r + S*(j-1)));
      L = k - 1;
      z = fix (L / (d(1) * d(2)));
      L = L - z * d(2) * d(1);
      y = fix (L / d(1));
      x = L - y * d(1);
      m = double (g.MODEL.data(k)) - double (g.MODEL.calib(1));
      V = spread (V, j, m, s.Shoots_i(r, j), k, [x y z]);
    end
  end
end

% Partial-volume spreading as the rules give it, in single arithmetic.
function V = model_partial_volume (g, s)
  nI = double (g.IMAGE.calib(2)) - double (g.IMAGE.calib(1)) + 1;
  order = fix (s.interp_set);
  V = model_samples (g, s, nI, @(V, j, m, w, k, at) spread_taps (g, order, V, j, m, w, k, at));
end

function V = spread_taps (g, order, V, j, m, w, k, at)
  p = [single(at(1)) + g.XD(k), single(at(2)) + g.YD(k), single(at(3)) + g.ZD(k)];
  [voxels, weights] = model_taps (g.SPLY_SET, p, double (g.IMAGE.dim), order);
  for t = 1:numel (voxels)
    level = double (g.IMAGE.data(voxels(t)));
    V(m+1, level+1, j) = V(m+1, level+1, j) + weights(t) * w;
  end
end

% Shepard sampling as the rules give it, in single arithmetic.
function V = model_shepard (g, s)
  nI = double (g.IMAGE.calib(2)) - double (g.IMAGE.calib(1)) + 1;
  V = model_samples (g, s, nI, @(V, j, m, w, k, at) spread_shepard (g, fix (s.mt), single (s.R), V, j, m, w, at));
end

function V = spread_shepard (g, mt, R, V, j, m, w, at)
  d = double (g.IMAGE.dim);
  x = at(1); y = at(2); z = at(3);
  h = zeros (1, 0, "single");
  levels = [];
  hit = false;
  for xx = max (x - mt(1), 0):min (x + mt(1), d(1) - 1)
    for yy = max (y - mt(2), 0):min (y + mt(2), d(2) - 1)
      for zz = max (z - mt(3), 0):min (z + mt(3), d(3) - 1)
        n = 1 + xx + d(1)*yy + d(1)*d(2)*zz;
        dx = (single (xx) + g.XD(n)) - single (x);
        dy = (single (yy) + g.YD(n)) - single (y);
        dz = (single (zz) + g.ZD(n)) - single (z);
        dist = single (sqrt (double ((dy*dy + dx*dx) + dz*dz)));
        if (dist >= R)
          continue;
        end
        if (dist == 0)
          % An exact hit drops what was gathered and ends the search.
          h = single (1);
          levels = double (g.IMAGE.data(n));
          hit = true;
          break;
        end
        q = (R - dist) / (dist * R);
        h(end+1) = q * q;
        levels(end+1) = double (g.IMAGE.data(n));
      end
      if (hit) break; end
    end
    if (hit) break; end
  end
  total = single (0);
  for e = 1:numel (h)
    total = total + h(e);
  end
  for e = 1:numel (h)
    col = levels(e) - double (g.IMAGE.calib(1)) + 1;
    V(m+1, col, j) = V(m+1, col, j) + (w * h(e)) / total;
  end
end

function V = model_samplehist (g, s)
  if (fix (s.ImageIsNonuniform) == 1)
    V = model_shepard (g, s);
  else
    V = model_partial_volume (g, s);
  end
end

function case_call_form ()
  [g, s] = fixture ();
  set_globals (g);
  form = "VZORY=regsamplehist().\n";
  expect_stop (@() call_plugin ("regsamplehist", s, 1), ["Chyba ve vstupnich parametrech\n" form]);
  expect_stop (@() call_plugin ("regsamplehist", s, 1), ["Chyba ve vstupnich parametrech\n" form], 0);
  expect_stop (@() call_plugin ("regsamplehist", s), ["Chyba ve vystupnich parametrech\n" form], 0);
  expect_stop (@() call_plugin ("regsamplehist", s), ["Chyba ve vystupnich parametrech\n" form], 2);
end

% Input k missing together with every input after it: k is reported, in
% either branch (Shepard sampling never reads SPLY_SET or interp_set, yet
% their absence stops it all the same).
function case_missing_inputs_in_fetch_order ()
  steps = {
    "caller", "mt",                "Nemám proměnnou mt.\n"
    "caller", "Shoots_x",          "Nemám proměnnou Shoots_x.\n"
    "caller", "Shoots_i",          "Nemám proměnnou Shoots_i.\n"
    "caller", "interp_set",        "Nemám proměnnou interp_set.\n"
    "caller", "R",                 "Nemám proměnnou R.\n"
    "caller", "ImageIsNonuniform", "Nemám proměnnou ImageIsNonuniform.\n"
    "global", "SPLY_SET",          "Nemám globální proměnnou SPLY_SET.\n"
    "global", "XD",                "Nemám globální proměnnou XD.\n"
    "global", "YD",                "Nemám globální proměnnou YD.\n"
    "global", "ZD",                "Nemám globální proměnnou ZD.\n"
    "global", "IMAGE",             "Nemám globální proměnnou _IMAGE_.\n"
    "IMAGE",  "data",              "Nemám _IMAGE_.data\n"
    "IMAGE",  "dim",               "Nemám _IMAGE_.dim\n"
    "IMAGE",  "calib",             "Nemám _IMAGE_.calib\n"
    "global", "MODEL",             "Nemám globální proměnnou _REFERENCE_IMAGE_.\n"
    "MODEL",  "data",              "Nemám _REFERENCE_IMAGE_.data\n"
    "MODEL",  "calib",             "Nemám _REFERENCE_IMAGE_.calib\n"
  };
  for branch = [0 1]
    for k = 1:rows (steps)
      [g, s] = fixture ();
      s.ImageIsNonuniform = branch;
      [s, g] = without_inputs (s, g, steps(k:end, :));
      set_globals (g);
      expect_stop (@() call_plugin ("regsamplehist", s), cp1250 (steps{k, 3}));
    end
  end
  % A value that is no usable record gives the field message.
  [g, s] = fixture ();
  g.MODEL = 5;
  set_globals (g);
  expect_stop (@() call_plugin ("regsamplehist", s), cp1250 ("Nemám _REFERENCE_IMAGE_.data\n"));
end

% ImageIsNonuniform truncated equal to 1 selects Shepard sampling, any
% other value partial-volume spreading; the two differ on the fixture.
function case_branch_switch ()
  [g, s] = fixture ();
  s.ImageIsNonuniform = 1;
  shepard = model_shepard (g, s);
  partial = model_partial_volume (g, s);
  expect_true (any (shepard(:) != partial(:)), "branches indistinguishable");
  for value = [1 1.5 0 0.999 2 -1 NaN]
    s.ImageIsNonuniform = value;
    V = run_samplehist (g, s);
    if (fix (value) == 1)
      expect_bits (V, shepard, sprintf ("ImageIsNonuniform %g", value));
    else
      expect_bits (V, partial, sprintf ("ImageIsNonuniform %g", value));
    end
  end
end

% The fixture, both branches, bit for bit, at every order and several boxes;
% samples at the corners lose the taps outside the grid.
function case_bit_for_bit ()
  [g, s] = fixture ();
  for order = [3 2 1 0]
    s.interp_set = order;
    V = run_samplehist (g, s);
    expect_bits (V, model_partial_volume (g, s), sprintf ("order %d", order));
    expect_true (isequal (size (V), [5 6 3]), "size %s", mat2str (size (V)));
  end
  s.ImageIsNonuniform = 1;
  for mt = {[1 1 1], [2 1 0], [0 0 0], [2.9 -0.5 1]}
    for R = [1.5 0.9 3]
      s.mt = mt{1};
      s.R = R;
      V = run_samplehist (g, s);
      expect_bits (V, model_shepard (g, s), sprintf ("mt %s, R %g", mat2str (mt{1}), R));
    end
  end
  % Uniform field, linear kernel, whose weights sum to 1 at every fraction:
  % a sample inside adds its whole weight, one at the corner (voxel 1)
  % loses the taps that fall off the grid.
  g.XD(:) = -0.25; g.YD(:) = -0.125; g.ZD(:) = 0.5;
  g.SPLY_SET = kernel_table ("linear");
  s = struct ("mt", [1 1 1], "Shoots_x", int32 ([1 53]), "Shoots_i", single ([1 1]), ...
              "interp_set", 1, "R", 1.5, "ImageIsNonuniform", 0);
  V = run_samplehist (g, s);
  expect_bits (V, model_partial_volume (g, s));
  corner = sum (sum (V(:, :, 1)));
  inside = sum (sum (V(:, :, 2)));
  expect_true (abs (inside - 1) < 1e-5 && corner > 0 && corner < 0.9, ...
               "inside added %g, corner %g", inside, corner);
end

% Partial-volume spreading on a grid where most windows lie wholly inside
% it: IMAGE levels in blocks, so that many windows show one level and others
% several, samples over the inner voxels, and among the weights an infinite
% one. Bit for bit, at every order.
function case_whole_windows_bit_for_bit ()
  [g, s] = fixture ();
  d = [9 8 7];
  [x, y, z] = ndgrid (0:d(1)-1, 0:d(2)-1, 0:d(3)-1);
  g.IMAGE = image_record (mod (floor (x / 3) + 2 * floor (y / 4) + floor (z / 4), 6), [0 5]);
  g.MODEL = image_record (mod (x .* y + z, 5), [0 4]);
  g.XD = single (0.9 * sin (x + 2*y));
  g.YD = single (0.8 * cos (x - z));
  g.ZD = single (0.7 * sin (y + z) - 0.2);
  inner = find (x > 0 & x < 8 & y > 0 & y < 7 & z > 0 & z < 6);
  s.Shoots_x = int32 (reshape (inner(1:2:120), 30, 2));
  s.Shoots_i = single (0.125 + reshape (rand (1, 60), 30, 2));
  s.Shoots_i(7, 2) = Inf;
  for order = [3 2 1]
    s.interp_set = order;
    expect_bits (run_samplehist (g, s), model_partial_volume (g, s), sprintf ("order %d", order));
  end
end

% Order-1 windows wholly inside the grid, all of level 1 but for one tap of
% level 2, each of the eight taps in turn: the sample, moved half a voxel
% on every axis, gives each tap an eighth of its weight, so the odd tap's
% level takes 0.125 and level 1 the other 0.875. A window that counted as
% one level would put all of it at level 1.
function case_window_of_one_level_but_one_tap ()
  d = [4 5 6];
  g.MODEL = image_record (ones (d), [0 1]);
  g.XD = 0.5 * ones (d, "single"); g.YD = g.XD; g.ZD = g.XD;
  g.SPLY_SET = kernel_table ("linear");
  s = struct ("mt", [1 1 1], "Shoots_x", int32 (1 + 1 + 4*1 + 20*1), "Shoots_i", single (1), ...
              "interp_set", 1, "R", 1.5, "ImageIsNonuniform", 0);
  want = single ([0 0 0; 0 0.875 0.125]);
  for a = 0:1
    for b = 0:1
      for c = 0:1
        g.IMAGE = image_record (ones (d), [0 2]);
        g.IMAGE.data(2 + a, 2 + b, 2 + c) = 2;
        expect_bits (run_samplehist (g, s), want, sprintf ("level 2 at tap (%d, %d, %d)", a, b, c));
      end
    end
  end
end

% Two NaNs of different payload meeting in one bin: the bin keeps the one
% it holds already, the first sample's. The NaNs come from kernel-table
% entries that only one of the two samples reads (the first is not moved,
% the second is moved a quarter voxel on every axis) or from the
% sample weights; every order, and Shepard sampling; the second sample's
% window whole or cut by the grid's far corner.
function case_two_nans_meet_in_a_bin ()
  older = typecast (uint32 (0x7FC0000A), "single");
  newer = typecast (uint32 (0xFFC0000B), "single");
  d = [6 6 6];
  at = @(x, y, z) 1 + x + 6*y + 36*z;
  cases = {
    % NaNs in, interp_set, ImageIsNonuniform
    "kernel",  1, 0
    "kernel",  2, 0
    "kernel",  3, 0
    "weights", 1, 0
    "weights", 2, 0
    "weights", 3, 0
    "weights", 1, 1
  };
  want = zeros (2, 2, "single");
  want(2, 2) = older;
  for k = 1:rows (cases)
    for second = [at(3, 2, 2), at(5, 5, 5)]
      g.IMAGE = image_record (ones (d), [0 1]);
      g.MODEL = g.IMAGE;
      g.XD = zeros (d, "single");
      g.XD(second) = 0.25;
      g.YD = g.XD; g.ZD = g.XD;
      g.SPLY_SET = kernel_table ("linear");
      s = struct ("mt", [1 1 1], "Shoots_x", int32 ([at(2, 2, 2); second]), "Shoots_i", single ([1; 1]), ...
                  "interp_set", cases{k, 2}, "R", 1.5, "ImageIsNonuniform", cases{k, 3});
      if (strcmp (cases{k, 1}, "kernel"))
        g.SPLY_SET(1 + [2000 1750]) = [older newer];
      else
        s.Shoots_i(:) = [older newer];
      end
      expect_bits (run_samplehist (g, s), want, sprintf ("NaNs in the %s, interp_set %d, ImageIsNonuniform %d, second sample at %d", ...
                                                    cases{k, :}, second));
    end
  end
end

% Zero field, linear kernel, order 1, in both branches: each sample adds
% exactly its weight at (MODEL level, IMAGE level) of its own voxel, level 0
% counted like any other (the Shepard search reaches the voxel itself at
% distance 0 and drops what it gathered before).
function case_still_field_puts_weight_at_the_voxel ()
  [g, s] = fixture ();
  g.XD(:) = 0; g.YD(:) = 0; g.ZD(:) = 0;
  g.SPLY_SET = kernel_table ("linear");
  s.interp_set = 1;
  s.Shoots_i = single (reshape (2 .^ -(1:21), 7, 3));
  [S, N] = size (s.Shoots_i);
  rowsOf = double (g.MODEL.data(s.Shoots_x(:))) + 1;
  colsOf = double (g.IMAGE.data(s.Shoots_x(:))) + 1;
  sets = kron ((1:N)', ones (S, 1));
  want = accumarray ([rowsOf colsOf sets], double (s.Shoots_i(:)), [5 6 N]);
  expect_true (want(1, 1, 1) > 0, "fixture has no sample at levels 0, 0");
  for branch = [0 1]
    s.ImageIsNonuniform = branch;
    V = run_samplehist (g, s);
    expect_bits (V, want, sprintf ("branch %d", branch));
  end
end

% One sample at voxel (2, 2, 2) of a 5 × 5 × 5 grid whose voxels are all
% moved far away, but for the few that each case places; Shepard sampling.
function case_shepard_edges ()
  d = [5 5 5];
  g.IMAGE = image_record (reshape (mod (0:124, 7), d), [0 6]);
  g.MODEL = image_record (2 * ones (d), [0 3]);
  g.SPLY_SET = single ([]);
  far = single (50);
  sample = 1 + 2 + 5*2 + 25*2;
  at = @(x, y, z) 1 + x + 5*y + 25*z;
  cases = {
    % name, {voxel, displacement}..., mt, R, level that receives w ([]: none, NaN: NaN)
    "one neighbour inside R",          {at(3, 2, 2), [-0.5 0 0]},                         [1 1 1],  1.5, g.IMAGE.data(at(3, 2, 2))
    "R = 0 takes nothing",             {at(3, 2, 2), [-1 0 0]},                           [1 1 1],  0,   []
    "R < 0 takes nothing",             {at(3, 2, 2), [-1 0 0]},                           [1 1 1],  -2,  []
    "negative half-width",             {at(2, 2, 2), [0 0 0]},                            [1 -1 1], 1.5, []
    "hit drops gathered entries",      {at(1, 2, 2), [0.75 0 0]; at(2, 2, 3), [0 0 -1]},  [1 1 1],  1.5, g.IMAGE.data(at(2, 2, 3))
    "hit drops a NaN gathered before", {at(1, 1, 1), [NaN 0 0]; at(3, 3, 3), [-1 -1 -1]}, [1 1 1],  1.5, g.IMAGE.data(at(3, 3, 3))
    "NaN makes the sample NaN",        {at(2, 2, 1), [0 0 0.5]; at(3, 3, 3), [NaN 0 0]},  [1 1 1],  1.5, NaN
    "infinity is passed over",         {at(1, 2, 2), [Inf 0 0]; at(2, 3, 2), [0 -0.5 0]}, [1 1 1],  1.5, g.IMAGE.data(at(2, 3, 2))
    "box clipped at the border",       {at(4, 4, 4), [-2 -2 -2]},                         [9 9 9],  1.5, g.IMAGE.data(at(4, 4, 4))
  };
  w = single (0.25);
  for k = 1:rows (cases)
    g.XD = far * ones (d, "single"); g.YD = g.XD; g.ZD = g.XD;
    moved = cases{k, 2};
    for e = 1:rows (moved)
      shift = moved{e, 2};
      g.XD(moved{e, 1}) = shift(1); g.YD(moved{e, 1}) = shift(2); g.ZD(moved{e, 1}) = shift(3);
    end
    s = struct ("mt", cases{k, 3}, "Shoots_x", int32 (sample), "Shoots_i", w, ...
                "interp_set", 3, "R", cases{k, 4}, "ImageIsNonuniform", 1);
    V = run_samplehist (g, s);
    expect_bits (V, model_shepard (g, s), cases{k, 1});
    level = double (cases{k, 5});
    if (isempty (level))
      expect_bits (V, zeros (4, 7), cases{k, 1});
    elseif (isnan (level))
      expect_true (any (isnan (V(:))), "%s: no NaN", cases{k, 1});
    else
      % w is a power of two: (w·h)/h gives back w exactly.
      expect_bits (V, accumarray ([3, level + 1], w, [4 7]), cases{k, 1});
    end
  end
end

% Moved points at the reach of the taps: at exactly -2 on every axis the
% order-3 taps still reach voxel 0 through the table's last entry, and just
% below dim + 1 the taps reach voxel dim - 1 through its first entry. The
% fixture's table is non-zero at both ends, so a lost tap shows.
function case_taps_at_the_reach_of_the_grid ()
  [g, s] = fixture ();
  expect_true (g.SPLY_SET(1) != 0 && g.SPLY_SET(end) != 0, "table ends are 0");
  below = single (2) - single (2 ^ -20);
  g.XD(1) = g.YD(1) = g.ZD(1) = -2;
  g.XD(120) = g.YD(120) = g.ZD(120) = below;
  for order = [3 2]
    for k = [1 120]
      s = setfield (setfield (s, "Shoots_x", int32 (k)), "Shoots_i", single (0.75));
      s.interp_set = order;
      V = run_samplehist (g, s);
      expect_bits (V, model_partial_volume (g, s), sprintf ("order %d, voxel %d", order, k));
      expect_true (order == 2 && k == 1 || any (V(:) != 0), "order %d, voxel %d: no tap", order, k);
    end
  end
end

% A NaN or infinite displacement at a partial-volume sample's own voxel
% leaves it without taps; a NaN elsewhere does not touch it.
function case_partial_volume_non_finite ()
  [g, s] = fixture ();
  s.Shoots_x = int32 ([33; 58]);
  s.Shoots_i = single ([0.5; 0.25]);
  for value = [NaN Inf -Inf 3e9]
    g2 = g;
    g2.YD(33) = value;
    g2.XD(34) = NaN;
    V = run_samplehist (g2, s);
    expect_bits (V, model_partial_volume (g2, s), sprintf ("displacement %g", value));
    only58 = run_samplehist (g2, setfield (setfield (s, "Shoots_x", int32 (58)), "Shoots_i", single (0.25)));
    expect_bits (V, only58, sprintf ("displacement %g adds something", value));
  end
end

% Sets never reach each other's slices; two sets of the same samples give
% equal slices; no sets gives nM × nI × 0, no samples N slices of zeros.
function case_sample_sets ()
  [g, s] = fixture ();
  for branch = [0 1]
    s.ImageIsNonuniform = branch;
    V = run_samplehist (g, s);
    for j = 1:3
      one = setfield (setfield (s, "Shoots_x", s.Shoots_x(:, j)), "Shoots_i", s.Shoots_i(:, j));
      expect_bits (V(:, :, j), run_samplehist (g, one), sprintf ("branch %d, set %d", branch, j));
    end
    twice = setfield (setfield (s, "Shoots_x", repmat (s.Shoots_x(:, 2), 1, 2)), ...
                      "Shoots_i", repmat (s.Shoots_i(:, 2), 1, 2));
    V = run_samplehist (g, twice);
    expect_bits (V(:, :, 1), V(:, :, 2), sprintf ("branch %d, equal sets", branch));
    expect_true (any (V(:) != 0), "equal sets empty");
    none = setfield (setfield (s, "Shoots_x", int32 ([])), "Shoots_i", zeros (7, 0, "single"));
    expect_bits (run_samplehist (g, none), zeros (5, 6, 0), "no sets");
    empty = setfield (setfield (s, "Shoots_x", int32 ([])), "Shoots_i", zeros (0, 4, "single"));
    expect_bits (run_samplehist (g, empty), zeros (5, 6, 4), "no samples");
  end
end

% calib[0] above 0: the row is the MODEL level less its calib[0] in both
% branches, the column the IMAGE level less its calib[0] in Shepard
% sampling and the raw level in partial-volume spreading.
function case_calib_offsets ()
  [g, s] = fixture ();
  g.MODEL.data = g.MODEL.data + 1;
  g.MODEL.calib = uint8 ([1 5]);
  g.IMAGE.calib = uint8 ([0 6]);
  V = run_samplehist (g, s);
  expect_bits (V, model_partial_volume (g, s), "partial volume");
  g.IMAGE.data = g.IMAGE.data + 2;
  g.IMAGE.calib = uint8 ([2 7]);
  s.ImageIsNonuniform = 1;
  V = run_samplehist (g, s);
  expect_bits (V, model_shepard (g, s), "Shepard");
end

% Search boxes of more voxels than the 2000 that the buffers hold by
% default: every voxel of the box lies within R of the sample and none at
% distance 0, so each sample gathers the whole box. On the 14³ grid the
% half-widths reach past the grid on every side and the box is the grid,
% 2744 voxels, whatever they are; on the 20³ grid the box of half-width 7
% lies wholly inside it, 15³ = 3375 voxels, all of which must fit the
% buffers.
function case_search_boxes_beyond_2000_voxels ()
  cases = {
    % grid, mt, Shoots_x, Shoots_i, half-widths that give the same boxes
    [14 14 14], [20 20 20], [1; 1400; 2744], [1; 2; 3], [1e9 2e9 14]
    [20 20 20], [7 7 7],    4211,            1,         []
  };
  for k = 1:rows (cases)
    d = cases{k, 1};
    g.IMAGE = image_record (reshape (mod (0:prod (d) - 1, 9), d), [0 8]);
    g.MODEL = image_record (reshape (mod (0:prod (d) - 1, 4), d), [0 3]);
    g.XD = 0.3 * ones (d, "single"); g.YD = zeros (d, "single"); g.ZD = g.YD;
    g.SPLY_SET = single (1);
    s = struct ("mt", cases{k, 2}, "Shoots_x", int32 (cases{k, 3}), "Shoots_i", single (cases{k, 4}), ...
                "interp_set", 1, "R", 100, "ImageIsNonuniform", 1);
    what = sprintf ("grid %s, mt %s", mat2str (d), mat2str (cases{k, 2}));
    V = run_samplehist (g, s);
    expect_bits (V, model_shepard (g, s), what);
    expect_true (abs (sum (V(:)) - sum (cases{k, 4})) < 1e-4, "%s: weights not shared out: %.9g", ...
                 what, sum (V(:)));
    if (! isempty (cases{k, 5}))
      s.mt = cases{k, 5};
      expect_bits (run_samplehist (g, s), V, sprintf ("%s, mt %s", what, mat2str (s.mt)));
    end
  end
end

% Extents as the grid forms them, signs included: samples are numbered
% 1..dim0·dim1·dim2, and one whose voxel decodes outside the grid (any
% negative extent) adds nothing in either branch. A sample number beyond
% the product, or any sample of a negative product, stops the call.
function case_negative_extents ()
  [g, s] = fixture ();
  s.Shoots_x = int32 ([1 20 21 60; 60 59 2 40]');
  s.Shoots_i = single ([1 2 3 4; 5 6 7 8]');
  cases = {
    % dim, Shoots_x added to the fixture's, message ("": a zero result)
    [-5 -4 3],   0,  ""
    [5 -4 -3],   0,  ""
    [-5 4 -3.9], 0,  ""
    [-5 -4 3],   1,  "Proměnná Shoots_x má index 61 mimo obraz.\n"
    [-5 4 3],    0,  "Proměnná Shoots_x má index 1 mimo obraz.\n"
  };
  for branch = [0 1]
    s.ImageIsNonuniform = branch;
    for k = 1:rows (cases)
      h = g;
      h.IMAGE.dim = cases{k, 1};
      h.IMAGE.data = g.IMAGE.data(1:60);
      h.MODEL.data = g.MODEL.data(61:120);
      for name = {"XD", "YD", "ZD"}
        h.(name{1}) = g.(name{1})(1:60);
      end
      t = setfield (s, "Shoots_x", s.Shoots_x + cases{k, 2});
      what = sprintf ("branch %d, dim %s", branch, mat2str (cases{k, 1}));
      if (isempty (cases{k, 3}))
        expect_bits (run_samplehist (h, t), zeros (5, 6, 2), what);
      else
        set_globals (h);
        expect_stop (@() call_plugin ("regsamplehist", t), cp1250 (cases{k, 3}));
      end
    end
  end
end

% Input that would make the call read or write past a host array stops it
% after the lookups, before the result exists.
function case_unsafe_input_stops ()
  cases = {
    % branch, what changes, message
    0, @(g, s) {g, setfield(s, "Shoots_x", double (s.Shoots_x))},   "Proměnná Shoots_x není typu int32.\n"
    0, @(g, s) {g, setfield(s, "Shoots_x", s.Shoots_x(1:20))},      "Proměnná Shoots_x má málo prvků: 20 místo 21.\n"
    1, @(g, s) {g, setfield(s, "Shoots_x", int32 ([0; 1; 2]))},     "Proměnná Shoots_x má málo prvků: 3 místo 21.\n"
    0, @(g, s) {g, setfield(s, "Shoots_x", 0 * s.Shoots_x)},        "Proměnná Shoots_x má index 0 mimo obraz.\n"
    1, @(g, s) {g, setfield(s, "Shoots_x", 121 + s.Shoots_x)},      "Proměnná Shoots_x má index 122 mimo obraz.\n"
    0, @(g, s) {g, setfield(s, "Shoots_i", double (s.Shoots_i))},   "Proměnná Shoots_i není typu single.\n"
    1, @(g, s) {g, setfield(s, "mt", [1 1])},                       "Proměnná mt má málo prvků: 2 místo 3.\n"
    0, @(g, s) {g, setfield(s, "mt", single ([1 1 1]))},            "Proměnná mt není typu double.\n"
    1, @(g, s) {g, setfield(s, "R", single (1))},                   "Proměnná R není typu double.\n"
    1, @(g, s) {g, setfield(s, "ImageIsNonuniform", true)},         "Proměnná ImageIsNonuniform není typu double.\n"
    0, @(g, s) {g, setfield(s, "interp_set", [])},                  "Proměnná interp_set má málo prvků: 0 místo 1.\n"
    0, @(g, s) {setfield(g, "SPLY_SET", g.SPLY_SET(1:4000)), s},    "Proměnná SPLY_SET má málo prvků: 4000 místo 4001.\n"
    0, @(g, s) {setfield(g, "SPLY_SET", double (g.SPLY_SET)), s},   "Proměnná SPLY_SET není typu single.\n"
    1, @(g, s) {setfield(g, "XD", g.XD(1:119)), s},                 "Proměnná XD má málo prvků: 119 místo 120.\n"
    0, @(g, s) {setfield(g, "ZD", double (g.ZD)), s},               "Proměnná ZD není typu single.\n"
    1, @(g, s) {setfield(g, "IMAGE", setfield(g.IMAGE, "dim", [5 4])), s}, "Proměnná _IMAGE_.dim má málo prvků: 2 místo 3.\n"
    0, @(g, s) {setfield(g, "IMAGE", setfield(g.IMAGE, "data", g.IMAGE.data(1:100))), s}, "Proměnná _IMAGE_.data má málo prvků: 100 místo 120.\n"
    0, @(g, s) {setfield(g, "MODEL", setfield(g.MODEL, "data", double (g.MODEL.data))), s}, "Proměnná _REFERENCE_IMAGE_.data není typu uint8.\n"
    1, @(g, s) {setfield(g, "MODEL", setfield(g.MODEL, "calib", uint8 (4))), s}, "Proměnná _REFERENCE_IMAGE_.calib má málo prvků: 1 místo 2.\n"
    0, @(g, s) {setfield(g, "IMAGE", setfield(g.IMAGE, "calib", uint8 ([0 4]))), s}, "Proměnná _IMAGE_.data má úroveň 5 mimo calib.\n"
    1, @(g, s) {setfield(g, "IMAGE", setfield(g.IMAGE, "calib", uint8 ([1 5]))), s}, "Proměnná _IMAGE_.data má úroveň 0 mimo calib.\n"
    0, @(g, s) {setfield(g, "MODEL", setfield(g.MODEL, "calib", uint8 ([1 4]))), s}, "Proměnná _REFERENCE_IMAGE_.data má úroveň 0 mimo calib.\n"
    1, @(g, s) {setfield(g, "MODEL", setfield(g.MODEL, "calib", uint8 ([3 2]))), s}, "Proměnná _REFERENCE_IMAGE_.data má úroveň 0 mimo calib.\n"
    1, @(g, s) {g, setfield(s, "mt", sparse ([1 0 1]))},            "Proměnná mt je řídká matice.\n"
    0, @(g, s) {setfield(g, "IMAGE", setfield(g.IMAGE, "dim", sparse ([5 0 0]))), s}, "Proměnná _IMAGE_.dim je řídká matice.\n"
    0, @(g, s) {setfield(g, "IMAGE", setfield(g.IMAGE, "dim", [65536 65536 0])), s}, "Rozměry _IMAGE_.dim jsou příliš velké.\n"
    1, @(g, s) {setfield(g, "IMAGE", setfield(g.IMAGE, "dim", [-65536 65536 1])), s}, "Rozměry _IMAGE_.dim jsou příliš velké.\n"
  };
  for k = 1:rows (cases)
    [g, s] = fixture ();
    s.ImageIsNonuniform = cases{k, 1};
    changed = cases{k, 2} (g, s);
    set_globals (changed{1});
    expect_stop (@() call_plugin ("regsamplehist", changed{2}), cp1250 (cases{k, 3}));
  end
  % Shepard sampling never reads the kernel table, so any table will do;
  % a table of 3001 entries is enough for order 1.
  [g, s] = fixture ();
  s.ImageIsNonuniform = 1;
  V = run_samplehist (setfield (g, "SPLY_SET", "none"), s);
  expect_bits (V, model_shepard (g, s));
  s.ImageIsNonuniform = 0;
  s.interp_set = 1;
  g.SPLY_SET = g.SPLY_SET(1:3001);
  expect_bits (run_samplehist (g, s), model_partial_volume (g, s));
end

runcases ({@case_call_form, @case_missing_inputs_in_fetch_order, @case_branch_switch, ...
           @case_bit_for_bit, @case_whole_windows_bit_for_bit, ...
           @case_window_of_one_level_but_one_tap, @case_two_nans_meet_in_a_bin, ...
           @case_still_field_puts_weight_at_the_voxel, @case_shepard_edges, ...
           @case_partial_volume_non_finite, @case_sample_sets, @case_calib_offsets, ...
           @case_search_boxes_beyond_2000_voxels, @case_negative_extents, @case_taps_at_the_reach_of_the_grid, ...
           @case_unsafe_input_stops});
