function bytes = put_bytes (bytes, offset, values)
  % BYTES (a uint8 row) with the native-endian bytes of VALUES written from
  % 0-based OFFSET on, as a C struct's fields are laid out in a header.
  raw = typecast (values(:)', "uint8");
  bytes(offset + (1:numel (raw))) = raw;
end
