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
% among them), and no output file. A run that blocks is ended after a
% minute and fails.
function expect_clean_failure (program, args, output, what, report)
  [status, err] = tool_run_under ("timeout 60", program, args{:});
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
    expect_every_program_fails (inputs{k}, good, output, what, {});
  end
end

% One volume in every format that holds one and is read here, as
% {input to name, file to cut short, how its end is cut, what a cut file's
% report must hold, an input whose read must give the same output}: a
% pair's header names the input, its voxel file is cut. Raw voxels and
% TIFFs lose their last byte (the last page's voxels, directory or
% metadata), text its last number and gzipped files their last
% decompressed byte; every file is also cut in half. ITK writes all but
% the true Analyze pair, the ASCII MetaImage and VTKs, the TIFFs and the
% scaled NIfTI files; the volumes it writes are one volume, that of
% copy.mha. LSM holds bytes and no origin, so bytescale writes it from a
% volume at the origin.
function formats = volume_files (folder)
  x = single (reshape (mod ((1:20*18*16) * 37, 101), 20, 18, 16) - 50);
  source = fullfile (folder, "source.mha");
  mhawrite (source, x, [0.5 2 3], [1 -2 3.25]);
  for name = {"copy.mha", "v.nii", "v.nii.gz", "pair.hdr", "gz_pair.hdr.gz", "v.vtk", "v.gipl", ...
              "v.gipl.gz", "v.nrrd", "n.nhdr", "v.mnc", "v.h5", "v.mrc"}
    [status, err] = tool_run ("fieldregularizer", source, source, fullfile (folder, name{1}), "1", "1");
    expect_true (status == 0 && isempty (err), "writing %s: status %d, [%s]", name{1}, status, err);
  end
  % BioRad keeps neither origin nor a spacing of its own along each axis.
  mhawrite (fullfile (folder, "unit.mha"), x);
  tool_run ("bytescale", fullfile (folder, "unit.mha"), fullfile (folder, "v.pic"));
  tool_run ("bytescale", source, fullfile (folder, "v.dcm"));  % DICOM holds bytes
  mhawrite (fullfile (folder, "v.mhd"), x);
  mhawrite (fullfile (folder, "v.mha"), x);
  % A detached header naming its voxel file by an absolute path.
  mhawrite (fullfile (folder, "abs.mhd"), x);
  header = strrep (fileread (fullfile (folder, "abs.mhd")), "= abs.raw", ["= " fullfile(folder, "abs.raw")]);
  write_bytes (fullfile (folder, "abs.mhd"), uint8 (header));
  analyzewrite (fullfile (folder, "analyze.hdr"), x, [0.5 2 3]);
  fid = fopen (fullfile (folder, "ascii.mha"), "w");
  fprintf (fid, "NDims = 3\nDimSize = 20 18 16\nBinaryData = False\nElementType = MET_FLOAT\n");
  fprintf (fid, "ElementDataFile = LOCAL\n");
  fprintf (fid, "%g\n", x);
  fclose (fid);
  vtk_header = ["# vtk DataFile Version 3.0\nvolume\nASCII\nDATASET STRUCTURED_POINTS\n" ...
                "DIMENSIONS 20 18 16\nSPACING 0.5 2 3\nORIGIN 1 -2 3.25\nPOINT_DATA 5760\n" ...
                "SCALARS scalars float 1\nLOOKUP_TABLE default\n"];
  write_bytes (fullfile (folder, "ascii.vtk"), uint8 ([vtk_header sprintf("%g\n", x)]));
  % One digit and one separator a number, and no newline after the last:
  % the least text that holds the declared numbers.
  digits = sprintf ("%d\n", mod (x + 50, 10));
  write_bytes (fullfile (folder, "tight.vtk"), uint8 ([vtk_header digits(1:end-1)]));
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
    "v.nii",         "v.nii",         "raw",    {"header promises"}, "copy.mha";
    "v.nii.gz",      "v.nii.gz",      "gzip",   {"v.nii.gz is cut short: its header promises 23392 bytes, the file holds 23391."}, "copy.mha";
    "scaled.nii",    "scaled.nii",    "raw",    {"header promises 11872 bytes"}, "";
    "gz_scaled.nii.gz", "gz_scaled.nii.gz", "gzip", {"gz_scaled.nii.gz is cut short: its header promises 11872 bytes, the file holds 11871."}, "";
    "pair.hdr",      "pair.img",      "raw",    {"header promises"}, "copy.mha";
    "gz_pair.hdr.gz", "gz_pair.img.gz", "gzip", {"gz_pair.img.gz is cut short: its header promises 23040 bytes, the file holds 23039."}, "copy.mha";
    "analyze.hdr",   "analyze.img",   "raw",    {"header promises"}, "";
    "v.vtk",         "v.vtk",         "raw",    {"header promises"}, "copy.mha";
    "ascii.vtk",     "ascii.vtk",     "text",   {"header promises 5760 values"}, "";
    "tight.vtk",     "tight.vtk",     "text",   {"tight.vtk cannot hold what its header declares: 5760 numbers in 11518 bytes"}, "";
    "v.gipl",        "v.gipl",        "raw",    {"header promises"}, "copy.mha";
    "v.gipl.gz",     "v.gipl.gz",     "gzip",   {"v.gipl.gz is cut short: its header promises 23296 bytes, the file holds 23295."}, "copy.mha";
    "v.lsm",         "v.lsm",         "raw",    {"is cut short"}, "";
    "pages.tif",     "pages.tif",     "raw",    {"is cut short"}, "";
    "deflate.tif",   "deflate.tif",   "raw",    {"is cut short"}, "";
    "jpeg.tif",      "jpeg.tif",      "raw",    {"is cut short"}, "";
    "tagged.tif",    "tagged.tif",    "raw",    {"is cut short"}, "";
    "big_endian.tif", "big_endian.tif", "raw",  {"is cut short"}, "";
    % BigTIFF is left to libtiff, whose errors count.
    "bigtiff.tif",   "bigtiff.tif",   "raw",    {"TIFFFillStrip: Read error on strip"}, "";
    "v.mhd",         "v.raw",         "raw",    {"header promises 23040 bytes"}, "v.mha";
    "abs.mhd",       "abs.raw",       "raw",    {"abs.raw is cut short: its header promises 23040 bytes, the file holds 23039."}, "v.mha";
    "v.mha",         "v.mha",         "raw",    {"MetaImage: M_ReadElementsData: data not read completely"}, "";
    "ascii.mha",     "ascii.mha",     "text",   {"MetaImage: M_ReadElementsData"}, "";
    "v.nrrd",        "v.nrrd",        "raw",    {"fread got only 5759 4-sized things"}, "copy.mha";
    "n.nhdr",        "n.raw",         "raw",    {"fread got only 5759 4-sized things"}, "copy.mha";
    "v.mnc",         "v.mnc",         "raw",    {"HDF5"}, "copy.mha";
    "v.h5",          "v.h5",          "raw",    {"HDF5"}, "copy.mha";
    "v.mrc",         "v.mrc",         "raw",    {"header promises 24064 bytes"}, "copy.mha";
    "v.pic",         "v.pic",         "raw",    {"Wanted 5760 bytes, but read 5759 bytes"}, "";
    "v.dcm",         "v.dcm",         "raw",    {"Incomplete Pixel Data"}, "";
  };
