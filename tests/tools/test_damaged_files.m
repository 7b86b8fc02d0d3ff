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
  % reads as a huge one) are refused from the header, before any memory is
  % allocated.
  for dims = {"400000 400000 400000", "-8 7 6"}
    header = strrep (char (bytes(1:header_end)), "DimSize = 8 7 6", ["DimSize = " dims{1}]);
    names{end+1} = write (sprintf ("dims %s.mha", dims{1}), [uint8(header) bytes(header_end + 1:end)]);
  end
  % An ASCII VTK one number short, followed by a second array: the words of
  % that array's header are no voxels.
  text = sprintf ("%g\n", 1:335);
  names{end+1} = write ("short_then_more.vtk", uint8 (["# vtk DataFile Version 3.0\nv\nASCII\n" ...
    "DATASET STRUCTURED_POINTS\nDIMENSIONS 8 7 6\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 336\n" ...
    "SCALARS first float 1\nLOOKUP_TABLE default\n" text "SCALARS second float 1\nLOOKUP_TABLE default\n" text "0\n"]));
  names{end+1} = fullfile (folder, "missing.mha");
  names{end+1} = folder;  % a folder, not a file
end

% A run that must fail with status 1, a report on standard error holding
% each of the texts in the optional cell REPORT (the library's own words
% among them), and no output file.
function expect_clean_failure (program, args, output, what, report)
  [status, err] = tool_run (program, args{:});
  expect_true (status == 1, "%s on %s: status %d, stderr [%s]", program, what, status, err);
  expect_true (! isempty (strtrim (err)), "%s on %s: failed without a report", program, what);
  if (nargin > 4)
    for text = report
      expect_true (! isempty (strfind (err, text{1})), "%s on %s: report lacks [%s]: [%s]", ...
                   program, what, text{1}, err);
    end
  end
  expect_true (isempty (strfind (err, "Sanitizer")), "%s on %s: %s", program, what, err);
  expect_true (! exist (output, "file"), "%s on %s: left %s behind", program, what, output);
end

% Every program, and fieldregularizer on either input, fails cleanly on
% INPUT with the texts in the cell REPORT; GOOD is a volume it can read.
function expect_every_program_fails (input, good, output, what, report)
  expect_clean_failure ("bytescale", {input, output}, output, what, report);
  expect_clean_failure ("blurtobytes", {input, output, "1.5"}, output, what, report);
  expect_clean_failure ("fieldregularizer", {input, good, output, "1", "1"}, output, what, report);
  expect_clean_failure ("fieldregularizer", {good, input, output, "1", "1"}, output, what, report);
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
% {input to name, file to cut short, how its end is cut, what a cut file's
% report must hold}: a pair's header names the input, its voxel file is
% cut. Raw voxels and TIFFs lose their last byte (the last page's voxels,
% directory or metadata) and text its last number; packed files are only
% cut in half. ITK writes all but the true Analyze pair, the ASCII VTK, the
% TIFFs and the scaled NIfTI files; LSM holds bytes and no origin, so
% bytescale writes it from a volume at the origin.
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
  at_origin = fullfile (folder, "at_origin.mha");
  mhawrite (at_origin, x, [0.5 2 3]);
  tool_run ("bytescale", at_origin, fullfile (folder, "v.lsm"));
  pages = reshape (uint8 (x + 50), 20, 18, 1, 16);
  imwrite (pages, fullfile (folder, "pages.tif"));
  imwrite (pages, fullfile (folder, "deflate.tif"), "Compression", "deflate");
  imwrite (pages, fullfile (folder, "jpeg.tif"), "Compression", "jpeg");
  % Voxels last, and a private tag that libtiff warns about.
  tiffwrite (fullfile (folder, "tagged.tif"), uint8 (x + 50), 65000);
  tiffwrite (fullfile (folder, "big_endian.tif"), uint8 (x + 50), [], "MM");
  tiffwrite (fullfile (folder, "bigtiff.tif"), uint8 (x + 50), [], "BigTIFF");
  niftiwrite (fullfile (folder, "scaled.nii"), int16 (x), 2, -5);
  niftiwrite (fullfile (folder, "gz_scaled.nii.gz"), int16 (x), 2, -5);
  formats = {
    "v.nii",         "v.nii",         "raw",    {"header promises"};
    "v.nii.gz",      "v.nii.gz",      "packed", {"header promises"};
    "scaled.nii",    "scaled.nii",    "raw",    {"header promises 11872 bytes"};
    "gz_scaled.nii.gz", "gz_scaled.nii.gz", "packed", {"header promises 11872 bytes"};
    "pair.hdr",      "pair.img",      "raw",    {"header promises"};
    "analyze.hdr",   "analyze.img",   "raw",    {"header promises"};
    "v.vtk",         "v.vtk",         "raw",    {"header promises"};
    "ascii.vtk",     "ascii.vtk",     "text",   {"header promises 5760 values"};
    "v.gipl",        "v.gipl",        "raw",    {"header promises"};
    "v.lsm",         "v.lsm",         "raw",    {"is cut short"};
    "pages.tif",     "pages.tif",     "raw",    {"is cut short"};
    "deflate.tif",   "deflate.tif",   "raw",    {"is cut short"};
    "jpeg.tif",      "jpeg.tif",      "raw",    {"is cut short"};
    "tagged.tif",    "tagged.tif",    "raw",    {"is cut short"};
    "big_endian.tif", "big_endian.tif", "raw",  {"is cut short"};
    % BigTIFF is left to libtiff, whose errors count.
    "bigtiff.tif",   "bigtiff.tif",   "raw",    {"TIFFFillStrip: Read error on strip"};
    "v.mhd",         "v.raw",         "raw",    {"header promises 23040 bytes"};
    "v.mha",         "v.mha",         "raw",    {"MetaImage: M_ReadElementsData: data not read completely"};
  };
