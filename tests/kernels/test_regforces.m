1;
% regforces: the force field from two cost tables, run in the
% host and compared bit for bit with the algorithm written out here
% in single arithmetic, voxel by voxel and tap by tap.

function varargout = call_forces (caller, globals, varargin)
  % regforces with the fields of CALLER as its caller variables and those of
  % GLOBALS as the only globals, passing on any arguments; as many results
  % are asked for as this function is asked for.
  set_globals (globals);
  if (nargout == 0)
    call_plugin ("regforces", caller, varargin{:});
  else
    [varargout{1:nargout}] = call_plugin ("regforces", caller, varargin{:});
  end
end

function expect_forces_stop (caller, globals, text)
  % A call asking for the three results stops with TEXT (UTF-8 here, code
  % page 1250 in the plug-in).
  expect_stop (@() call_forces (caller, globals), cp1250 (text), 3);
end

function four_results (caller, globals)
  [fx, fy, fz, extra] = call_forces (caller, globals);
end

function d = dims (volume)
  d = [size(volume, 1) size(volume, 2) size(volume, 3)];
end

function s = scene (d, referenceLevels, floatingLevels, seed)
  % Random images with background, a displacement of up to 2.5 voxels, a
  % kernel table whose every entry differs, and cost tables of different
  % shapes (rows: level at the taps, columns: level at the probe voxel).
  rand ("seed", seed);
  randn ("seed", seed);
  s.reference = uint8 (floor (rand (d) * referenceLevels));
  s.floating = uint8 (floor (rand (d) * floatingLevels));
  s.displacement = {single((rand (d) - 0.5) * 5), single((rand (d) - 0.5) * 5), ...
                    single((rand (d) - 0.5) * 5)};
  s.kernel = single (rand (1, 4001));
  s.forward = single (randn (referenceLevels, floatingLevels));
  s.reverse = single (randn (floatingLevels, referenceLevels));
end

function [caller, globals] = host_vars (s, settings)
  % The host variables of scene S; SETTINGS holds ImageToModel, xstep,
  % interp_get and g.
  caller = settings;
  reference = struct ("data", s.reference, "dim", dims (s.reference), ...
                      "calib", uint8 ([0 rows(s.forward) - 1]));
  floating = struct ("data", s.floating, "dim", [1 1 1], ...
                     "calib", uint8 ([0 columns(s.forward) - 1]));
  globals = struct ("METRICSPACE", s.forward, "METRICSPACE_REV", s.reverse, ...
                    "SPLY_GET", s.kernel, "XD", s.displacement{1}, ...
                    "YD", s.displacement{2}, "ZD", s.displacement{3});
  if (fix (settings.ImageToModel) == 0)
    globals.IMAGE = reference;
    globals.MODEL = floating;
  else
    globals.MODEL = reference;
    globals.IMAGE = floating;
  end
end

function settings = defaults (varargin)
  settings = struct ("ImageToModel", 0, "xstep", [1 1 1], "interp_get", 1, "g", 1.5, varargin{:});
end

function [fx, fy, fz] = forces (s, settings)
  [caller, globals] = host_vars (s, settings);
  [fx, fy, fz] = call_forces (caller, globals);
end

% ------------------------------------------------ the algorithm, written out

function sum = ref_term (s, forward, p, o, order)
  % forwardMetricTerm / reverseMetricTerm at probe voxel P with offset O.
  d = dims (s.reference);
  j = 1 + p(1) + d(1) * p(2) + d(1) * d(2) * p(3);
  if (forward)
    level = s.floating(j);
    sampled = s.reference;
    table = s.forward;
  else
    level = s.reference(j);
    sampled = s.floating;
    table = s.reverse;
  end
  sum = single (0);
  if (level == 0)
    return;
  end
  q = single ([0 0 0]);
  for k = 1:3
    if (forward)
      q(k) = single (p(k) + o(k)) + s.displacement{k}(j);
    else
      q(k) = single (p(k) + o(k)) - s.displacement{k}(j);
    end
  end
  [voxels, weights] = model_taps (s.kernel, q, d, order);
  for t = 1:numel (voxels)
    r = sampled(voxels(t));
    if (r != 0)
      C = table(1 + double (r) + rows (table) * double (level));
      sum = sum - weights(t) * C;
    end
  end
