function niftiwrite (file, data, slope, intercept)
  % Writes DATA (int16, uint8 or single; up to five axes, first index
  % fastest) as a NIfTI-1 image FILE, little-endian, spacing 1, origin 0
  % and the orientation that ITK reads as the identity (NIfTI's axes point
  % the other way along x and y): one file for ".nii" (gzipped for ".nii.gz"), a
  % header with the voxels in the ".img" beside it for ".hdr". The stored voxels are DATA itself; a reader that applies
  % the header's scaling sees SLOPE * DATA + INTERCEPT (default 1 and 0).
  if (nargin < 3)
    slope = 1;
  end
  if (nargin < 4)
    intercept = 0;
  end
  types = struct ("uint8", [2 8], "int16", [4 16], "single", [16 32]);
  type = types.(class (data));
  dims = size (data);
  dims(end+1:3) = 1;
  h = zeros (1, 352, "uint8");  % the header and an empty extension flag
  h = put_bytes (h, 0, int32 (348));                         % sizeof_hdr
  h = put_bytes (h, 40, int16 ([numel(dims) dims ones(1, 7 - numel (dims))]));
  h = put_bytes (h, 70, int16 (type));                       % datatype, bitpix
  h = put_bytes (h, 76, single ([1 ones(1, 7)]));            % qfac, pixdim
  h = put_bytes (h, 108, single ([352 slope intercept]));    % vox_offset, scl_slope, scl_inter
  h(124) = uint8 (10);                                 % xyzt_units: mm, s
  h = put_bytes (h, 254, int16 (1));                         % sform_code: scanner
  h = put_bytes (h, 280, single ([-1 0 0 0; 0 -1 0 0; 0 0 1 0]'(:)'));  % srow_x, srow_y, srow_z
  voxels = typecast (data(:)', "uint8");
  if (strcmp (file(end-3:end), ".hdr"))
    h = put_bytes (h(1:348), 108, single (0));  % the voxels start the ".img"
    h(345:348) = uint8 ("ni1\0");
    write_bytes (file, h);
    write_bytes ([file(1:end-4) ".img"], voxels);
    return;
  end
  h(345:348) = uint8 ("n+1\0");
  compressed = strcmp (file(end-2:end), ".gz");
  plain = file(1:end - 3 * compressed);
  write_bytes (plain, [h voxels]);
  if (compressed)
    gzip (plain);
    delete (plain);
  end
end