end

% A file cut to half its length, or by its last voxel, ends every program
% with a report and status 1 instead of being read with zeros, NaN or
% missing slices. Each file is first read whole, so the failure is the
% cut's.
function truncated_volume_files ()
  [folder, cleanup] = fixture_dir ();
  output = fullfile (folder, "out.mha");
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (rand (20, 18, 16)), [0.5 2 3], [1 -2 3.25]);
  formats = volume_files (folder);
  for k = 1:rows (formats)
    [name, cut_file, ending, report] = formats{k, :};
    input = fullfile (folder, name);
    [status, err] = tool_run ("bytescale", input, output);
    expect_true (status == 0 && isempty (err), "whole %s: status %d, [%s]", name, status, err);
    delete (output);
    whole = file_bytes (fullfile (folder, cut_file));
    cuts = floor (numel (whole) / 2);
    switch (ending)
      case "raw"
        cuts(end+1) = numel (whole) - 1;
      case "text"   % the last number and its line
        lines = find (whole == 10);
        cuts(end+1) = lines(end-1);
    end
    for keep = cuts
      write_bytes (fullfile (folder, cut_file), whole(1:keep));
      what = sprintf ("%s cut to %d of %d bytes", cut_file, keep, numel (whole));
      % Half a file may fail earlier, on its header; the last voxel's cut
      % must be reported in the words given.
      words = report(1:end * (keep > cuts(1)));
      expect_every_program_fails (input, good, output, what, words);
    end
    write_bytes (fullfile (folder, cut_file), whole);
  end
end

% A TIFF whose directories point past its end, at a next page, at a strip
% or with more entries than the file holds, is refused from them as cut
% short, before libtiff reads what is there and ITK keeps it.
function tiff_directories_beyond_the_end ()
  [folder, cleanup] = fixture_dir ();
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (rand (20, 18, 16)));
  tiffwrite (fullfile (folder, "whole.tif"), uint8 (reshape (mod ((1:20*18*16) * 37, 101), 20, 18, 16)));
  whole = file_bytes (fullfile (folder, "whole.tif"));
  n = numel (whole);
  directory = 2 + 12 * 9 + 4;         % the bytes of a page's directory
  last = 8 + 15 * directory;          % where the last page's directory starts
  cases = {
    % file, the bytes changed: offset, value; the size the refusal names
    "next_page.tif",  8 + directory - 4,  uint32(n + 100), n + 102;
    "last_strip.tif", last + 2 + 12 * 5 + 8, uint32(n - 10),  n + 350;
    "entries.tif",    last,               uint16(60000),   last + 2 + 12 * 60000 + 4;
  };
  output = fullfile (folder, "out.mha");
  for k = 1:rows (cases)
    [name, offset, value, wanted] = cases{k, :};
    input = write_bytes (fullfile (folder, name), put_bytes (whole, offset, value));
    report = {sprintf("%s is cut short: its header promises %d bytes, the file holds %d.", input, wanted, n)};
    expect_every_program_fails (input, good, output, name, report);
  end
