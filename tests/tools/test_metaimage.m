1;
% The MetaImage reader and writer that the tests and the examples use to
% hand volumes to the programs and read their results.
addpath (fileparts (mfilename ("fullpath")));

function every_class_round_trips ()
  classes = {"single", "double", "uint8", "int8", "uint16", "int16", "uint32", "int32", "uint64", "int64"};
  [folder, cleanup] = fixture_dir ();
  for k = 1:numel (classes)
    x = cast (reshape (mod ((1:60) * 37, 101), 5, 4, 3), classes{k});
    if (! strncmp (classes{k}, "uint", 4))
      x = x - 50;
    end
    for name = {"v.mha", "v.mhd"}
      file = fullfile (folder, name{1});
      mhawrite (file, x, [0.5 2 3], [1 -2 3.25]);
      [y, info] = mharead (file);
      expect_true (isa (y, classes{k}) && isequal (y, x), "%s in %s: voxels differ", classes{k}, name{1});
      expect_true (isequal (info.dims, [5 4 3]) && isequal (info.spacing, [0.5 2 3]) ...
                   && isequal (info.offset, [1 -2 3.25]), "%s in %s: geometry differs", classes{k}, name{1});
    end
  end
  expect_true (exist (fullfile (folder, "v.raw"), "file") == 2, "the .mhd header has no .raw beside it");
end

% The number of axes is the longest of the array's size, the spacing and
% the origin, so a flat array can be written as a volume one voxel deep.
function axes_from_size_spacing_and_origin ()
  [folder, cleanup] = fixture_dir ();
  cases = {
    % array size, spacing, origin, DimSize read back
    [6 4],   [],      [],        [6 4];
    [6 4],   [1 1 1], [],        [6 4 1];
    [6 4],   [],      [0 0 0 0], [6 4 1 1];
    [6 4 2], [],      [],        [6 4 2];
  };
  for k = 1:rows (cases)
    [dims, spacing, offset, want] = cases{k, :};
    file = fullfile (folder, "a.mha");
    mhawrite (file, zeros (dims, "single"), spacing, offset);
    [~, info] = mharead (file);
    expect_true (isequal (info.dims, want), "size %s: DimSize %s, expected %s", mat2str (dims), ...
                 mat2str (info.dims), mat2str (want));
  end
end

% Files from elsewhere: big-endian voxels, Origin instead of Offset,
% channels per voxel, and what the reader refuses.
function foreign_headers ()
  [folder, cleanup] = fixture_dir ();
  file = fullfile (folder, "f.mha");
  write_raw (file, "NDims = 2\nDimSize = 3 2\nOrigin = 4 5\nBinaryDataByteOrderMSB = True\nElementType = MET_SHORT\nElementDataFile = LOCAL\n", ...
             int16 ([1 -2 300 4 5 -600]), "ieee-be");
  [y, info] = mharead (file);
  expect_true (isequal (y, int16 ([1 4; -2 5; 300 -600])), "big-endian voxels misread");
  expect_true (isequal (info.offset, [4 5]) && isequal (info.spacing, [1 1]), "Origin or default spacing misread");

  write_raw (file, "NDims = 2\nDimSize = 2 2\nElementNumberOfChannels = 3\nElementType = MET_UCHAR\nElementDataFile = LOCAL\n", ...
             uint8 (1:12), "ieee-le");
  y = mharead (file);
  expect_true (isequal (size (y), [3 2 2]) && isequal (y(:)', uint8 (1:12)), "channels misread");

  refusals = {"CompressedData = True\n", "compressed"; "", "holds 3 of its 4"};
  for k = 1:rows (refusals)
    write_raw (file, ["NDims = 1\nDimSize = 4\n" refusals{k, 1} "ElementType = MET_UCHAR\nElementDataFile = LOCAL\n"], ...
               uint8 (1:3), "ieee-le");
    try
      mharead (file);
      error ("no error for [%s]", refusals{k, 1});
    catch err
      expect_true (! isempty (strfind (err.message, refusals{k, 2})), "message [%s]", err.message);
    end
  end
end

function write_raw (file, header, values, order)
  fid = fopen (file, "w", order);
  fprintf (fid, header);
  fwrite (fid, values, class (values));
  fclose (fid);
end

runcases ({@every_class_round_trips, @axes_from_size_spacing_and_origin, @foreign_headers});