end

% The content of the gzip file FILE with its decompressed content one byte
% short.
function bytes = gzipped_one_byte_short (file)
  short = [tempname() ".gz"];
  system (sprintf ("zcat '%s' | head -c -1 | gzip > '%s'", file, short));
  bytes = file_bytes (short);
  delete (short);
end

% The output of bytescale on INPUT, with its geometry.
function [voxels, info] = bytescale_output (input, output)
  [status, err] = tool_run ("bytescale", input, output);
  expect_true (status == 0 && isempty (err), "whole %s: status %d, [%s]", input, status, err);
  [voxels, info] = mharead (output);
  delete (output);
end

% Each input of FORMATS (rows as volume_files gives them, files in
% FOLDER) is read whole, and as the input named beside it where one is;
% cut in half, or by its last voxel, it ends every program with a report
% and status 1 instead of being read with zeros, NaN or missing slices.
function cut_files_refused (folder, formats)
  output = fullfile (folder, "out.mha");
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (rand (20, 18, 16)), [0.5 2 3], [1 -2 3.25]);
  for k = 1:rows (formats)
    [name, cut_file, ending, report, same_as] = formats{k, :};
    input = fullfile (folder, name);
    [voxels, info] = bytescale_output (input, output);
    if (! isempty (same_as))
      [want, want_info] = bytescale_output (fullfile (folder, same_as), output);
      expect_true (isequal (voxels, want) && isequal (info.spacing, want_info.spacing) ...
                   && isequal (info.offset, want_info.offset), "%s is not read as %s", name, same_as);
    end
    cut_path = fullfile (folder, cut_file);
    whole = file_bytes (cut_path);
    cuts = {whole(1:floor (end / 2)), "cut in half"};
    switch (ending)
      case "raw"
        cuts(end+1, :) = {whole(1:end-1), "cut by its last byte"};
      case "text"   % the last number, and its newline where one follows
        lines = find (whole(1:end-1) == 10);
        cuts(end+1, :) = {whole(1:lines(end)), "cut by its last number"};
      case "gzip"
        cuts(end+1, :) = {gzipped_one_byte_short(cut_path), "one byte short once decompressed"};
    end
    for c = 1:rows (cuts)
      write_bytes (cut_path, cuts{c, 1});
      what = [cut_file " " cuts{c, 2}];
      % Half a file may fail earlier, on its header; the last voxel's cut
      % must be reported in the words given.
      words = report(1:end * (c > 1));
      expect_every_program_fails (input, good, output, what, words);
    end
    write_bytes (cut_path, whole);
  end