end

function [fx, fy, fz] = ref_forces (s, settings)
  d = dims (s.reference);
  order = fix (settings.interp_get);
  step = fix (settings.xstep);
  g = single (settings.g);
  fx = zeros (d(1), d(2) * d(3), "single");
  fy = fx;
  fz = fx;
  for x = 0:d(1) - 1
    for y = 0:d(2) - 1
      for z = 0:d(3) - 1
        v = [x y z];
        i = 1 + x + d(1) * y + d(1) * d(2) * z;
        if (s.reference(i) == 0 && s.floating(i) == 0)
          continue;  % stays +0
        end
        D1 = single ([0 0 0]);
        D2 = single ([0 0 0]);
        for k = 1:3
          if (step(k) == 0)
            continue;
          end
          p = v;
          p(k) = v(k) + step(k);
          o = [0 0 0];
          o(k) = -2 * step(k);
          if (any (p < 0 | p >= d))
            break;
          end
          A1 = ref_term (s, true, p, o, order);
          B1 = ref_term (s, false, p, o, order);
          p(k) = v(k) - step(k);
          o(k) = 2 * step(k);
          if (any (p < 0 | p >= d))
            break;
          end
          D1(k) = A1 - ref_term (s, true, p, o, order);
          D2(k) = B1 - ref_term (s, false, p, o, order);
        end
        G = D1 - D2;
        if (all (G == 0))
          U = single ([0 0 0]);
        else
          S = (G(2) * G(2) + G(1) * G(1)) + G(3) * G(3);
          n = single (sqrt (double (S)));
          U = G / n;
        end
        fx(i) = U(1) * g;
        fy(i) = U(2) * g;
        fz(i) = U(3) * g;
      end
    end
  end
end

function expect_reference (s, settings, what)
  [fx, fy, fz] = forces (s, settings);
  [rx, ry, rz] = ref_forces (s, settings);
  expect_bits (fx, rx, [what " fx"]);
  expect_bits (fy, ry, [what " fy"]);
  expect_bits (fz, rz, [what " fz"]);
end

function s = line_scene (n)
  % N voxels along the first axis, linear kernel, no displacement: a term
  % at probe p samples voxel p + o alone with weight 1.
  s.reference = uint8 (ones (n, 1));
  s.floating = uint8 (ones (n, 1));
  s.displacement = {zeros(n, 1, "single"), zeros(n, 1, "single"), zeros(n, 1, "single")};
  t = ((0:4000) - 2000) / 1000;
  s.kernel = single (max (0, 1 - abs (t)));
  s.forward = zeros (2, 2, "single");
  s.reverse = zeros (2, 2, "single");
end

% ---------------------------------------------------------------- cases

function matches_reference_orders ()
  s = scene ([6 5 4], 6, 5, 1);
  for order = [1 2 3]
    expect_reference (s, defaults ("interp_get", order), sprintf ("order %d", order));
  end
end

function matches_reference_steps_and_roles ()
  s = scene ([6 5 3], 5, 7, 2);
  expect_reference (s, defaults ("xstep", [2 -1 1], "interp_get", 3), "xstep [2 -1 1]");
  expect_reference (s, defaults ("xstep", [1 2 0], "ImageToModel", 1), "ImageToModel 1");
  expect_reference (s, defaults ("xstep", [-2 1 1], "ImageToModel", -2, "g", -0.75), "g < 0");
end

