1;
% fieldregularizer on real files: usage, what the two smoothings around the
% addition make of the forces and the displacement, the output grid, and
% the failures with their reports.
addpath (fileparts (mfilename ("fullpath")));

% Writes FORCES and DEFORM into FOLDER on one grid (GRID.spacing,
% GRID.offset), runs the program with the width words and returns the
% output voxels and header; the run must succeed silently.
function [y, info] = regularize (folder, forces, deform, sigma_i, sigma_e, grid)
  if (nargin < 6)
    grid = struct ("spacing", [1 1 1], "offset", [0 0 0]);
  end
  files = fullfile (folder, {"forces.mha", "deform.mha", "out.mha"});
  mhawrite (files{1}, single (forces), grid.spacing, grid.offset);
  mhawrite (files{2}, single (deform), grid.spacing, grid.offset);
  [status, err, stdout] = tool_run ("fieldregularizer", files{:}, sigma_i, sigma_e);
  expect_true (status == 0 && isempty (err) && isempty (stdout), ...
               "widths %s %s: status %d, stderr [%s], stdout [%s]", sigma_i, sigma_e, status, err, stdout);
  [y, info] = mharead (files{3});
end

% A unit impulse at voxel AT (1-based) of an N x N x N volume.
function x = impulse (n, at)
  x = zeros (n, n, n, "single");
  x(at(1), at(2), at(3)) = 1;
end

function usage_texts ()
  for args = {{}, {"forces.mha", "deform.mha", "out.mha", "1"}}
    expect_usage ("fieldregularizer", "  ForcesFile  DeformFile  OutputFile  sigma_i  sigma_e", args{1});
  end
end

% Impulses come out as Gaussians, which the recursive filter approximates
% to about 1% of their peak: one in the forces is smoothed twice (a width
% of sqrt(sigma_i^2 + sigma_e^2)), one in the displacement with sigma_e
% alone. Unequal widths in both orders show that each reaches its input;
% the kernel has unit area, so nothing is gained or lost (NormalizeAcrossScale
% has no effect on a zero-order smoothing in ITK 5.2, on or off).
function each_input_smoothed_with_its_widths ()
  n = 25;
  forces_at = [9 13 13];
  deform_at = [18 13 13];
  cases = {
    % forces impulse?, displacement impulse?, sigma_i, sigma_e
    false, true,  1,   2;
    false, true,  3,   2;
    true,  false, 1.5, 2;
    true,  true,  1,   2.5;
    true,  true,  2.5, 1;
  };
  for k = 1:rows (cases)
    [has_forces, has_deform, sigma_i, sigma_e] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    y = regularize (folder, has_forces * impulse (n, forces_at), has_deform * impulse (n, deform_at), ...
                    num2str (sigma_i), num2str (sigma_e));
    want = has_forces * gaussian_impulse ([n n n], forces_at, hypot (sigma_i, sigma_e)) ...
           + has_deform * gaussian_impulse ([n n n], deform_at, sigma_e);
    worst = max (abs (double (y(:)) - want(:))) / max (want(:));
    expect_true (worst < 0.02, "case %d (widths %g, %g): differs from the Gaussians by %.3g of the peak", ...
                 k, sigma_i, sigma_e, worst);
    total = sum (double (y(:)));
    % ITK's border treatment moves the total a little (0.14% here).
    expect_true (abs (total - has_forces - has_deform) < 1e-2, "case %d: the total became %g", k, total);
  end
end

