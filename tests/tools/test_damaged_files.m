1;
% Damaged, truncated and foreign input files: every program must end with
% a report on standard error and a failure status, never a crash, a hang,
% an output file or an output made of a file's missing voxels.
addpath (fileparts (mfilename ("fullpath")));

% Input files that no program can use, written into FOLDER; each name says
% what is wrong with it.
function names = damaged_inputs (folder)
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (reshape (1:8*7*6, 8, 7, 6)), [1 1 1]);
  bytes = file_bytes (good);
  header_end = strfind (char (bytes), "ElementDataFile = LOCAL");
  header_end = header_end(1) + numel ("ElementDataFile = LOCAL");

  write = @(name, content) write_bytes (fullfile (folder, name), content);
  names = {};
  names{end+1} = write ("empty.mha", uint8 ([]));
  names{end+1} = write ("header_only.mha", bytes(1:header_end));
  names{end+1} = write ("truncated_data.mha", bytes(1:header_end + 100));
  names{end+1} = write ("truncated_header.mha", bytes(1:40));
  names{end+1} = write ("text.mha", uint8 ("this is not an image\n"));
  names{end+1} = write ("random.nii", uint8 (mod ((1:3000) * 37, 256)));
  names{end+1} = write ("png_bytes.mha", uint8 ([137 80 78 71 13 10 26 10 zeros(1, 40)]));
  % Headers asking for more memory than any machine has (a negative extent
  % reads as a huge one): ITK reports the failed allocation. AddressSanitizer
  % ends the process on such a request before ITK can see it, so the
  % sanitizer build leaves these files out.
  if (isempty (getenv ("ASAN_OPTIONS")))
    for dims = {"400000 400000 400000", "-8 7 6"}
      header = strrep (char (bytes(1:header_end)), "DimSize = 8 7 6", ["DimSize = " dims{1}]);
      names{end+1} = write (sprintf ("dims %s.mha", dims{1}), [uint8(header) bytes(header_end + 1:end)]);
    end
  end
  names{end+1} = fullfile (folder, "missing.mha");
  names{end+1} = folder;  % a folder, not a file
end

function name = write_bytes (name, content)
  fid = fopen (name, "wb");
  fwrite (fid, content, "uint8");
  fclose (fid);
end

function expect_clean_failure (program, args, output, what)
  [status, err] = tool_run (program, args{:});
  expect_true (status == 1, "%s on %s: status %d, stderr [%s]", program, what, status, err);
  expect_true (! isempty (strtrim (err)), "%s on %s: failed without a report", program, what);
  expect_true (isempty (strfind (err, "Sanitizer")), "%s on %s: %s", program, what, err);
  expect_true (! exist (output, "file"), "%s on %s: left %s behind", program, what, output);
end

function case_damaged_inputs ()
  [folder, cleanup] = fixture_dir ();
  inputs = damaged_inputs (folder);
  good = fullfile (folder, "good.mha");
  output = fullfile (folder, "out.mha");
  for k = 1:numel (inputs)
    [~, what] = fileparts (inputs{k});
    expect_clean_failure ("bytescale", {inputs{k}, output}, output, what);
    expect_clean_failure ("blurtobytes", {inputs{k}, output, "1.5"}, output, what);
    expect_clean_failure ("fieldregularizer", {inputs{k}, good, output, "1", "1"}, output, what);
    expect_clean_failure ("fieldregularizer", {good, inputs{k}, output, "1", "1"}, output, what);
  end
end

% One volume in every format that holds one and is read here, as
% {input to name, file to cut short, whether it holds raw voxels}: a pair's
% header names the input, its voxel file is cut. ITK writes all but the
% true Analyze pair, the ASCII VTK and the multi-page TIFF.
function formats = volume_files (folder)
  x = single (reshape (mod ((1:20*18*16) * 37, 101), 20, 18, 16) - 50);
  source = fullfile (folder, "source.mha");
  mhawrite (source, x, [0.5 2 3], [1 -2 3.25]);
  for name = {"v.nii", "v.nii.gz", "pair.hdr", "v.vtk", "v.gipl"}
    tool_run ("fieldregularizer", source, source, fullfile (folder, name{1}), "1", "1");
  end
  mhawrite (fullfile (folder, "v.mhd"), x);
  mhawrite (fullfile (folder, "v.mha"), x);
  analyzewrite (fullfile (folder, "analyze.hdr"), x, [0.5 2 3]);
  fid = fopen (fullfile (folder, "ascii.vtk"), "w");
  fprintf (fid, "# vtk DataFile Version 3.0\nvolume\nASCII\nDATASET STRUCTURED_POINTS\n");
  fprintf (fid, "DIMENSIONS 20 18 16\nSPACING 0.5 2 3\nORIGIN 1 -2 3.25\nPOINT_DATA 5760\n");
  fprintf (fid, "SCALARS scalars float 1\nLOOKUP_TABLE default\n");
  fprintf (fid, "%g\n", x);
  fclose (fid);
  imwrite (reshape (uint8 (x + 50), 20, 18, 1, 16), fullfile (folder, "pages.tif"));
  formats = {
    "v.nii",       "v.nii",       true;
    "v.nii.gz",    "v.nii.gz",    false;
    "pair.hdr",    "pair.img",    true;
    "analyze.hdr", "analyze.img", true;
    "v.vtk",       "v.vtk",       true;
    "ascii.vtk",   "ascii.vtk",   false;
    "v.gipl",      "v.gipl",      true;
    "pages.tif",   "pages.tif",   true;
    "v.mhd",       "v.raw",       true;
    "v.mha",       "v.mha",       true;
  };
end

% A file cut to half its length, or for raw voxels by its last byte, ends
% every program with a report and status 1 instead of being read with
% zeros, NaN or missing slices. Each file is first read whole, so the
% failure is the cut's.
function truncated_volume_files ()
  [folder, cleanup] = fixture_dir ();
  output = fullfile (folder, "out.mha");
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (rand (20, 18, 16)), [0.5 2 3], [1 -2 3.25]);
  formats = volume_files (folder);
  for k = 1:rows (formats)
    [name, cut_file, raw] = formats{k, :};
    input = fullfile (folder, name);
    [status, err] = tool_run ("bytescale", input, output);
    expect_true (status == 0 && isempty (err), "whole %s: status %d, [%s]", name, status, err);
    delete (output);
    whole = file_bytes (fullfile (folder, cut_file));
    cuts = floor (numel (whole) / 2);
    if (raw)
      cuts(end+1) = numel (whole) - 1;
    end
    for keep = cuts
      write_bytes (fullfile (folder, cut_file), whole(1:keep));
      what = sprintf ("%s cut to %d of %d bytes", cut_file, keep, numel (whole));
      expect_clean_failure ("bytescale", {input, output}, output, what);
      expect_clean_failure ("blurtobytes", {input, output, "1.5"}, output, what);
      expect_clean_failure ("fieldregularizer", {input, good, output, "1", "1"}, output, what);
      expect_clean_failure ("fieldregularizer", {good, input, output, "1", "1"}, output, what);
    end
    write_bytes (fullfile (folder, cut_file), whole);
  end
end

runcases ({@case_damaged_inputs, @truncated_volume_files});