function matches_reference_far_displacement ()
  % Displacements up to 12 voxels: many sample points partly or wholly
  % outside the volume.
  s = scene ([5 5 4], 4, 4, 3);
  for k = 1:3
    s.displacement{k} = s.displacement{k} * 5;
  end
  s.displacement{2}(2, 3, 2) = -0.0000001;  % floor just below an integer
  expect_reference (s, defaults ("interp_get", 3), "far");
  expect_reference (s, defaults ("interp_get", 2), "far, order 2");
end

function both_levels_zero_give_plus_zero ()
  s = scene ([5 4 4], 4, 4, 4);
  background = s.reference == 0 & s.floating == 0;
  expect_true (any (background(:)), "no background voxel");
  for g = [1.5 -2 Inf NaN]
    [fx, fy, fz] = forces (s, defaults ("g", g));
    for f = {fx, fy, fz}
      expect_bits (f{1}(background(:)), zeros (nnz (background), 1), sprintf ("g %g", g));
    end
  end
end

function zero_steps_give_zero_vector_times_g ()
  s = scene ([4 4 3], 4, 4, 5);
  active = s.reference != 0 | s.floating != 0;
  for g = [2 -2 Inf NaN]
    [fx, fy, fz] = forces (s, defaults ("xstep", [0 0 0], "g", g));
    want = single (0) * single (g);
    for f = {fx, fy, fz}
      expect_bits (f{1}(active(:)), repmat (want, nnz (active), 1), sprintf ("g %g", g));
      expect_bits (f{1}(! active(:)), zeros (nnz (! active), 1), sprintf ("g %g", g));
    end
  end
end

function zero_step_skips_one_axis ()
  % xstep (0, 2, 2): the first axis never ends the loop and G_0 is 0.
  s = scene ([3 6 6], 5, 5, 6);
  settings = defaults ("xstep", [0 2 2], "interp_get", 2);
  [fx, fy, fz] = forces (s, settings);
  active = s.reference != 0 | s.floating != 0;
  expect_bits (fx(active(:)), zeros (nnz (active), 1), "fx");
  % Voxels at least 2 from the ends of the second and third axes get forces.
  inner = false (size (active));
  inner(:, 3:4, 3:4) = true;
  expect_true (any (fy(inner(:) & active(:)) != 0), "no force along the second axis");
  expect_reference (s, settings, "xstep [0 2 2]");
end

function early_end_at_borders ()
  s = scene ([7 7 7], 5, 5, 7);
  g = 1.5;
  [fx, fy, fz] = forces (s, defaults ("xstep", [2 3 1], "g", g));
  active = reshape (s.reference != 0 | s.floating != 0, [], 1);
  [X, Y, Z] = ndgrid (0:6, 0:6, 0:6);
  X = X(:); Y = Y(:); Z = Z(:);
  % Closer than 2 to an end of the first axis: the zero vector times g.
  near = active & (X < 2 | X > 4);
  for f = {fx, fy, fz}
    expect_bits (f{1}(near), zeros (nnz (near), 1), "first axis");
  end
  % Inside on the first axis, closer than 3 to an end of the second: G =
  % (G_0, 0, 0), so fx carries the whole length and fy, fz are zero.
  alongFirst = active & X >= 2 & X <= 4 & (Y < 3 | Y > 3) & fx(:) != 0;
  expect_true (nnz (alongFirst) > 10, "too few voxels along the first axis");
  expect_true (all (abs (fx(alongFirst)) == single (g)), "fx is not +-g");
  expect_true (all (fy(alongFirst) == 0 & fz(alongFirst) == 0), "fy, fz not 0");
  % Inside on the first two axes, at an end of the third (step 1): fz = 0.
  third = active & X >= 2 & X <= 4 & Y == 3 & (Z == 0 | Z == 6);
  expect_true (all (fz(third) == 0), "fz not 0 at the third axis' ends");
  expect_true (any (fy(third) != 0), "no force along the second axis");
end