% The result is linear in the two inputs: the sum of the parts up to
% rounding, and scaling both inputs by a power of two scales it exactly.
function linear_in_both_inputs ()
  rand ("seed", 23);
  f = single (rand (16, 14, 12) - 0.5);
  d = single (4 * rand (16, 14, 12) - 2);
  [folder, cleanup] = fixture_dir ();
  both = regularize (folder, f, d, "1.2", "2");
  parts = double (regularize (folder, f, 0 * d, "1.2", "2")) + double (regularize (folder, 0 * f, d, "1.2", "2"));
  worst = max (abs (double (both(:)) - parts(:)));
  expect_true (worst < 1e-5 * max (abs (parts(:))), "sum of the parts differs by %g", worst);
  expect_true (isequal (regularize (folder, 2 * f, 2 * d, "1.2", "2"), 2 * both), "doubling the inputs did not double the output");
  expect_true (isequal (regularize (folder, -f, -d, "1.2", "2"), -both), "negating the inputs did not negate the output");
end

% The output is a float volume on the grid of the forces.
function output_keeps_forces_grid ()
  [folder, cleanup] = fixture_dir ();
  grid = struct ("spacing", [0.5 2 3], "offset", [1 -2 3.25]);
  [y, info] = regularize (folder, rand (12, 10, 8), rand (12, 10, 8), "1", "2", grid);
  expect_true (isa (y, "single") && strcmp (info.element_type, "MET_FLOAT"), "voxel type %s", info.element_type);
  expect_true (isequal (info.dims, [12 10 8]), "size %s", mat2str (info.dims));
  expect_true (isequal (info.spacing, grid.spacing), "spacing %s", mat2str (info.spacing));
  expect_true (isequal (info.offset, grid.offset), "origin %s", mat2str (info.offset));
end

% Both inputs are read whole before the output is written, so the output may
% replace either of them.
function output_may_replace_an_input ()
  rand ("seed", 29);
  [folder, cleanup] = fixture_dir ();
  want = regularize (folder, rand (10, 9, 8), rand (10, 9, 8), "1", "1.5");
  for replaced = [1 2]
    inputs = fullfile (folder, {"f.mha", "d.mha"});
    copyfile (fullfile (folder, "forces.mha"), inputs{1});
    copyfile (fullfile (folder, "deform.mha"), inputs{2});
    [status, err] = tool_run ("fieldregularizer", inputs{:}, inputs{replaced}, "1", "1.5");
    expect_true (status == 0, "output onto %s: status %d, [%s]", inputs{replaced}, status, err);
    expect_true (isequal (mharead (inputs{replaced}), want), "output written onto %s differs", inputs{replaced});
  end
end

% FILE read by bytescale.
function y = as_bytes (file)
  converted = [tempname() ".mha"];
  [status, err] = tool_run ("bytescale", file, converted);
  expect_true (status == 0, "%s not read: [%s]", file, err);
  y = mharead (converted);
  delete (converted);
end

% The output in each further format that ITK writes holds the same run's
% result: bit for bit where the test reads the format itself (the raw
% voxels after NRRD's header and after MRC's 1024 bytes), and through
% bytescale for MINC and HDF5.
function output_formats_hold_the_result ()
  rand ("seed", 43);
  [folder, cleanup] = fixture_dir ();
  want = regularize (folder, rand (10, 9, 8), rand (10, 9, 8), "1", "1.5");
  inputs = fullfile (folder, {"forces.mha", "deform.mha"});
  want_bytes = as_bytes (fullfile (folder, "out.mha"));
  formats = {
    % output, where its raw voxels start (0: not read here)
    "out.nrrd", @(bytes) strfind (char (bytes), "\n\n")(1) + 2;
    "out.nhdr", [];
    "out.mnc",  [];
    "out.h5",   [];
    "out.mrc",  @(bytes) 1025;
  };
  for k = 1:rows (formats)
    [name, voxels_start] = formats{k, :};
    output = fullfile (folder, name);
    [status, err] = tool_run ("fieldregularizer", inputs{:}, output, "1", "1.5");
    expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", name, status, err);
    expect_true (isequal (as_bytes (output), want_bytes), "%s does not read back as the result", name);
    if (! isempty (voxels_start))
      bytes = file_bytes (output);
      stored = typecast (bytes(voxels_start (bytes):end), "single");
      expect_true (isequal (stored(:), want(:)), "%s does not hold the result bit for bit", name);
    end
  end
