1;
% blurtobytes on real files: usage, the smoothing width and its units, the
% stretch onto 0..255, the output geometry, and its failures.
addpath (fileparts (mfilename ("fullpath")));

% Runs blurtobytes on VOLUME (written with SPACING) and returns the output
% voxels and header; the run must succeed silently.
function [y, info] = blur (folder, volume, spacing, sigma_word)
  in = fullfile (folder, "in.mha");
  out = fullfile (folder, "out.mha");
  mhawrite (in, volume, spacing, [1 -2 3.25]);
  [status, err, stdout] = tool_run ("blurtobytes", in, out, sigma_word);
  expect_true (status == 0 && isempty (err) && isempty (stdout), ...
               "sigma %s: status %d, stderr [%s], stdout [%s]", sigma_word, status, err, stdout);
  [y, info] = mharead (out);
end

function usage_texts ()
  for args = {{}, {"in.mha", "out.mha"}}
    expect_usage ("blurtobytes", "  inputImageFile  outputImageFile  sigma ", args{1});
  end
end

% What the smoothing alone makes of VOLUME: fieldregularizer with zero
% forces smooths the displacement with sigma_e through the same filter and
% adds nothing (the smoothed zeros are zeros).
function s = smoothed (folder, volume, spacing, sigma_word)
  files = fullfile (folder, {"zero.mha", "volume.mha", "smoothed.mha"});
  mhawrite (files{1}, zeros (size (volume), "single"), spacing);
  mhawrite (files{2}, volume, spacing);
  [status, err] = tool_run ("fieldregularizer", files{:}, "1", sigma_word);
  expect_true (status == 0, "smoothing for the model: status %d, [%s]", status, err);
  s = mharead (files{3});
end

% Whatever the input's range, even one already within 0..255, the smoothed
% volume is stretched by the rescaling's formula: its minimum becomes 0 and
% its maximum 255 (254 only where the double arithmetic lands below 255).
function stretched_volume_keeps_geometry ()
  rand ("seed", 11);
  for scale = [0.001, 200, 1e6]
    [folder, cleanup] = fixture_dir ();
    x = single (scale * rand (12, 10, 8));
    [y, info] = blur (folder, x, [0.5 2 3], "1.5");
    expect_true (isa (y, "uint8") && strcmp (info.element_type, "MET_UCHAR"), "voxel type %s", info.element_type);
    expect_true (isequal (info.dims, [12 10 8]), "size %s", mat2str (info.dims));
    expect_true (isequal (info.spacing, [0.5 2 3]), "spacing %s", mat2str (info.spacing));
    expect_true (isequal (info.offset, [1 -2 3.25]), "origin %s", mat2str (info.offset));
    want = rescaled_bytes (smoothed (folder, x, [0.5 2 3], "1.5"));
    bad = find (y != want, 1);
    expect_true (isempty (bad), "input scale %g: voxel %d is %d, the formula gives %d", scale, bad, y(bad), want(bad));
    expect_true (min (y(:)) == 0 && max (y(:)) == max (want(:)), "input scale %g: range %d..%d", ...
                 scale, min (y(:)), max (y(:)));
  end
end

% An impulse comes out as the Gaussian of the given width, stretched: the
% recursive filter approximates it to within a few grey levels, and the
% kernel has unit area (the NormalizeAcrossScale setting does not touch a
% zero-order smoothing in ITK 5.2).
function impulse_gives_gaussian ()
  for sigma = [1.5, 3]
    [folder, cleanup] = fixture_dir ();
    x = zeros (25, 25, 25, "single");
    x(13, 13, 13) = 1;
    y = blur (folder, x, [1 1 1], sprintf ("%g", sigma));
    g = gaussian_impulse (size (x), [13 13 13], sigma);
    want = 255 * (g - min (g(:))) / (max (g(:)) - min (g(:)));
    worst = max (abs (double (y(:)) - want(:)));
    expect_true (worst <= 2, "sigma %g: output differs from the Gaussian by %g grey levels", sigma, worst);
  end
end

% The width is in the image's physical units: along each axis it is divided
% by the voxel spacing.
function width_is_in_spacing_units ()
  rand ("seed", 13);
  x = single (rand (16, 14, 12));
  [folder, cleanup] = fixture_dir ();
  coarse = blur (folder, x, [2 2 2], "4");
  fine = blur (folder, x, [1 1 1], "2");
  wide = blur (folder, x, [1 1 1], "4");
  expect_true (isequal (coarse, fine), "spacing 2 with sigma 4 differs from spacing 1 with sigma 2");
  expect_true (! isequal (coarse, wide), "spacing 2 with sigma 4 smoothed like spacing 1 with sigma 4");
  anisotropic = blur (folder, x, [1 2 1], "2");
  expect_true (! isequal (anisotropic, fine), "spacing along the second axis ignored");