function negated_step_negates_component ()
  s = scene ([6 6 5], 5, 4, 8);
  for k = 1:3
    step = [1 2 1];
    [f{1:3}] = forces (s, defaults ("xstep", step, "interp_get", 3));
    step(k) = -step(k);
    [h{1:3}] = forces (s, defaults ("xstep", step, "interp_get", 3));
    for m = 1:3
      if (m == k)
        % A zero component stays +0: G_k = x - x is +0 whatever the sign of x.
        nonzero = f{m} != 0;
        expect_bits (h{m}(nonzero), -f{m}(nonzero), sprintf ("axis %d negated", k));
        expect_bits (h{m}(! nonzero), f{m}(! nonzero), sprintf ("axis %d zeros", k));
      else
        expect_bits (h{m}, f{m}, sprintf ("axis %d, component %d", k, m));
      end
    end
  end
end

function level_zero_at_probe_and_taps ()
  % Floating level 0 at the probe voxel: forward term 0; reference level 0
  % there: reverse term 0. Voxel 2 of a line; its probes are voxels 3 and 1
  % and their terms sample voxels 1 and 3.
  s = line_scene (5);
  s.forward = single ([0 0; 0 3]);   % METRICSPACE(1, 1) = 3
  s.reverse = single ([0 0; 0 5]);   % METRICSPACE_REV(1, 1) = 5
  settings = defaults ("xstep", [1 0 0], "g", 1);
  % A1 = -3, A2 = -3, B1 = -5, B2 = -5: G = 0 at voxel 2.
  fx = forces (s, settings);
  expect_bits (fx(3), 0, "balanced");
  % Floating 0 at voxel 3: A1 = 0 and A2 = -3, so D1 = 3; B2 loses its tap
  % at voxel 3 and B1 = -5, so D2 = -5: G = (8, 0, 0).
  t = s;
  t.floating(4) = 0;
  [fx, fy, fz] = forces (t, settings);
  expect_bits ([fx(3) fy(3) fz(3)], [1 0 0], "forward term 0");
  % Reference 0 at voxel 3: B1 = 0 and B2 = -5, so D2 = 5; A2 loses its tap
  % at voxel 3 and A1 = -3, so D1 = -3: G = (-8, 0, 0).
  t = s;
  t.reference(4) = 0;
  [fx, fy, fz] = forces (t, settings);
  expect_bits ([fx(3) fy(3) fz(3)], [-1 0 0], "reverse term 0");
  expect_reference (t, settings, "line");
end

function skipped_taps_ignore_row_zero ()
  % Row 0 of a cost table belongs to taps of level 0, which are skipped: a
  % NaN or an infinity there never reaches a force.
  s = scene ([5 4 3], 5, 4, 20);
  s.forward(1, :) = NaN;
  s.reverse(1, :) = -Inf;
  settings = defaults ("interp_get", 3);
  [fx, fy, fz] = forces (s, settings);
  expect_true (all (isfinite ([fx(:); fy(:); fz(:)])), "row 0 was used");
  expect_reference (s, settings, "row 0 not finite");
end

function nan_in_G_makes_all_NaN ()
  s = line_scene (5);
  s.forward = single ([0 0; 0 NaN]);
  [fx, fy, fz] = forces (s, defaults ("xstep", [1 0 0], "g", 1));
  expect_true (isnan (fx(3)) && isnan (fy(3)) && isnan (fz(3)), "not NaN: %g %g %g", ...
               fx(3), fy(3), fz(3));
  % NaN in one component with the others finite: still all NaN.
  s = scene ([4 4 4], 4, 4, 9);
  s.forward(2, :) = NaN;
  settings = defaults ("interp_get", 2);
  [fx, fy, fz] = forces (s, settings);
  expect_true (any (isnan (fx(:))), "no NaN");
  expect_true (isequal (isnan (fx), isnan (fy), isnan (fz)), "NaN in some components only");
  expect_reference (s, settings, "NaN table row");
end