end

% A larger displacement file is used only where it overlaps the forces.
function larger_displacement_accepted ()
  rand ("seed", 31);
  f = single (rand (10, 9, 8));
  d = single (rand (13, 11, 10));
  [folder, cleanup] = fixture_dir ();
  want = regularize (folder, f, d(1:10, 1:9, 1:8), "1", "1.5");
  [y, info] = regularize (folder, f, d, "1", "1.5");
  expect_true (isequal (info.dims, [10 9 8]), "size %s, expected the forces' 10x9x8", mat2str (info.dims));
  expect_true (isequal (y, want), "voxels beyond the forces' size changed the result");
end

% Widths are read as atof reads them, and words after the fifth are ignored.
function width_words_and_extra_arguments ()
  rand ("seed", 37);
  f = single (rand (10, 9, 8));
  d = single (rand (10, 9, 8));
  [folder, cleanup] = fixture_dir ();
  want = regularize (folder, f, d, "2.5", "1.5");
  same = {{"2.5mm", "1.5"}, {" 2.5", "15e-1"}, {"2.5", "1.5voxels"}, {"2.5", "1.5", "9", "more words"}};
  for k = 1:numel (same)
    files = fullfile (folder, {"forces.mha", "deform.mha", "words.mha"});
    [status, err] = tool_run ("fieldregularizer", files{:}, same{k}{:});
    expect_true (status == 0, "words %s: status %d, [%s]", strjoin (same{k}, "|"), status, err);
    expect_true (isequal (mharead (files{3}), want), "words %s changed the result", strjoin (same{k}, "|"));
  end
  expect_true (! isequal (regularize (folder, f, d, "2", "1.5"), want), "sigma_i 2 and 2.5 give one result");
  expect_true (! isequal (regularize (folder, f, d, "2.5", "2"), want), "sigma_e 2 and 1.5 give one result");
end

% Widths are checked before anything is read: the inputs here do not exist,
% and the report names the width, not a missing file.
function bad_widths_refused ()
  cases = {
    % sigma_i, sigma_e, the message's start
    "0",   "1",   "Invalid sigma_i \"0\"";
    "1",   "0",   "Invalid sigma_e \"0\"";
    "-2",  "1",   "Invalid sigma_i \"-2\"";
    "1",   "abc", "Invalid sigma_e \"abc\"";
    "",    "1",   "Invalid sigma_i \"\"";
    "nan", "1",   "Invalid sigma_i \"nan\"";
    "1",   "inf", "Invalid sigma_e \"inf\"";
    "0",   "0",   "Invalid sigma_i \"0\"";
  };
  for k = 1:rows (cases)
    [sigma_i, sigma_e, want] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    files = fullfile (folder, {"forces.mha", "deform.mha", "out.mha"});
    [status, err] = tool_run ("fieldregularizer", files{:}, sigma_i, sigma_e);
    expect_true (status != 0, "widths [%s] [%s] accepted", sigma_i, sigma_e);
    expect_true (strncmp (err, want, numel (want)), "widths [%s] [%s]: message [%s]", sigma_i, sigma_e, err);
    expect_true (isempty (folder_state (folder)), "widths [%s] [%s] created a file", sigma_i, sigma_e);
  end
end

