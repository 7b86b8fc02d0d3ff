function analyzewrite (header_file, data, spacing)
  % Writes DATA (single or int16, up to three axes) as a true Analyze 7.5
  % pair: a 348-byte header HEADER_FILE (".hdr", without NIfTI's magic) and
  % the voxels in the ".img" beside it, little-endian, first index fastest.
  types = struct ("single", [16 32], "int16", [4 16]);
  type = types.(class (data));
  dims = [size(data) 1 1](1:3);
  h = zeros (1, 348, "uint8");
  h = put_bytes (h, 0, int32 (348));     % sizeof_hdr
  h = put_bytes (h, 32, int32 (16384));  % extents
  h(39) = uint8 ("r");                   % regular
  h = put_bytes (h, 40, int16 ([3 dims 1 0 0 0]));
  h = put_bytes (h, 70, int16 (type));   % datatype, bitpix
  h = put_bytes (h, 76, single ([0 spacing 0 0 0 0]));
  write_bytes (header_file, h);
  write_bytes ([header_file(1:end-4) ".img"], typecast (data(:)', "uint8"));
end