function underflowing_squares ()
  % G = (1e-30, 0, 0): G_0·G_0 underflows, n = 0, fx = +Inf·g and the zero
  % components 0/0 = NaN.
  s = line_scene (5);
  s.forward = single ([0 0; 0 1e-30]);
  s.reference(4) = 0;   % A2 samples voxel 3: 0, so D1 = A1 - 0 = -1e-30
  [fx, fy, fz] = forces (s, defaults ("xstep", [1 0 0], "g", 2));
  expect_bits (fx(3), -Inf, "fx");
  expect_true (isnan (fy(3)) && isnan (fz(3)), "fy, fz not NaN");
end

function negative_and_zero_g ()
  s = scene ([5 5 4], 5, 5, 10);
  [f{1:3}] = forces (s, defaults ("g", 1.25));
  [h{1:3}] = forces (s, defaults ("g", -1.25));
  [z{1:3}] = forces (s, defaults ("g", 0));
  active = reshape (s.reference != 0 | s.floating != 0, [], 1);
  for m = 1:3
    expect_bits (h{m}(active), -f{m}(active), "g negated");
    expect_bits (h{m}(! active), f{m}(! active), "background");
    expect_true (any (f{m}(active) != 0), "no force");
    expect_bits (z{m}, f{m} * single (0), "g = 0");
  end
end

function interp_get_truncated ()
  s = scene ([5 5 4], 4, 5, 11);
  [a{1:3}] = forces (s, defaults ("interp_get", 2.9));
  [b{1:3}] = forces (s, defaults ("interp_get", 2));
  [c{1:3}] = forces (s, defaults ("interp_get", 3.5));
  [d{1:3}] = forces (s, defaults ("interp_get", 3));
  for m = 1:3
    expect_bits (a{m}, b{m}, "2.9");
    expect_bits (c{m}, d{m}, "3.5");
  end
  [one{1:3}] = forces (s, defaults ("interp_get", 1));
  for order = [0 4 -1 1.9 -2.5]
    [e{1:3}] = forces (s, defaults ("interp_get", order));
    for m = 1:3
      expect_bits (e{m}, one{m}, sprintf ("order %g", order));
    end
  end
  expect_true (! isequal (a{1}, d{1}) && ! isequal (a{1}, one{1}), "orders agree");
end

function image_to_model_truncated ()
  s = scene ([4 4 4], 4, 4, 12);
  [caller, globals] = host_vars (s, defaults ("ImageToModel", 0));
  caller.ImageToModel = 0.7;
  [fx, fy, fz] = call_forces (caller, globals);
  [rx, ry, rz] = ref_forces (s, defaults ());
  expect_bits (fx, rx, "fx");
  expect_bits (fz, rz, "fz");
end

function empty_grid ()
  s = scene ([3 4 5], 3, 3, 13);
  [caller, globals] = host_vars (s, defaults ());
  globals.IMAGE.dim = [0.9 4 5];
  [fx, fy, fz] = call_forces (caller, globals);
  expect_true (isequal (size (fx), [0 20]) && isa (fx, "single"), "size %s", mat2str (size (fx)));
  expect_true (isequal (size (fy), [0 20]) && isequal (size (fz), [0 20]), "fy, fz");
  globals.IMAGE.dim = [3 0 5];
  [fx, fy, fz] = call_forces (caller, globals);
  expect_true (isequal (size (fx), [3 0]), "size %s", mat2str (size (fx)));
  % A negative extent visits no voxel, so no data is read; the columns are
  % d1·d2 as an int product and a negative size is empty.
  for name = {"XD", "YD", "ZD"}
    globals.(name{1}) = single ([]);
  end
  globals.IMAGE.data = uint8 ([]);
  globals.MODEL.data = uint8 ([]);
  for shape = {[4 -3 -2], [4 6]; [-4 3 2], [0 6]; [4 -3 2], [4 0]; [4 3 -2.5], [4 0]}'
    globals.IMAGE.dim = shape{1};
    [fx, fy, fz] = call_forces (caller, globals);
    for f = {fx, fy, fz}
      expect_bits (f{1}, zeros (shape{2}), sprintf ("dim %s", mat2str (shape{1})));
    end
  end