% A width is refused once it exceeds 1000 voxels along some axis (its value
% divided by that axis's spacing), where the recursive Gaussian stops
% keeping a constant constant, or falls below the smallest normal double,
% where its coefficients overflow; between the two a constant stays one
% to 1e-6.
function widths_within_precision ()
  cases = {
    % spacing, sigma_i, sigma_e, the refusal's start (empty: accepted)
    [1 1 1],   "1000",   "1",      "";
    [1 1 1],   "1",      "1000",   "";
    [2 2 2],   "1900",   "1900",   "";
    [1 1 1],   "1000.5", "1",      "Refusing sigma_i 1000.5";
    [1 1 1],   "1",      "1001",   "Refusing sigma_e 1001";
    [0.5 2 3], "1",      "600",    "Refusing sigma_e 600: it is 1200 voxels along axis 0";
    [1 1 0.1], "101",    "1",      "Refusing sigma_i 101: it is 1010 voxels along axis 2";
    [1 1 1],   "1e30",   "1",      "Refusing sigma_i 1e+30";
    % Below the smallest normal double the coefficients overflow to NaN.
    [1 1 1],   "1",      "1e-310", "Refusing sigma_e 1e-310";
    [1 1 1],   "2.3e-308", "1",    "";
    [4 4 4],   "8e-308", "1",      "Refusing sigma_i 8e-308: it is 2e-308 voxels along axis 0";
  };
  for k = 1:rows (cases)
    [spacing, sigma_i, sigma_e, refusal] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    files = fullfile (folder, {"forces.mha", "deform.mha", "out.mha"});
    mhawrite (files{1}, 2 * ones (8, 7, 6, "single"), spacing);
    mhawrite (files{2}, 1.5 * ones (8, 7, 6, "single"), spacing);
    [status, err] = tool_run ("fieldregularizer", files{:}, sigma_i, sigma_e);
    if (isempty (refusal))
      expect_true (status == 0 && isempty (err), "widths %s %s: status %d, [%s]", sigma_i, sigma_e, status, err);
      worst = max (abs (double (mharead (files{3})(:)) - 3.5)) / 3.5;
      expect_true (worst <= 1e-6, "widths %s %s: a constant departs by %.3g", sigma_i, sigma_e, worst);
    else
      expect_exception (status, err, files{3}, refusal);
    end
  end
end

% NIfTI files from scanners store integers with a scale factor; the values
% read are slope * stored + intercept, in single files, pairs and gzipped
% files alike. With zero forces, the output is the displacement smoothed,
% so it must equal the run on those values stored as floats.
function scaled_integer_nifti_read_as_values ()
  rand ("seed", 43);
  stored = int16 (round (2000 * rand (12, 10, 8) - 1000));
  [folder, cleanup] = fixture_dir ();
  want = regularize (folder, zeros (12, 10, 8), 2 * single (stored) - 5, "1", "1.5");
  forces = fullfile (folder, "forces.mha");
  for name = {"d.nii", "d.nii.gz", "d.hdr"}
    deform = fullfile (folder, name{1});
    niftiwrite (deform, stored, 2, -5);
    out = fullfile (folder, "scaled.mha");
    [status, err] = tool_run ("fieldregularizer", forces, deform, out, "1", "1.5");
    expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", name{1}, status, err);
    expect_true (isequal (mharead (out), want), "%s: not read as 2 * stored - 5", name{1});
  end
end

function failures_are_reported ()
  rand ("seed", 41);
  cases = {
    % forces size, displacement size, displacement spacing, output, text the report must hold
    [],        [8 7 6], [1 1 1], "out.mha", "Could not create IO object for reading file";
    [8 7 6],   [],      [1 1 1], "out.mha", "Could not create IO object for reading file";
    [],        [],      [1 1 1], "out",     "Could not create IO object for writing file";  % output chosen first
    [8 7 6],   [8 7 6], [1 1 1], "no/such/out.mha", "no/such/out.mha";
    % TIFF would make pages of the slices and lose spacing and origin.
    [8 7 6],   [8 7 6], [1 1 1], "out.tif", "Refusing to write";
    % DICOM holds integers only.
    [8 7 6],   [8 7 6], [1 1 1], "out.dcm", "A Floating point buffer was passed";
    [8 7 6],   [8 6 6], [1 1 1], "out.mha", "Requested region is (at least partially) outside the largest possible region";
    % ITK 5.2's adder compares the two grids, which the program itself does not.
    [8 7 6],   [8 7 6], [1 2 1], "out.mha", "Inputs do not occupy the same physical space";
    % The recursive Gaussian needs lines of at least 4 voxels.
    [8 7 3],   [8 7 3], [1 1 1], "out.mha", "forces.mha: it is 8 x 7 x 3 voxels, and the smoothing needs at least 4";
  };
  for k = 1:rows (cases)
    [forces_dims, deform_dims, deform_spacing, name, description] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    files = fullfile (folder, {"forces.mha", "deform.mha", name});
    if (! isempty (forces_dims))
      mhawrite (files{1}, single (rand (forces_dims)));
    end
    if (! isempty (deform_dims))
      mhawrite (files{2}, single (rand (deform_dims)), deform_spacing);
    end
    [status, err, out] = tool_run ("fieldregularizer", files{:}, "1", "1");
    expect_exception (status, err, files{3}, description);
    expect_true (isempty (out), "failure wrote to standard output: [%s]", out);
  end
end

% A displacement component has one value per voxel: a vector or colour
% file, which ITK would fold into its luminance, is refused as either input.
function several_values_per_voxel_refused ()
  [folder, cleanup] = fixture_dir ();
  inputs = colour_inputs (folder);
  colour = inputs{end, 1};  % a three-channel volume
  plain = fullfile (folder, "plain.mha");
  mhawrite (plain, single (rand (6, 5, 4)));
  output = fullfile (folder, "out.mha");
  for pair = {{colour, plain}, {plain, colour}}
    [status, err] = tool_run ("fieldregularizer", pair{1}{:}, output, "1", "1");
    expect_exception (status, err, output, ["Refusing " colour ": it holds 3 values per voxel"]);
  end
end

% A failed run leaves its output untouched, even when it names an input.
function failure_leaves_replaced_input_alone ()
  [folder, cleanup] = fixture_dir ();
  deform = fullfile (folder, "deform.mha");
  mhawrite (deform, single (rand (8, 7, 6)));
  before = folder_state (folder);
  [status, err] = tool_run ("fieldregularizer", fullfile (folder, "missing.mha"), deform, deform, "1", "1");
  expect_true (status != 0 && strncmp (err, "Exception thrown \n", 18), "missing forces: status %d, [%s]", status, err);
  expect_true (isequal (folder_state (folder), before), "the displacement file was changed");
end

% Finite inputs near the float limit overflow in the sum, and the smoothing
% spreads the infinity as NaN: such a result is refused before it replaces
% anything, here the forces file it was to be written onto.
function overflowing_result_refused ()
  [folder, cleanup] = fixture_dir ();
  forces = fullfile (folder, "forces.mha");
  mhawrite (forces, 2e38 * ones (6, 6, 6, "single"));
  before = folder_state (folder);
  for output = {fullfile(folder, "out.mha"), forces}
    [status, err] = tool_run ("fieldregularizer", forces, forces, output{1}, "1", "1");
    expect_true (status == 1, "status %d, [%s]", status, err);
    expect_true (! isempty (strfind (err, ["Refusing to write " output{1} ": the result overflowed the float range; 216 of its 216 voxels"])), ...
                 "report: [%s]", err);
    expect_true (isequal (folder_state (folder), before), "the run onto %s changed the folder", output{1});
  end
end

runcases ({@usage_texts, @each_input_smoothed_with_its_widths, @linear_in_both_inputs, ...
           @output_keeps_forces_grid, @output_may_replace_an_input, @output_formats_hold_the_result, @larger_displacement_accepted, ...
           @width_words_and_extra_arguments, @bad_widths_refused, @widths_within_precision, ...
           @scaled_integer_nifti_read_as_values, @several_values_per_voxel_refused, @failures_are_reported, ...
           @failure_leaves_replaced_input_alone, @overflowing_result_refused});