end

% A few hundred bytes declaring an 800^3 float volume (2 GB) or more are
% refused from the header, before the voxels' memory is allocated: the
% run's peak memory stays far below the volume's size.
function huge_declared_sizes_refused_from_header ()
  [folder, cleanup] = fixture_dir ();
  small = single (reshape (1:64, 4, 4, 4));
  niftiwrite (fullfile (folder, "small.nii"), small);
  nii = put_bytes (file_bytes (fullfile (folder, "small.nii")), 42, int16 ([800 800 800]));
  write_bytes (fullfile (folder, "huge.nii"), nii);
  write_bytes (fullfile (folder, "gz_huge.nii"), nii);
  gzip (fullfile (folder, "gz_huge.nii"));
  analyzewrite (fullfile (folder, "huge.hdr"), small, [1 1 1]);
  write_bytes (fullfile (folder, "huge.hdr"), put_bytes (file_bytes (fullfile (folder, "huge.hdr")), 42, int16 ([800 800 800])));
  tool_run ("fieldregularizer", fullfile (folder, "small.nii"), fullfile (folder, "small.nii"), fullfile (folder, "small.gipl"), "1", "1");
  gipl = file_bytes (fullfile (folder, "small.gipl"));
  write_bytes (fullfile (folder, "huge.gipl"), put_bytes (gipl, 0, swapbytes (uint16 ([800 800 800]))));
  write_bytes (fullfile (folder, "huge.vtk"), [uint8(["# vtk DataFile Version 3.0\nhuge\nBINARY\n" ...
    "DATASET STRUCTURED_POINTS\nDIMENSIONS 800 800 800\nSPACING 1 1 1\nORIGIN 0 0 0\n" ...
    "POINT_DATA 512000000\nSCALARS scalars float 1\nLOOKUP_TABLE default\n"]) zeros(1, 256, "uint8")]);
  write_bytes (fullfile (folder, "huge.mha"), uint8 (["NDims = 3\nDimSize = 100000 100000 100000\n" ...
    "ElementType = MET_FLOAT\nElementDataFile = LOCAL\n" zeros(1, 16)]));
  cases = {
    % input, the refusal's words
    "huge.nii",       "huge.nii is cut short: its header promises 2048000352 bytes";
    "gz_huge.nii.gz", "gz_huge.nii.gz cannot hold what its header declares: 2048000352 bytes";
    "huge.hdr",       "huge.img is cut short: its header promises 2048000000 bytes";
    "huge.gipl",      "huge.gipl is cut short: its header promises 2048000256 bytes";
    "huge.vtk",       "huge.vtk is cut short: its header promises 2048000";
    "huge.mha",       "huge.mha is cut short: its header promises 4000000000000000 bytes";
  };
  output = fullfile (folder, "out.mha");
  peak_file = fullfile (folder, "peak.txt");
  for k = 1:rows (cases)
    [name, refusal] = cases{k, :};
    [status, err] = tool_run_under (sprintf ("/usr/bin/time -f %%M -o '%s'", peak_file), "bytescale", ...
                                    fullfile (folder, name), output);
    expect_exception (status, err, output, refusal);
    % GNU time puts a line about the failed status before the figure.
    peak_mib = str2double (regexp (fileread (peak_file), '(\d+)\s*$', "tokens", "once")) / 1024;
    expect_true (peak_mib < 400, "%s: peak memory %.0f MiB", name, peak_mib);
  end
  % A size that no check can weigh (voxels spread over a list of files)
  % fails at the allocation, whose report names the file. AddressSanitizer
  % ends the process on such a request before ITK can see it.
  if (isempty (getenv ("ASAN_OPTIONS")))
    list = write_bytes (fullfile (folder, "list.mha"), uint8 (["NDims = 3\nDimSize = 100000 100000 100000\n" ...
      "ElementType = MET_FLOAT\nElementDataFile = LIST\nslice.raw\n"]));
    [status, err] = tool_run ("bytescale", list, output);
    expect_exception (status, err, output, ["Reading " list " failed: there is not enough memory for its 100000 x 100000 x 100000 voxels"]);
  end