end

function complex_inputs_read_as_real_part ()
  % A complex setting or array is read as its real part: the same forces as
  % the real input, whatever the imaginary part holds.
  s = scene ([4 3 3], 4, 4, 21);
  [caller, globals] = host_vars (s, defaults ("g", 0.5, "interp_get", 3));
  [rx, ry, rz] = call_forces (caller, globals);
  cases = {
    "caller", "g",               complex(0.5, 0)
    "caller", "xstep",           complex([1 1 1], [2 -7 0])
    "global", "METRICSPACE_REV", complex(globals.METRICSPACE_REV, single(3))
    "global", "XD",              complex(globals.XD, -globals.YD)
    "IMAGE",  "dim",             complex([4 3 3], 1)
  };
  for k = 1:rows (cases)
    c = caller;
    h = globals;
    switch (cases{k, 1})
      case "caller"
        c.(cases{k, 2}) = cases{k, 3};
      case "global"
        h.(cases{k, 2}) = cases{k, 3};
      otherwise
        h.(cases{k, 1}).(cases{k, 2}) = cases{k, 3};
    end
    expect_true (iscomplex (cases{k, 3}), "%s is not complex", cases{k, 2});
    [fx, fy, fz] = call_forces (c, h);
    expect_bits (fx, rx, [cases{k, 2} " fx"]);
    expect_bits (fy, ry, [cases{k, 2} " fy"]);
    expect_bits (fz, rz, [cases{k, 2} " fz"]);
  end
  expect_true (any (rx(:) != 0), "no force");
end

function results_shape ()
  s = scene ([4 3 2], 3, 3, 14);
  [fx, fy, fz] = forces (s, defaults ());
  for f = {fx, fy, fz}
    expect_true (isequal (size (f{1}), [4 6]) && isa (f{1}, "single") && isreal (f{1}), ...
                 "result %s", mat2str (size (f{1})));
  end
end

function call_form ()
  s = scene ([3 3 3], 3, 3, 15);
  [caller, globals] = host_vars (s, defaults ());
  args = "Chyba ve vstupnich parametrech\n[fx,fy,fz]=regforces.\n";
  outs = "Chyba ve vystupnich parametrech\n[fx,fy,fz]=regforces.\n";
  for results = [0 1 2]
    expect_stop (@() call_forces (caller, globals), outs, results);
  end
  expect_stop (@() four_results (caller, globals), outs, 0);
  expect_stop (@() call_forces (caller, globals, 1), args, 3);
  expect_stop (@() call_forces (caller, globals, 1), args, 1);
end

function missing_inputs_in_order ()
  s = scene ([3 3 3], 3, 3, 16);
  for imageToModel = [0 1]
    [caller, globals] = host_vars (s, defaults ("ImageToModel", imageToModel));
    if (imageToModel == 0)
      referenceName = "IMAGE"; floatingName = "MODEL";
    else
      referenceName = "MODEL"; floatingName = "IMAGE";
    end
    % Each row: what to remove (every later input is removed as well) and
    % the message.
    order = {"caller", "ImageToModel", "Nemám proměnnou ImageToModel.\n";
             "caller", "xstep", "Nemám proměnnou xstep.\n";
             "caller", "interp_get", "Nemám proměnnou interp_get.\n";
             "caller", "g", "Nemám proměnnou g.\n";
             "global", "METRICSPACE", "Nemám globální proměnnou METRICSPACE.\n";
             "global", "METRICSPACE_REV", "Nemám globální proměnnou METRICSPACE_REV.\n";
             "global", "SPLY_GET", "Nemám globální proměnnou SPLY_GET.\n";
             "global", "XD", "Nemám globální proměnnou XD.\n";
             "global", "YD", "Nemám globální proměnnou YD.\n";
             "global", "ZD", "Nemám globální proměnnou ZD.\n";
             "global", referenceName, "Nemám globální proměnnou _REFERENCE_IMAGE_.\n";
             referenceName, "data", "Nemám globální proměnnou _REFERENCE_IMAGE_.data\n";
             referenceName, "dim", "Nemám globální proměnnou _REFERENCE_IMAGE_.dim\n";
             "global", floatingName, "Nemám globální proměnnou _FLOATING_IMAGE_.\n";
             floatingName, "data", "Nemám globální proměnnou _FLOATING_IMAGE_.data\n"};
    for k = 1:rows (order)
      [c, h] = without_inputs (caller, globals, order(k:end, :));
      expect_forces_stop (c, h, order{k, 3});
    end
  end
