function tiffwrite (file, data, extra_tag, layout)
  % Writes DATA (uint8, up to three axes) as an uncompressed TIFF FILE, one
  % 8-bit greyscale page per slice along the third axis, first index along
  % a row. Every page's directory comes first and the voxels last, so the
  % file's last byte is a voxel. EXTRA_TAG, when given and not empty, adds
  % a SHORT tag of that number (with value 7) to every page. LAYOUT is "II"
  % (little-endian, the default), "MM" (big-endian) or "BigTIFF" (its
  % little-endian 64-bit form).
  if (nargin < 4)
    layout = "II";
  end
  big = strcmp (layout, "BigTIFF");
  % The width of a directory's entry count, of an entry's value count and
  % value field, and of an offset.
  count_type = {"uint16", "uint64"}{big + 1};
  field_type = {"uint32", "uint64"}{big + 1};
  number = @(value, type) typecast (in_byte_order (cast (value, type), layout), "uint8");
  dims = [size(data) 1](1:3);
  page_bytes = dims(1) * dims(2);
  entries = [256 3 dims(1); 257 3 dims(2); 258 3 8; 259 3 1; 262 3 1; 273 4 0; ...
             277 3 1; 278 3 dims(2); 279 4 page_bytes];
  if (nargin > 2 && ! isempty (extra_tag))
    entries(end+1, :) = [extra_tag 3 7];
  end
  field_bytes = numel (number (0, field_type));
  ifd_bytes = numel (number (0, count_type)) + rows (entries) * (4 + 2 * field_bytes) + field_bytes;
  if (big)
    bytes = [uint8("II") number([43 8 0], "uint16") number(16, "uint64")];
  else
    bytes = [uint8(layout) number(42, "uint16") number(8, "uint32")];
  end
  first_ifd = numel (bytes);
  data_start = first_ifd + dims(3) * ifd_bytes;
  for page = 1:dims(3)
    entries(6, 3) = data_start + (page - 1) * page_bytes;   % StripOffsets
    next = (page < dims(3)) * (first_ifd + page * ifd_bytes);
    bytes = [bytes number(rows (entries), count_type)];
    for k = 1:rows (entries)
      [tag, type, value] = deal (entries(k, 1), entries(k, 2), entries(k, 3));
      % A value lies at the start of its field, in the file's byte order.
      value_bytes = number (value, {"uint32", "uint16"}{(type == 3) + 1});
      field = [value_bytes zeros(1, field_bytes - numel (value_bytes), "uint8")];
      bytes = [bytes number([tag type], "uint16") number(1, field_type) field];
    end
    bytes = [bytes number(next, field_type)];
  end
  write_bytes (file, [bytes reshape(data, 1, [])]);
end

function values = in_byte_order (values, layout)
  if (strcmp (layout, "MM"))
    values = swapbytes (values);
  end
end