end

function truncated_volume_files ()
  [folder, cleanup] = fixture_dir ();
  cut_files_refused (folder, volume_files (folder));
end

% ITK's NIfTI reader takes upper-case names, ".GZ" included, and reads
% them through gzip; a gzipped header finds its voxels in the upper-case
% ".IMG.GZ" beside it. Read whole as the lower-case copies, and weighed as
% gzip files once cut.
function case_upper_case_gzip_names ()
  [folder, cleanup] = fixture_dir ();
  volume_files (folder);
  system (sprintf (["cd '%s' && gzip -c v.nii > X.NII.GZ && " ...
                    "gzip -c pair.hdr > P.HDR.GZ && gzip -c pair.img > P.IMG.GZ"], folder));
  cut_files_refused (folder, {
    "X.NII.GZ", "X.NII.GZ", "gzip", {"X.NII.GZ is cut short: its header promises 23392 bytes, the file holds 23391."}, "copy.mha";
    "P.HDR.GZ", "P.IMG.GZ", "gzip", {"P.IMG.GZ is cut short: its header promises 23040 bytes, the file holds 23039."}, "copy.mha";
  });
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
  % A last page that points back at the first would keep libtiff counting
  % pages for ever while ITK asks whether it can read the file.
  input = write_bytes (fullfile (folder, "loop.tif"), put_bytes (whole, last + directory - 4, uint32 (8)));
  expect_every_program_fails (input, good, output, "loop.tif", ...
                              {["Refusing to read " input ": its chain of TIFF directories runs back into itself."]});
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
  write_bytes (fullfile (folder, "huge_abs.mhd"), uint8 (["NDims = 3\nDimSize = 100000 100000 100000\n" ...
    "ElementType = MET_FLOAT\nElementDataFile = " fullfile(folder, "huge_abs.raw") "\n"]));
  write_bytes (fullfile (folder, "huge_abs.raw"), zeros (1, 16, "uint8"));
  write_bytes (fullfile (folder, "huge_z.mha"), uint8 (["NDims = 3\nDimSize = 100000 100000 100000\n" ...
    "ElementType = MET_FLOAT\nCompressedData = True\nCompressedDataSize = 16\nElementDataFile = LOCAL\n" zeros(1, 16)]));
  cases = {
    % input, the refusal's words
    "huge.nii",       "huge.nii is cut short: its header promises 2048000352 bytes";
    "gz_huge.nii.gz", "gz_huge.nii.gz cannot hold what its header declares: 2048000352 bytes";
    "huge.hdr",       "huge.img is cut short: its header promises 2048000000 bytes";
    "huge.gipl",      "huge.gipl is cut short: its header promises 2048000256 bytes";
    "huge.vtk",       "huge.vtk is cut short: its header promises 2048000";
    "huge.mha",       "huge.mha is cut short: its header promises 4000000000000000 bytes";
    "huge_abs.mhd",   "huge_abs.raw is cut short: its header promises 4000000000000000 bytes, the file holds 16.";
    "huge_z.mha",     "huge_z.mha cannot hold what its header declares: 4000000000000000 bytes";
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
  % Voxels spread over a list of files: the list must name a file for each
  % of the 100000 slices, and it names one.
  write_bytes (fullfile (folder, "slice.raw"), uint8 ([]));
  list = write_bytes (fullfile (folder, "list.mha"), uint8 (["NDims = 3\nDimSize = 100000 100000 100000\n" ...
    "ElementType = MET_FLOAT\nElementDataFile = LIST\nslice.raw\n"]));
  [status, err] = tool_run ("bytescale", list, output);
  expect_exception (status, err, output, ["Refusing " list ": its ElementDataFile names 1 files for the 100000 it needs"]);
  % Sizes that pass the checks but not the allocation fail there, with a
  % report that names the file: gzipped or deflated voxels, which the
  % header bounds only loosely, under a limit on the address space while the
  % count of a gzip file's bytes runs. 400 MB leave no room for the float
  % image of 512 MiB (ITK's MemoryAllocationError); 2400 MiB leave room
  % for the float image of 512 Mi byte voxels but not for ITK's buffer of
  % the bytes before their conversion (std::bad_alloc). AddressSanitizer
  % ends the process on such a request before ITK can see it, and reserves
  % more address space than any such limit.
  if (isempty (getenv ("ASAN_OPTIONS")))
    % Each holds 512 MiB of zeros; a gzip file may hold several gzip streams.
    niftiwrite (fullfile (folder, "bytes.nii"), zeros (4, 4, 4, "uint8"));
    write_bytes (fullfile (folder, "floats.nii"), put_bytes (nii(1:352), 42, int16 ([512 512 512])));
    write_bytes (fullfile (folder, "bytes.nii"), put_bytes (file_bytes (fullfile (folder, "bytes.nii"))(1:352), 42, int16 ([1024 1024 512])));
    for name = {"floats", "MET_FLOAT", "512 512 512"; "bytes", "MET_UCHAR", "1024 1024 512"}'
      write_bytes (fullfile (folder, [name{1} ".mha"]), uint8 (["NDims = 3\nDimSize = " name{3} ...
        "\nElementType = " name{2} "\nCompressedData = True\nElementDataFile = LOCAL\n"]));
    end
    system (sprintf (["cd '%s' && head -c 536870912 /dev/zero | gzip -1 > voxels.gz && gzip floats.nii bytes.nii && " ...
                      "for f in floats.nii.gz bytes.nii.gz floats.mha bytes.mha; do cat voxels.gz >> $f; done"], folder));
    cases = {
      % input, the shell's limits, the voxels named
      "floats.nii.gz", "ulimit -v 400000;",  "512 x 512 x 512";
      "floats.mha",    "ulimit -v 400000;",  "512 x 512 x 512";
      "bytes.nii.gz",  "ulimit -v 2457600;", "1024 x 1024 x 512";
      "bytes.mha",     "ulimit -v 2457600;", "1024 x 1024 x 512";
    };
    for k = 1:rows (cases)
      [name, limits, voxels] = cases{k, :};
      input = fullfile (folder, name);
      [status, err] = tool_run_under (limits, "bytescale", input, output);
      expect_true (status == 1 && isempty (strfind (err, "terminate")), "%s: status %d, [%s]", name, status, err);
      expect_exception (status, err, output, ["Reading " input " failed: there is not enough memory for its " voxels " voxels"]);
    end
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
  % NRRD headers naming their voxel files: one, a list and a numbered series.
  nrrd = "NRRD0004\ntype: float\ndimension: 3\nsizes: 6 5 2\nendian: little\nencoding: raw\n";
  write_bytes (fullfile (folder, "sl1.raw"), zeros (1, 120, "uint8"));
  system (sprintf ("cd '%s' && mkfifo sl2.raw", folder));
  write_bytes (fullfile (folder, "pipe.nhdr"), uint8 ([nrrd "data file: pipe.raw\n"]));
  write_bytes (fullfile (folder, "list.nhdr"), uint8 ([nrrd "data file: LIST\nsl1.raw\nsl2.raw\n"]));
  write_bytes (fullfile (folder, "series.nhdr"), uint8 ([nrrd "data file: sl%d.raw 1 2 1\n"]));
  niftiwrite (fullfile (folder, "two.nii"), single (rand (6, 5, 4, 2)));
  niftiwrite (fullfile (folder, "one.nii"), single (rand (6, 5, 4, 1, 1)));
  mhawrite (fullfile (folder, "two.mha"), single (rand (6, 5, 4, 2)));
  cases = {
    % input, output, the refusal's words with %s for the file refused (empty: read)
    "pipe.mha",   "out.mha", "Refusing to read %s: it is a pipe";
    "pipe.mhd",   "out.mha", "Refusing to read %s: it is a pipe";
    "pipe.hdr",   "out.mha", "Refusing to read %s: it is a pipe";
    % A 2-D output format makes the programs read the input's size early.
    "pipe.mha",   "out.png", "Refusing to read %s: it is a pipe";
    "pipe.hdr",   "out.png", "Refusing to read %s: it is a pipe";
    "pipe.nhdr",  "out.mha", "pipe.raw: it is a pipe";
    "list.nhdr",  "out.mha", "sl2.raw: it is a pipe";
    "series.nhdr", "out.mha", "sl2.raw: it is a pipe";
    "zero.mha",   "out.mha", "Refusing to read %s: it is a device";
    "folder.mha", "out.mha", "Refusing to read %s: it is a folder";
    "link.mha",   "out.mha", "";
    "two.nii",    "out.mha", "Refusing %s: it holds 2 volumes along axis 3";
    "two.mha",    "out.mha", "Refusing %s: it holds 2 volumes along axis 3";
    "one.nii",    "out.mha", "";
  };
  for k = 1:rows (cases)
    [name, output, refusal] = cases{k, :};
    input = fullfile (folder, name);
    output = fullfile (folder, output);
    % A pair's voxel file is the one refused.
    refusal = sprintf (refusal, regexprep (input, {'\.mhd$', '\.hdr$'}, {".raw", ".img"}));
    % A run that blocks is ended after a minute and fails the case.
    [status, err] = tool_run_under ("timeout 60", "bytescale", input, output);
    expect_true (status != 124, "%s to %s: still running after a minute", name, output);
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
  cases = {
    % value, the voxels set to it, their count
    NaN,  {2:4, 5:7, 3:5}, 27;
    Inf,  {2:4, 5:7, 3:5}, 27;
    -Inf, {2:4, 5:7, 3:5}, 27;
    NaN,  {12, 3, 2},      1;   % the last of its line
  };
  for k = 1:rows (cases)
    [value, voxels, count] = cases{k, :};
    x = single (rand (12, 11, 9));
    x(voxels{:}) = value;
    bad = fullfile (folder, "bad.mha");
    mhawrite (bad, x);
    report = {sprintf("%s holds %d of its 1188 voxels that are not finite", bad, count)};
    what = sprintf ("%d voxels of %g", count, value);
    expect_every_program_fails (bad, good, output, what, report);
  end
end

% ASCII VTK numbers are read as ITK's reader reads them, by C++ stream
% extraction into the file's type: a word it cannot read there would stop
% the reader without a word, and every later voxel would be 0 (or the
% type's limit). Such a word fails every program, named with its place;
% words that ITK does read are accepted.
function ascii_vtk_words_read_as_itk_reads_them ()
  [folder, cleanup] = fixture_dir ();
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (rand (5, 5, 5)));
  output = fullfile (folder, "out.mha");
  cases = {
    % the file's type, word 61 of 125, refused?
    "short",         "2.5",   true;
    "short",         "1e2",   true;
    "short",         "70000", true;
    "unsigned_char", "2.5",   true;
    "float",         "nan",   true;
    "float",         "inf",   true;
    "float",         "0x1p3", true;
    "float",         "1e999", true;
    "double",        "-nan",  true;
    "short",         "-7",    false;
    "float",         ".5",    false;
    "float",         "1e-999", false;  % read as 0, as a float parser would
  };
  for k = 1:rows (cases)
    [type, word, refused] = cases{k, :};
    words = arrayfun (@(v) sprintf ("%d", v), mod ((1:125) * 7, 50) + 1, "UniformOutput", false);
    words{61} = word;
    input = write_bytes (fullfile (folder, "words.vtk"), uint8 (["# vtk DataFile Version 3.0\nv\nASCII\n" ...
      "DATASET STRUCTURED_POINTS\nDIMENSIONS 5 5 5\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 125\n" ...
      "SCALARS s " type " 1\nLOOKUP_TABLE default\n" strjoin(words, "\n") "\n"]));
    what = sprintf ("%s %s", type, word);
    if (refused)
      report = {sprintf("%s holds a word that ITK's reader cannot read as %s: \"%s\", word 61 of 125", ...
                        input, type, word)};
      expect_clean_failure ("bytescale", {input, output}, output, what, report);
      expect_clean_failure ("blurtobytes", {input, output, "1"}, output, what, report);
      expect_clean_failure ("fieldregularizer", {good, input, output, "1", "1"}, output, what, report);
    else
      [status, err] = tool_run ("bytescale", input, output);
      expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", what, status, err);
      delete (output);
    end
  end
end

% A compressed MetaImage whose stream, or the CompressedDataSize read of
% it, inflates to fewer bytes than the header declares: MetaIO fills the
% rest with zeros and says nothing, so the stream's bytes are counted.
function short_compressed_metaimage ()
  [folder, cleanup] = fixture_dir ();
  output = fullfile (folder, "out.mha");
  raw = write_bytes (fullfile (folder, "voxels"), typecast (single (mod ((1:32^3) * 37, 101)), "uint8"));
  gzip (raw);
  stream = file_bytes ([raw ".gz"]);
  cases = {
    % name, DimSize, CompressedDataSize, the report (empty: read)
    "whole.mha",      "32 32 32", numel(stream),            "";
    "short_data.mha", "32 32 40", numel(stream),            "short_data.mha is cut short: its header promises 163840 bytes, the file holds 131072.";
    "short_size.mha", "32 32 32", floor(numel(stream) / 3), "short_size.mha is cut short: its header promises 131072 bytes";
  };
  for k = 1:rows (cases)
    [name, dims, size, report] = cases{k, :};
    input = write_bytes (fullfile (folder, name), [uint8(sprintf (["NDims = 3\nDimSize = %s\n" ...
      "ElementType = MET_FLOAT\nCompressedData = True\nCompressedDataSize = %d\nElementDataFile = LOCAL\n"], ...
      dims, size)) stream]);
    if (isempty (report))
      [status, err] = tool_run ("bytescale", input, output);
      expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", name, status, err);
      delete (output);
    else
      expect_clean_failure ("bytescale", {input, output}, output, name, {report});
      expect_clean_failure ("blurtobytes", {input, output, "1"}, output, name, {report});
      expect_clean_failure ("fieldregularizer", {input, input, output, "1", "1"}, output, name, {report});
    end
  end
end

% A JPEG cut inside the markers before its image data, or ending its image
% before any, crashed ITK's format probe; it is refused before ITK opens
% it. A file cut inside its image data is left to the read.
function jpeg_cut_in_its_header ()
  [folder, cleanup] = fixture_dir ();
  output = fullfile (folder, "out.mha");
  whole = fullfile (folder, "whole.jpg");
  imwrite (uint8 (reshape (mod ((1:64*48) * 7, 256), 64, 48)), whole);
  [status, err] = tool_run ("bytescale", whole, output);
  expect_true (status == 0 && isempty (err), "whole JPEG: status %d, [%s]", status, err);
  delete (output);
  bytes = file_bytes (whole);
  % The start of scan: its marker, then its length.
  scan = strfind (char (bytes), char ([255 218]))(1);
  scan_end = scan + 1 + double (bytes(scan + 2)) * 256 + double (bytes(scan + 3));
  damaged = {};
  for keep = unique ([32 64 100 140 scan + 2 scan_end - 1])
    damaged(end+1, :) = {bytes(1:keep), sprintf("cut to %d of %d bytes", keep, numel (bytes))};
  end
  damaged(end+1, :) = {[bytes(1:20) uint8([255 217]) bytes(21:end)], "an end of image before the image data"};
  for k = 1:rows (damaged)
    input = write_bytes (fullfile (folder, "damaged.jpg"), damaged{k, 1});
    report = {["Refusing to read " input ": its JPEG header is damaged"]};
    expect_clean_failure ("bytescale", {input, output}, output, damaged{k, 2}, report);
    expect_clean_failure ("blurtobytes", {input, output, "1"}, output, damaged{k, 2}, report);
    expect_clean_failure ("fieldregularizer", {input, input, output, "1", "1"}, output, damaged{k, 2}, report);
  end
end

% Every file a MetaImage's list or numbered series names is checked to be a
% regular file before anything opens it: a pipe among them would block the
% read for ever. A list or series must name a file for every slice. Each run is ended after 20 s, so such a block fails the
% case instead of holding the suite.
function list_and_series_files_checked ()
  [folder, cleanup] = fixture_dir ();
  output = fullfile (folder, "out.mha");
  for slice = 1:3
    write_bytes (fullfile (folder, sprintf ("slice%d.raw", slice)), typecast (single (rand (1, 30) + slice), "uint8"));
  end
  system (sprintf ("cd '%s' && mkfifo pipe2.raw pipe_slice003.raw && ln -s slice1.raw s001.raw && ln -s slice2.raw s002.raw && ln -s slice3.raw s003.raw && ln -s slice1.raw pipe_slice001.raw && ln -s slice2.raw pipe_slice002.raw", folder));
  header = "NDims = 3\nDimSize = 6 5 3\nElementType = MET_FLOAT\nElementDataFile = ";
  cases = {
    % header, its ElementDataFile and what follows, the refusal's words (empty: read)
    "list.mha",        "LIST\nslice1.raw\nslice2.raw\nslice3.raw\n", "";
    "series.mhd",      "s%03d.raw 1 3 1\n",                         "";
    "pipe_list.mha",   "LIST\nslice1.raw\npipe2.raw\nslice3.raw\n",  "pipe2.raw: it is a pipe";
    "pipe_series.mhd", "pipe_slice%03d.raw 1 3 1\n",                "pipe_slice003.raw: it is a pipe";
    "pipe_count.mhd",  "pipe_slice%03d.raw\n",                      "pipe_slice003.raw: it is a pipe";
    % Slices with no file: ITK would read them from uninitialised memory, or
    % end the process (SIGFPE for a series without a step, SIGSEGV for a
    % list's empty line).
    "no_step.mhd",     "s%03d.raw 1 3\n",                           "names 1 files for the 3 it needs";
    "backward.mhd",    "s%03d.raw 3 1 -1\n",                        "names 0 files for the 3 it needs";
    "gap_list.mha",    "LIST\nslice1.raw\n\nslice2.raw\nslice3.raw\n", "names 1 files for the 3 it needs";
  };
  for k = 1:rows (cases)
    [name, data_files, refused] = cases{k, :};
    input = write_bytes (fullfile (folder, name), uint8 (sprintf ([header "%s"], data_files)));
    if (isempty (refused))
      [status, err] = tool_run_under ("timeout 20", "bytescale", input, output);
      expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", name, status, err);
      delete (output);
      continue;
    end
    refusal = refused;
    runs = {{"bytescale", input, output}, {"blurtobytes", input, output, "1"}, ...
            {"fieldregularizer", input, input, output, "1", "1"}};
    for run = runs
      [status, err] = tool_run_under ("timeout 20", run{1}{:});
      expect_exception (status, err, output, refusal);
    end
  end
end

runcases ({@case_damaged_inputs, @truncated_volume_files, @tiff_directories_beyond_the_end, ...
           @huge_declared_sizes_refused_from_header, ...
           @inputs_refused_before_their_voxels, @non_finite_voxels_refused, @case_upper_case_gzip_names, ...
           @ascii_vtk_words_read_as_itk_reads_them, @short_compressed_metaimage, ...
           @jpeg_cut_in_its_header, @list_and_series_files_checked});