end

function field_lookup_cases ()
  s = scene ([3 3 3], 3, 3, 17);
  [caller, globals] = host_vars (s, defaults ());
  % A reference without calib is fine: regforces reads no calib.
  h = globals;
  h.IMAGE = rmfield (h.IMAGE, "calib");
  h.MODEL = rmfield (h.MODEL, "calib");
  h.MODEL = rmfield (h.MODEL, "dim");
  [fx, fy, fz] = call_forces (caller, h);
  expect_true (isequal (size (fx), [3 9]), "no calib");
  % A variable that is no struct, or a struct without elements.
  h = globals;
  h.MODEL = 7;
  expect_forces_stop (caller, h, "Nemám globální proměnnou _FLOATING_IMAGE_.data\n");
  h = globals;
  h.IMAGE = struct ("data", {}, "dim", {});
  expect_forces_stop (caller, h, "Nemám globální proměnnou _REFERENCE_IMAGE_.data\n");
end

function input_checks ()
  % Class and size checks after the lookups, each naming its variable.
  s = scene ([4 3 2], 3, 3, 18);
  [caller, globals] = host_vars (s, defaults ("interp_get", 3));
  c = caller; c.xstep = [1 1];
  expect_forces_stop (c, globals, "Proměnná xstep má málo prvků: 2 místo 3.\n");
  c = caller; c.g = single (1);
  expect_forces_stop (c, globals, "Proměnná g není typu double.\n");
  c = caller; c.ImageToModel = int32 (0);
  expect_forces_stop (c, globals, "Proměnná ImageToModel není typu double.\n");
  c = caller; c.interp_get = [];
  expect_forces_stop (c, globals, "Proměnná interp_get má málo prvků: 0 místo 1.\n");
  h = globals; h.METRICSPACE = double (h.METRICSPACE);
  expect_forces_stop (caller, h, "Proměnná METRICSPACE není typu single.\n");
  % A sparse array holds only its non-zero elements; the class message is
  % kept for a wrong class, a sparse logical included.
  c = caller; c.xstep = sparse ([1 0 0]);
  expect_forces_stop (c, globals, "Proměnná xstep je řídká matice.\n");
  h = globals; h.IMAGE.dim = sparse ([4 3 0]);
  expect_forces_stop (caller, h, "Proměnná _REFERENCE_IMAGE_.dim je řídká matice.\n");
  c = caller; c.g = sparse (true);
  expect_forces_stop (c, globals, "Proměnná g není typu double.\n");
  h = globals; h.SPLY_GET = h.SPLY_GET(1:4000);
  expect_forces_stop (caller, h, "Proměnná SPLY_GET má málo prvků: 4000 místo 4001.\n");
  c = caller; c.interp_get = 2;
  h = globals; h.SPLY_GET = h.SPLY_GET(1:3001);
  [fx, fy, fz] = call_forces (c, h);  % order 2 reads up to entry 3000
  h = globals; h.IMAGE.dim = [4 3];
  expect_forces_stop (caller, h, "Proměnná _REFERENCE_IMAGE_.dim má málo prvků: 2 místo 3.\n");
  h = globals; h.IMAGE.dim = [4 3 3];
  expect_forces_stop (caller, h, "Proměnná XD má málo prvků: 24 místo 36.\n");
  h = globals; h.ZD = h.ZD(1:23);
  expect_forces_stop (caller, h, "Proměnná ZD má málo prvků: 23 místo 24.\n");
  h = globals; h.IMAGE.data = h.IMAGE.data(1:end - 1);
  expect_forces_stop (caller, h, "Proměnná _REFERENCE_IMAGE_.data má málo prvků: 23 místo 24.\n");
  h = globals; h.MODEL.data = double (h.MODEL.data);
  expect_forces_stop (caller, h, "Proměnná _FLOATING_IMAGE_.data není typu uint8.\n");
  h = globals; h.YD = double (h.YD);
  expect_forces_stop (caller, h, "Proměnná YD není typu single.\n");
