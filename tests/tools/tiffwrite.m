function tiffwrite (file, data, extra_tag)
  % Writes DATA (uint8, up to three axes) as an uncompressed little-endian
  % TIFF FILE, one 8-bit greyscale page per slice along the third axis,
  % first index along a row. Every page's directory comes first and the
  % voxels last, so the file's last byte is a voxel. EXTRA_TAG, when
  % given, adds a SHORT tag of that number (with value 7) to every page.
  dims = [size(data) 1](1:3);
  page_bytes = dims(1) * dims(2);
  entries = [256 3 dims(1); 257 3 dims(2); 258 3 8; 259 3 1; 262 3 1; 273 4 0; ...
             277 3 1; 278 3 dims(2); 279 4 page_bytes];
  if (nargin > 2)
    entries(end+1, :) = [extra_tag 3 7];
  end
  ifd_bytes = 2 + 12 * rows (entries) + 4;
  data_start = 8 + dims(3) * ifd_bytes;
  bytes = [uint8([73 73 42 0]) typecast(uint32 (8), "uint8")];
  for page = 1:dims(3)
    entries(6, 3) = data_start + (page - 1) * page_bytes;   % StripOffsets
    next = (page < dims(3)) * (8 + page * ifd_bytes);
    bytes = [bytes typecast(uint16 (rows (entries)), "uint8")];
    for k = 1:rows (entries)
      [tag, type, value] = deal (entries(k, 1), entries(k, 2), entries(k, 3));
      if (type == 3)
        field = typecast (uint16 ([value 0]), "uint8");
      else
        field = typecast (uint32 (value), "uint8");
      end
      bytes = [bytes typecast(uint16 ([tag type]), "uint8") typecast(uint32 (1), "uint8") field];
    end
    bytes = [bytes typecast(uint32 (next), "uint8")];
  end
  write_bytes (file, [bytes reshape(data, 1, [])]);
end
