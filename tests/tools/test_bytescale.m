1;
% bytescale on real files: usage, the rescaling against its formula, the
% output geometry, the formats it writes and refuses, and its failures.
addpath (fileparts (mfilename ("fullpath")));

function usage_texts ()
  for args = {{}, {"in.mha"}}
    expect_usage ("bytescale", "  inputImageFile  outputImageFile  ", args{1});
  end
end

function rescaling_follows_formula ()
  rand ("seed", 7);
  inputs = {
    "wide float range",        single(-37.5 + 1237.5 * rand (12, 10, 8));
    "10 to 20",                single(10 + 10 * rand (12, 10, 8));
    "narrow range far from 0", single(1000 + 0.01 * rand (12, 10, 8));
    "stored as int16",         int16(round (-300 + 700 * rand (12, 10, 8)));
  };
  for k = 1:rows (inputs)
    [what, x] = inputs{k, :};
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    out = fullfile (folder, "out.mha");
    mhawrite (in, x, [0.5 2 3], [1 -2 3.25]);
    [status, err, stdout] = tool_run ("bytescale", in, out);
    expect_true (status == 0 && isempty (err) && isempty (stdout), ...
                 "%s: status %d, stderr [%s], stdout [%s]", what, status, err, stdout);
    [y, info] = mharead (out);
    expect_true (strcmp (info.element_type, "MET_UCHAR") && isa (y, "uint8"), "%s: voxel type %s", what, info.element_type);
    expect_true (isequal (info.dims, [12 10 8]), "%s: size %s", what, mat2str (info.dims));
    expect_true (isequal (info.spacing, [0.5 2 3]), "%s: spacing %s", what, mat2str (info.spacing));
    expect_true (isequal (info.offset, [1 -2 3.25]), "%s: origin %s", what, mat2str (info.offset));
    want = rescaled_bytes (x);
    bad = find (y != want, 1);
    expect_true (isempty (bad), "%s: voxel %d is %d, formula gives %d", what, bad, y(bad), want(bad));
    expect_true (min (y(:)) == 0 && any (max (y(:)) == [254 255]), "%s: range %d..%d", what, min (y(:)), max (y(:)));
  end
end

function identity_on_full_byte_range ()
  [folder, cleanup] = fixture_dir ();
  x = uint8 (reshape (mod (0:959, 256), 12, 10, 8));
  mhawrite (fullfile (folder, "in.mha"), x);
  tool_run ("bytescale", fullfile (folder, "in.mha"), fullfile (folder, "out.mha"));
  expect_true (isequal (mharead (fullfile (folder, "out.mha")), x), "0..255 input not mapped onto itself");
end

function extra_arguments_ignored ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, single (rand (6, 5, 4)));
  tool_run ("bytescale", in, fullfile (folder, "plain.mha"));
  [status, err] = tool_run ("bytescale", in, fullfile (folder, "extra.mha"), "2", "more words");
  expect_true (status == 0 && isempty (err), "extra arguments: status %d, stderr [%s]", status, err);
  expect_true (isequal (file_bytes (fullfile (folder, "plain.mha")), file_bytes (fullfile (folder, "extra.mha"))), ...
               "extra arguments changed the output file");
end

% ITK 5.2 guards the constant image: the scale becomes 255 / value (or 0
% for an all-zero image), which maps every voxel to 0.
function constant_image_maps_to_zero ()
  for value = [3, 0, -2]
    [folder, cleanup] = fixture_dir ();
    mhawrite (fullfile (folder, "in.mha"), single (value * ones (6, 5, 4)));
    [status, err] = tool_run ("bytescale", fullfile (folder, "in.mha"), fullfile (folder, "out.mha"));
    expect_true (status == 0 && isempty (err), "constant %g: status %d, stderr [%s]", value, status, err);
    y = mharead (fullfile (folder, "out.mha"));
    expect_true (all (y(:) == 0), "constant %g: output not all 0", value);
  end
end