end

function level_limits ()
  % Reference levels index METRICSPACE's rows and METRICSPACE_REV's
  % columns; floating levels the other two.
  s = scene ([4 3 2], 3, 4, 19);
  s.reference(5) = 2;
  s.floating(6) = 3;
  [caller, globals] = host_vars (s, defaults ());
  h = globals; h.METRICSPACE = h.METRICSPACE(1:2, :);
  expect_forces_stop (caller, h, "Proměnná _REFERENCE_IMAGE_.data má úroveň 2 mimo řádky METRICSPACE (2).\n");
  h = globals; h.METRICSPACE_REV = h.METRICSPACE_REV(:, 1:2);
  expect_forces_stop (caller, h, "Proměnná _REFERENCE_IMAGE_.data má úroveň 2 mimo sloupce METRICSPACE_REV (2).\n");
  h = globals; h.METRICSPACE = h.METRICSPACE(:, 1:3);
  expect_forces_stop (caller, h, "Proměnná _FLOATING_IMAGE_.data má úroveň 3 mimo sloupce METRICSPACE (3).\n");
  h = globals; h.METRICSPACE_REV = h.METRICSPACE_REV(1:3, :);
  expect_forces_stop (caller, h, "Proměnná _FLOATING_IMAGE_.data má úroveň 3 mimo řádky METRICSPACE_REV (3).\n");
  % Larger tables are fine, and level 0 needs no row or column at all.
  h = globals; h.METRICSPACE(:, end + 1) = 1; h.METRICSPACE_REV(end + 2, :) = 1;
  s2 = s; s2.forward = h.METRICSPACE; s2.reverse = h.METRICSPACE_REV;
  expect_reference (s2, defaults (), "larger tables");
  t = s; t.reference(:) = 0; t.forward = zeros (0, 4, "single"); t.reverse = zeros (4, 0, "single");
  [fx, fy, fz] = forces (t, defaults ());
  [rx, ry, rz] = ref_forces (t, defaults ());
  expect_bits (fx, rx, "reference all 0, empty tables");
  expect_bits (fy, ry, "reference all 0, empty tables");
end

runcases ({@matches_reference_orders, @matches_reference_steps_and_roles, ...
           @matches_reference_far_displacement, @both_levels_zero_give_plus_zero, ...
           @zero_steps_give_zero_vector_times_g, @zero_step_skips_one_axis, ...
           @early_end_at_borders, @negated_step_negates_component, ...
           @level_zero_at_probe_and_taps, @skipped_taps_ignore_row_zero, ...
           @nan_in_G_makes_all_NaN, @underflowing_squares, @negative_and_zero_g, ...
           @interp_get_truncated, @image_to_model_truncated, @empty_grid, ...
           @complex_inputs_read_as_real_part, @results_shape, ...
           @call_form, @missing_inputs_in_order, @field_lookup_cases, @input_checks, ...
           @level_limits});
