function bytes = file_bytes (path)
  % The whole content of the file PATH as a uint8 row.
  [fid, msg] = fopen (path, "r");
  if (fid < 0)
    error ("cannot open %s: %s", path, msg);
  end
  bytes = fread (fid, Inf, "*uint8")';
  fclose (fid);
end