end

% Inputs refused from their header or their name, before any voxel is
% read. A file that is not a regular one (or a pair's voxel file), before
% anything opens it: opening a pipe would wait for a writer for ever; a
% link to a file is read as the file. A 4-D file, which ITK would cut to
% its first volume without a word.
function inputs_refused_before_their_voxels ()
  [folder, cleanup] = fixture_dir ();
  mhawrite (fullfile (folder, "good.mha"), single (rand (6, 5, 4)));
  niftiwrite (fullfile (folder, "pipe.hdr"), single (rand (6, 5, 4)));
  delete (fullfile (folder, "pipe.img"));
  system (sprintf ("cd '%s' && mkfifo pipe.mha pipe.raw pipe.img && ln -s good.mha link.mha && ln -s /dev/zero zero.mha && mkdir folder.mha", folder));
  fid = fopen (fullfile (folder, "pipe.mhd"), "w");
  fprintf (fid, "NDims = 3\nDimSize = 6 5 4\nElementType = MET_FLOAT\nElementDataFile = pipe.raw\n");
  fclose (fid);
  niftiwrite (fullfile (folder, "two.nii"), single (rand (6, 5, 4, 2)));
  niftiwrite (fullfile (folder, "one.nii"), single (rand (6, 5, 4, 1, 1)));
  mhawrite (fullfile (folder, "two.mha"), single (rand (6, 5, 4, 2)));
  output = fullfile (folder, "out.mha");
  cases = {
    % input, the refusal's words with %s for the file refused (empty: read)
    "pipe.mha",   "Refusing to read %s: it is a pipe";
    "pipe.mhd",   "Refusing to read %s: it is a pipe";
    "pipe.hdr",   "Refusing to read %s: it is a pipe";
    "zero.mha",   "Refusing to read %s: it is a device";
    "folder.mha", "Refusing to read %s: it is a folder";
    "link.mha",   "";
    "two.nii",    "Refusing %s: it holds 2 volumes along axis 3";
    "two.mha",    "Refusing %s: it holds 2 volumes along axis 3";
    "one.nii",    "";
  };
  for k = 1:rows (cases)
    [name, refusal] = cases{k, :};
    input = fullfile (folder, name);
    % A pair's voxel file is the one refused.
    refusal = sprintf (refusal, regexprep (input, {'\.mhd$', '\.hdr$'}, {".raw", ".img"}));
    % A run that blocks is ended after a minute and fails the case.
    [status, err] = tool_run_under ("timeout 60", "bytescale", input, output);
    if (isempty (refusal))
      expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", name, status, err);
      delete (output);
    else
      expect_exception (status, err, output, refusal);
      expect_clean_failure ("blurtobytes", {input, output, "1"}, output, name, {refusal});
      expect_clean_failure ("fieldregularizer", {input, input, output, "1", "1"}, output, name, {refusal});
    end
  end
end

% A NaN or infinite voxel would make the smoothing's lines NaN and the
% rescaling's range meaningless; every program refuses such an input,
% naming the file and the count, before writing anything.
function non_finite_voxels_refused ()
  [folder, cleanup] = fixture_dir ();
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (rand (12, 11, 9)));
  output = fullfile (folder, "out.mha");
  for value = [NaN, Inf, -Inf]
    x = single (rand (12, 11, 9));
    x(2:4, 5:7, 3:5) = value;
    bad = fullfile (folder, "bad.mha");
    mhawrite (bad, x);
    report = {[bad " holds 27 of its 1188 voxels that are not finite"]};
    what = sprintf ("27 voxels of %g", value);
    expect_every_program_fails (bad, good, output, what, report);
  end
end

runcases ({@case_damaged_inputs, @truncated_volume_files, @tiff_directories_beyond_the_end, ...
           @huge_declared_sizes_refused_from_header, @inputs_refused_before_their_voxels, ...
           @non_finite_voxels_refused});