% Each volume format is written and read back whole; that the output format
% is chosen from the name also shows its IO module is registered.
function volume_formats_round_trip ()
  rand ("seed", 3);
  x = single (rand (7, 6, 5));
  want = rescaled_bytes (x);
  for name = {"out.mhd", "out.nii", "out.nii.gz", "out.hdr", "out.vtk", "out.gipl", "out.nrrd", ...
              "out.nhdr", "out.mnc", "out.h5", "out.mrc", "out.pic", "out.dcm"}
    [folder, cleanup] = fixture_dir ();
    mhawrite (fullfile (folder, "in.mha"), x);
    written = fullfile (folder, name{1});
    [status, err] = tool_run ("bytescale", fullfile (folder, "in.mha"), written);
    expect_true (status == 0 && exist (written, "file"), "%s: status %d, stderr [%s]", name{1}, status, err);
    % Rescaling a 0..255 byte volume is the identity, so this reads it back.
    [status, err] = tool_run ("bytescale", written, fullfile (folder, "back.mha"));
    expect_true (status == 0, "%s not read back: [%s]", name{1}, err);
    back = mharead (fullfile (folder, "back.mha"));
    expect_true (isequal (back, want), "%s did not keep the volume", name{1});
  end
end

% ITK 5.2's Stimulate writer stores the bytes of an 8-bit volume in the
% ".sdt" data file but leaves "dataType:" empty in the ".spr" header, so ITK
% cannot read that output back ("Unrecognized type").
function stimulate_output_holds_bytes ()
  rand ("seed", 3);
  x = single (rand (7, 6, 5));
  [folder, cleanup] = fixture_dir ();
  mhawrite (fullfile (folder, "in.mha"), x);
  [status, err] = tool_run ("bytescale", fullfile (folder, "in.mha"), fullfile (folder, "out.spr"));
  expect_true (status == 0 && isempty (err), "Stimulate output: status %d, [%s]", status, err);
  expect_true (isequal (file_bytes (fullfile (folder, "out.sdt")), rescaled_bytes (x)(:)'), "out.sdt lacks the voxels");
  header = fileread (fullfile (folder, "out.spr"));
  expect_true (! isempty (strfind (header, "dim: 7 6 5")), "out.spr header: [%s]", header);
  % As a plain write of the name given would, the header names the data
  % file by that name.
  expect_true (! isempty (strfind (header, ["stimFileName: " fullfile(folder, "out.sdt") "\n"])), ...
               "out.spr names another data file: [%s]", header);
end

% A volume format that would not keep the image's geometry fails the write
% and leaves nothing: VTK and Stimulate keep no direction. NIfTI keeps a
% turned grid to within single precision. A 2-D image to PNG or TIFF is
% written as ITK writes it: the spacing of its two axes is kept, its origin
% and direction are dropped (read back as 0 and identity).
function geometry_kept_or_refused ()
  turned = "0.958527 0.243324 -0.148391 -0.230563 0.968097 0.0981226 0.167533 -0.0598396 0.984049";
  flipped = "-1 0 0 0 1 0 0 0 1";
  cases = {
    % output, size, spacing, origin, direction, whether it is kept
    "out.png", [12 10], [0.5 2 1], [0 0 0],       "1 0 0 0 1 0 0 0 1", true;
    "out.png", [12 10], [0.5 2 1], [1 -2 0],      "1 0 0 0 1 0 0 0 1", true;
    "out.tif", [12 10], [0.5 2 1], [1 -2 0],      "1 0 0 0 1 0 0 0 1", true;
    "out.png", [12 10], [0.5 2 3], [1 -2 5],      turned,              true;
    "out.vtk", [7 6 5], [0.5 2 3], [1 -2 3.25],   turned,              false;
    "out.vtk", [7 6 5], [0.5 2 3], [1 -2 3.25],   flipped,             false;
    "out.spr", [7 6 5], [0.5 2 3], [1 -2 3.25],   turned,              false;
    "out.nii", [7 6 5], [0.5 2 3], [123.456789 -98.7654321 0.001234567], turned, true;
  };
  for k = 1:rows (cases)
    [name, dims, spacing, origin, direction, kept] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    x = single (round (255 * rand (dims)));   % on the full byte range: stretched onto itself
    [x(1), x(end)] = deal (0, 255);
    mhawrite (in, x, spacing, origin);
    bytes = file_bytes (in);
    identity = "TransformMatrix = 1 0 0 0 1 0 0 0 1";
    at = strfind (char (bytes), identity);
    fid = fopen (in, "w");
    fwrite (fid, [bytes(1:at-1), uint8(["TransformMatrix = " direction]), bytes(at+numel (identity):end)]);
    fclose (fid);
    before = folder_state (folder);
    out = fullfile (folder, name);
    [status, err] = tool_run ("bytescale", in, out);
    if (! kept)
      expect_exception (status, err, out, "does not keep the image's geometry");
      expect_true (isequal (folder_state (folder), before), "%s (case %d): a file was written or changed", name, k);
    elseif (strcmp (name, "out.nii"))
      expect_true (status == 0 && isempty (err), "%s (case %d): status %d, [%s]", name, k, status, err);
    else
      expect_true (status == 0 && isempty (err), "%s (case %d): status %d, [%s]", name, k, status, err);
      tool_run ("bytescale", out, fullfile (folder, "back.mha"));
      [back, info] = mharead (fullfile (folder, "back.mha"));
      expect_true (isequal (back, uint8 (x)), "%s (case %d): voxels differ", name, k);
      expect_true (max (abs (info.spacing - [spacing(1:2) 1])) < 1e-6 && isequal (info.offset, [0 0 0]), ...
                   "%s (case %d): read back spacing %s origin %s", name, k, mat2str (info.spacing), mat2str (info.offset));
    end
  end
end

% The whole report of a refused write names the output as given, with the
% image's geometry and what was read back.
function geometry_refusal_report ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, single (rand (7, 6, 5)), [0.5 2 3], [1 -2 3.25]);
  bytes = char (file_bytes (in));
  write_bytes (in, uint8 (strrep (bytes, "TransformMatrix = 1 0 0", "TransformMatrix = -1 0 0")));
  out = fullfile (folder, "out.vtk");
  [status, err] = tool_run ("bytescale", in, out);
  want = ["Description: Writing " out " failed: its format does not keep the image's geometry " ...
          "(spacing [0.5, 2, 3], origin [1, -2, 3.25], direction [-1 0 0, 0 1 0, 0 0 1]; " ...
          "read back: spacing [0.5, 2, 3], origin [1, -2, 3.25], direction [1 0 0, 0 1 0, 0 0 1]); " ...
          "choose a format that does, such as .mha or .nii."];
  line = regexp (err, "Description:[^\n]*", "match", "once");
  expect_true (status == 1 && strcmp (line, want), "report: [%s], wanted [%s]", line, want);
end

% PNG would silently keep only the first slice and TIFF would drop the
% spacing of the third axis and the origin, so a volume with more than one
% slice is refused for every 2-D format before anything is written; JPEG
% and BMP are refused the same way.
function one_image_formats_refuse_volumes ()
  cases = {
    [12 10 8], "out.png";
    [12 10 8], "out.PNG";
    [12 10 8], "out.jpg";
    [12 10 8], "out.JPEG";
    [12 10 8], "out.bmp";
    [12 10 8], "out.jp2";   % JPEG 2000 would keep the first slice
    [12 10 8], "out.tif";
    [12 10 8], "out.TIFF";
    [6 5 2],   "out.png";   % the second slice alone would be lost
    [6 5 2],   "out.tif";
    [12 1 8],  "out.png";   % two axes, but PNG would keep one row of them
  };
  for k = 1:rows (cases)
    [dims, name] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    mhawrite (fullfile (folder, "in.mha"), single (rand (dims)), [1 1 1]);
    before = folder_state (folder);
    [status, err] = tool_run ("bytescale", fullfile (folder, "in.mha"), fullfile (folder, name));
    expect_exception (status, err, fullfile (folder, name), "Refusing to write");
    expect_true (! isempty (strfind (err, sprintf ("%d x %d x %d", dims))), "%s: size not reported: [%s]", name, err);
    expect_true (isequal (folder_state (folder), before), "%s: a file was written or changed", name);
    advice = regexp (err, "choose[^\n]*", "match", "once");
    expect_true (! isempty (advice) && isempty (strfind (lower (advice), "tif")), ...
                 "%s: the refusal recommends no format or TIFF: [%s]", name, err);
  end
end

% A true Analyze 7.5 pair (no NIfTI magic in its header) is read, although
% ITK prints a notice that the format is deprecated.
function analyze_pair_is_read ()
  rand ("seed", 9);
  for x = {single(100 * rand (7, 6, 5) - 30), int16(round (600 * rand (7, 6, 5) - 300))}
    [folder, cleanup] = fixture_dir ();
    analyzewrite (fullfile (folder, "in.hdr"), x{1}, [0.5 2 3]);
    [status, err] = tool_run ("bytescale", fullfile (folder, "in.hdr"), fullfile (folder, "out.mha"));
    expect_true (status == 0 && isempty (err), "%s Analyze pair: status %d, [%s]", class (x{1}), status, err);
    [y, info] = mharead (fullfile (folder, "out.mha"));
    expect_true (isequal (y, rescaled_bytes (x{1})), "%s Analyze pair: voxels differ", class (x{1}));
    expect_true (isequal (info.dims, [7 6 5]) && isequal (info.spacing, [0.5 2 3]), ...
                 "%s Analyze pair: geometry %s %s", class (x{1}), mat2str (info.dims), mat2str (info.spacing));
  end
end

% A 2-D input is a volume one voxel deep: PNG and multi-page-capable TIFF
% take it. ITK 5.2's JPEG and BMP writers refuse every 3-D image, even one
% voxel deep, so there it fails with ITK's own report and writes nothing.
function flat_input_to_image_formats ()
  rand ("seed", 5);
  x = single (100 * rand (12, 10));
  for name = {"out.png", "out.tif"}
    [folder, cleanup] = fixture_dir ();
    mhawrite (fullfile (folder, "in.mha"), x);
    [status, err] = tool_run ("bytescale", fullfile (folder, "in.mha"), fullfile (folder, name{1}));
    expect_true (status == 0, "2-D input to %s: status %d, [%s]", name{1}, status, err);
    tool_run ("bytescale", fullfile (folder, name{1}), fullfile (folder, "back.mha"));
    [back, info] = mharead (fullfile (folder, "back.mha"));
    expect_true (isequal (info.dims(1:2), [12 10]) && prod (info.dims) == 120, "%s size %s", name{1}, mat2str (info.dims));
    expect_true (isequal (back(:), rescaled_bytes (x)(:)), "%s lost voxel values", name{1});
  end
  refusals = {"out.jpg", "JPEG Writer can only write 2-dimensional images";
              "out.bmp", "BMPImageIO cannot write images with a dimension != 2"};
  for k = 1:rows (refusals)
    [name, description] = refusals{k, :};
    [folder, cleanup] = fixture_dir ();
    mhawrite (fullfile (folder, "in.mha"), x);
    [status, err] = tool_run ("bytescale", fullfile (folder, "in.mha"), fullfile (folder, name));
    expect_exception (status, err, fullfile (folder, name), description);
  end
end

% A DICOM file as GDCM's own tools write one, 16-bit, with no orientation
% (GDCM reports that as an error and takes the identity), is read; cut by
% its last pixel it fails.
function dicom_from_gdcm_tools_is_read ()
  [folder, cleanup] = fixture_dir ();
  levels = uint16 (reshape (mod ((0:209) * 389, 4096), 7, 6, 5));
  write_bytes (fullfile (folder, "v.raw"), typecast (levels(:)', "uint8"));
  input = fullfile (folder, "v.dcm");
  [status, text] = system (sprintf ("gdcmimg --size 7,6,5 --depth 16 '%s' '%s'", ...
                                    fullfile (folder, "v.raw"), input));
  expect_true (status == 0, "gdcmimg failed: %s", text);
  output = fullfile (folder, "out.mha");
  [status, err] = tool_run ("bytescale", input, output);
  expect_true (status == 0 && isempty (err), "status %d, [%s]", status, err);
  expect_true (isequal (mharead (output), rescaled_bytes (levels)), "voxels differ");
  delete (output);
  whole = file_bytes (input);
  write_bytes (input, whole(1:end-2));
  [status, err] = tool_run ("bytescale", input, output);
  expect_exception (status, err, output, "v.dcm");
end

% A picture or volume with several values per voxel is read as ITK folds
% it into one value: a grey palette PNG or BMP (ITK expands a BMP palette
% into three equal values), an RGB PNG and a three-channel MetaImage.
function colour_read_as_its_luminance ()
  [folder, cleanup] = fixture_dir ();
  inputs = colour_inputs (folder);
  for k = 1:rows (inputs)
    [input, luminance] = inputs{k, :};
    output = fullfile (folder, "out.mha");
    [status, err] = tool_run ("bytescale", input, output);
    expect_true (status == 0, "%s: status %d, [%s]", input, status, err);
    expect_true (isequal (mharead (output), rescaled_bytes (luminance)), "%s: not its luminance", input);
  end
end

% libtiff and libpng warn about metadata they skip, and still read every
% voxel: a volume with a private TIFF tag, and a slice with a colour
% profile chunk too short to use, are read like any other file.
function metadata_warnings_do_not_fail_a_read ()
  x = uint8 (reshape (mod ((1:12*10*8) * 37, 256), 12, 10, 8));
  [folder, cleanup] = fixture_dir ();
  tiffwrite (fullfile (folder, "tagged.tif"), x, 65000);
  imwrite (x(:, :, 1)', fullfile (folder, "plain.png"));
  png = file_bytes (fullfile (folder, "plain.png"));
  after_header = 8 + 12 + 13;   % the signature and the image header chunk
  write_bytes (fullfile (folder, "profiled.png"), ...
               [png(1:after_header) png_chunk("iCCP", uint8 ("ab\0\0")) png(after_header + 1:end)]);
  cases = {"tagged.tif", x; "profiled.png", x(:, :, 1)};
  for k = 1:rows (cases)
    [name, want] = cases{k, :};
    out = fullfile (folder, "out.mha");
    [status, err] = tool_run ("bytescale", fullfile (folder, name), out);
    expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", name, status, err);
    expect_true (isequal (mharead (out), rescaled_bytes (want)), "%s: voxels differ", name);
  end
end

% A PNG chunk: length, type, data and the CRC-32 of type and data.
function chunk = png_chunk (type, data)
  body = [uint8(type) data];
  crc = uint32 (4294967295);
  for byte = body
    crc = bitxor (crc, uint32 (byte));
    for bit = 1:8
      crc = bitxor (bitshift (crc, -1), uint32 (3988292384) * bitand (crc, 1));
    end
  end
  big_endian = @(value) fliplr (typecast (uint32 (value), "uint8"));
  chunk = [big_endian(numel (data)) body big_endian(bitxor (crc, uint32 (4294967295)))];
end

function failures_are_reported ()
  cases = {
    % input exists, output name, text the report must hold
    false, "out.mha",        "Could not create IO object for reading file";
    true,  "out",            "Could not create IO object for writing file";
    false, "out",            "Could not create IO object for writing file";   % output chosen first
    true,  "no/such/out.mha", "no/such/out.mha";
  };
  for k = 1:rows (cases)
    [has_input, name, description] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    if (has_input)
      mhawrite (in, single (rand (6, 5, 4)));
    end
    [status, err, out] = tool_run ("bytescale", in, fullfile (folder, name));
    expect_exception (status, err, fullfile (folder, name), description);
    expect_true (isempty (out), "failure wrote to standard output: [%s]", out);
  end
end

runcases ({@usage_texts, @rescaling_follows_formula, @identity_on_full_byte_range, ...
           @extra_arguments_ignored, @constant_image_maps_to_zero, @volume_formats_round_trip, @stimulate_output_holds_bytes, ...
           @geometry_kept_or_refused, @geometry_refusal_report, @one_image_formats_refuse_volumes, @analyze_pair_is_read, ...
           @flat_input_to_image_formats, @dicom_from_gdcm_tools_is_read, @colour_read_as_its_luminance, ...
           @metadata_warnings_do_not_fail_a_read, @failures_are_reported});
