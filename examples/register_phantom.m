function trace = register_phantom (bin_dir, iterations, picture_dir)
  % REGISTER_PHANTOM  A few iterations of a mutual-information registration
  % of a synthetic pair, built from the plug-ins and the field programs.
  %
  %   TRACE = register_phantom (BIN_DIR, ITERATIONS, PICTURE_DIR)
  %
  % BIN_DIR holds the programs fieldregularizer and bytescale; the plug-ins
  % must be on the path. Each iteration: joint histogram (regpairhist),
  % normalisation and marginals, mutual information (regentropies), cost
  % tables both ways (regcosttable), forces (regforces), regularisation of
  % each displacement component through image files (fieldregularizer),
  % and the field watched with regpeakshift, regsamplehist and regvolchange.
  % PICTURE_DIR receives the middle slice of the floating image before and
  % after as PNG pictures (bytescale). TRACE holds one row per iteration and
  % the files written.
  global IMAGE MODEL XD YD ZD SPLY_SET SPLY_GET METRICSPACE METRICSPACE_REV

  n = 64;
  [reference, floating, truth] = make_phantom_pair (n);
  d = size (reference);
  IMAGE = struct ("data", reference, "dim", d, "calib", uint8 ([0 63]));
  MODEL = struct ("data", floating, "dim", d, "calib", uint8 ([0 63]));
  XD = zeros (d, "single"); YD = XD; ZD = XD;
  SPLY_SET = cubic_bspline_table ();
  SPLY_GET = SPLY_SET;

  work = tempname ();
  mkdir (work);
  cleanup = onCleanup (@() confirm_recursive_rmdir (false) || rmdir (work, "s"));

  trace.files = {};
  trace.mutual_information = zeros (1, iterations);
  trace.peak_shift = zeros (iterations, 3);
  trace.smallest_jacobian = zeros (1, iterations);
  trace.field_error = zeros (1, iterations + 1);
  trace.field_error(1) = field_error (truth);
  trace.before = write_slice (picture_dir, "floating_before.png", floating, bin_dir, work);

  printf ("iteration  mutual information  largest shift  smallest det J  field error\n");
  for it = 1:iterations
    H = pair_histogram ();
    P = H / sum (H(:));
    m1 = sum (P, 2);  % reference levels (rows)
    m2 = sum (P, 1);  % floating levels (columns)
    mi = regentropies (single (m1), single (m2), P);
    trace.mutual_information(it) = mi(1);

    METRICSPACE = cost_table (P, m1, m2);
    METRICSPACE_REV = cost_table (P', m2', m1');
    [fx, fy, fz] = forces ();

    forces_by_axis = {fx, fy, fz};
    for k = 1:3
      forces_file = fullfile (work, sprintf ("forces%d.mha", k));
      field_file = fullfile (work, sprintf ("field%d.mha", k));
      mhawrite (forces_file, reshape (forces_by_axis{k}, d), [1 1 1]);
      mhawrite (field_file, displacement (k), [1 1 1]);
      run_program (bin_dir, "fieldregularizer", forces_file, field_file, field_file, "1.0", "1.5");
      set_displacement (k, single (mharead (field_file)));
      trace.files(end+1:end+2) = {forces_file, field_file};
    end

    trace.peak_shift(it, :) = double (peak_shift ());
    sets = sample_histograms (trace.peak_shift(it, :), d);
    expect_sample_sets (sets, P);
    J = volume_change ();
    trace.smallest_jacobian(it) = min (J(:));
    trace.field_error(it + 1) = field_error (truth);
    printf ("%9d  %18.6f  %13s  %14.4f  %11.4f\n", it, mi(1), mat2str (trace.peak_shift(it, :)), ...
            trace.smallest_jacobian(it), trace.field_error(it + 1));
  end
  trace.after = write_slice (picture_dir, "floating_after.png", warped_floating (), bin_dir, work);
end

function t = cubic_bspline_table ()
  x = abs ((0:4000) - 2000) / 1000;
  t = (x < 1) .* (2/3 - x.^2 + x.^3 / 2) + (x >= 1 & x < 2) .* (2 - x).^3 / 6;
  t = single (t);
end

function H = pair_histogram ()
  ImageToModel = 0;  % IMAGE is the reference image
  interp_set = 3;
  H = regpairhist ();
end

% Log-ratio costs: log2 (P / (m1·m2)), the pointwise mutual information.
function H = cost_table (HISTOGRAM, m1, m2)
  HISTOGRAM = single (HISTOGRAM);
  m1 = single (m1);
  m2 = single (m2);
  metric = 6;
  H = regcosttable ();
end

function [fx, fy, fz] = forces ()
  ImageToModel = 0;
  xstep = [1 1 1];
  interp_get = 3;
  g = 0.5;  % voxels per iteration before regularisation
  [fx, fy, fz] = regforces ();
end

function mt = peak_shift ()
  mt = regpeakshift ();
end

% Two sets of sample voxels inside the phantom, their histograms by
% partial-volume spreading and by Shepard sampling in a box of the largest
% displacement.
function sets = sample_histograms (peak, d)
  global IMAGE
  inside = find (IMAGE.data > 0);
  Shoots_x = int32 (reshape (inside(round (linspace (1, numel (inside), 400))), 200, 2));
  Shoots_i = ones (200, 2, "single");
  mt = max (peak, 1);
  R = 1.5;
  interp_set = 3;
  ImageIsNonuniform = 0;
  sets.partial_volume = regsamplehist ();
  ImageIsNonuniform = 1;
  sets.shepard = regsamplehist ();
end

function expect_sample_sets (sets, P)
  expected = [size(P) 2];
  if (! isequal (size (sets.partial_volume), expected) || ! isequal (size (sets.shepard), expected))
    error ("regsamplehist gave %s, expected %s", mat2str (size (sets.partial_volume)), mat2str (expected));
  end
end

% Jacobian determinant from the host's central differences of the field.
function J = volume_change ()
  global XD YD ZD
  % gradient's first result runs along the second index.
  [XDdy, XDdx, XDdz] = gradient (XD);
  [YDdy, YDdx, YDdz] = gradient (YD);
  [ZDdy, ZDdx, ZDdz] = gradient (ZD);
  J = regvolchange ();
end

function v = displacement (k)
  global XD YD ZD
  fields = {XD, YD, ZD};
  v = fields{k};
end

function set_displacement (k, v)
  global XD YD ZD
  switch (k)
    case 1
      XD = v;
    case 2
      YD = v;
    otherwise
      ZD = v;
  end
end

% Root-mean-square distance between the recovered and the known field.
function e = field_error (truth)
  global XD YD ZD
  diff = (double (XD) - double (truth{1})).^2 + (double (YD) - double (truth{2})).^2 ...
         + (double (ZD) - double (truth{3})).^2;
  e = sqrt (mean (diff(:)));
end

% The floating image resampled into the reference frame through the current
% field: what the registration has made of it.
function w = warped_floating ()
  global MODEL XD YD ZD
  d = size (MODEL.data);
  [x, y, z] = ndgrid (1:d(1), 1:d(2), 1:d(3));
  % Floating voxel v corresponds to reference position v + D(v); invert
  % approximately by sampling at v - D(v).
  w = interpn (double (MODEL.data), x - double (XD), y - double (YD), z - double (ZD), "linear", 0);
end

function file = write_slice (picture_dir, name, volume, bin_dir, work)
  slice_file = fullfile (work, [name ".mha"]);
  mhawrite (slice_file, single (volume(:, :, round (end / 2))));
  file = fullfile (picture_dir, name);
  run_program (bin_dir, "bytescale", slice_file, file);
end

function run_program (bin_dir, name, varargin)
  command = sprintf ("\"%s\"", fullfile (bin_dir, name));
  for k = 1:numel (varargin)
    command = [command sprintf(" \"%s\"", varargin{k})];
  end
  [status, output] = system ([command " 2>&1"]);
  if (status != 0 || ! isempty (output))
    error ("%s failed (status %d): %s", name, status, output);
  end
end
