function name = write_bytes (name, bytes)
  % Writes the uint8 row BYTES as the whole content of the file NAME and
  % returns NAME.
  fid = fopen (name, "w");
  fwrite (fid, bytes, "uint8");
  fclose (fid);
end