end

% The width word is read as atof reads it; words in a group give one output.
function width_words_read_by_atof ()
  rand ("seed", 17);
  x = single (rand (10, 9, 8));
  groups = {{"2.5", "2.5mm", " 2.5", "25e-1"}, {"1", "1e0", "1.0 voxel"}};
  outputs = {};
  for g = 1:numel (groups)
    words = groups{g};
    [folder, cleanup] = fixture_dir ();
    first = blur (folder, x, [1 1 1], words{1});
    for k = 2:numel (words)
      expect_true (isequal (blur (folder, x, [1 1 1], words{k}), first), "width [%s] differs from [%s]", words{k}, words{1});
    end
    outputs{g} = first;
  end
  expect_true (! isequal (outputs{1}, outputs{2}), "widths 2.5 and 1 give one output");
end

function extra_arguments_ignored ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, single (rand (8, 7, 6)));
  tool_run ("blurtobytes", in, fullfile (folder, "plain.mha"), "2");
  [status, err] = tool_run ("blurtobytes", in, fullfile (folder, "extra.mha"), "2", "5", "more words");
  expect_true (status == 0 && isempty (err), "extra arguments: status %d, stderr [%s]", status, err);
  expect_true (isequal (file_bytes (fullfile (folder, "plain.mha")), file_bytes (fullfile (folder, "extra.mha"))), ...
               "extra arguments changed the output file");
end

% A smoothing width must be a finite positive number; ITK would refuse only
% zero and negative ones, once running, and would turn NaN into NaN voxels.
function bad_widths_refused ()
  for word = {"0", "-1", "abc", "", "nan", "inf", "-0.0mm"}
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    out = fullfile (folder, "out.mha");
    mhawrite (in, single (rand (6, 5, 4)));
    [status, err] = tool_run ("blurtobytes", in, out, word{1});
    expect_true (status != 0, "width [%s] accepted", word{1});
    expect_true (! isempty (strfind (err, sprintf ("Invalid sigma \"%s\"", word{1}))), "width [%s]: message [%s]", word{1}, err);
    expect_true (! exist (out, "file"), "width [%s] left an output file", word{1});
  end
end

% ITK 5.2 guards the division of the constant image: every voxel becomes 0.
function constant_image_maps_to_zero ()
  [folder, cleanup] = fixture_dir ();
  y = blur (folder, single (7 * ones (6, 5, 4)), [1 1 1], "2");
  expect_true (all (y(:) == 0), "constant input did not give all 0");
end

function failures_are_reported ()
  rand ("seed", 19);
  cases = {
    % input size (empty: no input file), output name, sigma, text the report must hold
    [],         "out.mha",  "1", "Could not create IO object for reading file";
    [6 5 4],    "out",      "1", "Could not create IO object for writing file";
    [6 5 4],    "no/such/out.mha", "1", "no/such/out.mha";
    % The recursive Gaussian needs lines of at least 4 voxels, 2-D inputs
    % included; the report names the input.
    [8 3 8],    "out.mha",  "1", "in.mha: it is 8 x 3 x 8 voxels, and the smoothing needs at least 4 along every axis (axis 1 has 3)";
    [12 10],    "out.mha",  "1", "in.mha: it is 12 x 10 x 1 voxels";
    % A 2-D format would keep the first slice only.
    [12 10 8],  "out.png",  "1", "Refusing to write";
    [12 10 8],  "out.JPG",  "1", "Refusing to write";
    [6 5 2],    "out.tif",  "1", "Refusing to write";
    % Beyond 1000 voxels the recursive Gaussian loses its precision.
    [6 5 4],    "out.mha",  "1000.5", "Refusing sigma 1000.5: it is 1000.5 voxels along axis 0";
    [6 5 4],    "out.mha",  "1e30",   "accurate only from 2.22507e-308 up to 1000 voxels";
    % Below the smallest normal double its coefficients overflow to NaN.
    [6 5 4],    "out.mha",  "4.9e-324", "Refusing sigma 4.94066e-324";
  };
  for k = 1:rows (cases)
    [dims, name, sigma, description] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    if (! isempty (dims))
      mhawrite (in, single (rand (dims)));
    end
    [status, err, out] = tool_run ("blurtobytes", in, fullfile (folder, name), sigma);
    expect_exception (status, err, fullfile (folder, name), description);
    expect_true (isempty (out), "failure wrote to standard output: [%s]", out);
  end
end

runcases ({@usage_texts, @stretched_volume_keeps_geometry, @impulse_gives_gaussian, ...
           @width_is_in_spacing_units, @width_words_read_by_atof, @extra_arguments_ignored, ...
           @bad_widths_refused, @constant_image_maps_to_zero, @failures_are_reported});
