function [data, info] = mharead (filename)
  % MHAREAD  Read a MetaImage file (".mha" or ".mhd"), such as ITK writes.
  %
  %   [DATA, INFO] = mharead (FILENAME)
  %
  % DATA keeps the stored voxel type (MET_FLOAT gives single, MET_UCHAR
  % uint8, MET_DOUBLE double, MET_CHAR int8, MET_SHORT int16, MET_USHORT
  % uint16, MET_INT int32, MET_UINT uint32, MET_LONG_LONG int64,
  % MET_ULONG_LONG uint64) and has the size DimSize, the first image axis
  % along the first array index: voxel (x, y, z) is DATA(x+1, y+1, z+1).
  % An image with several components per voxel (ElementNumberOfChannels)
  % gets them along an extra first index.
  %
  % INFO holds what the header says of the geometry and the storage:
  %   dims          DimSize, one value per axis (trailing 1s kept)
  %   spacing       ElementSpacing (ElementSize if absent; else all 1)
  %   offset        Offset, also named Origin or Position (else all 0)
  %   element_type  ElementType, e.g. "MET_FLOAT"
  %   header        every key of the header with its text value
  %
  % Voxels may follow the header (ElementDataFile = LOCAL) or lie in one
  % raw file named by ElementDataFile, relative to the header's folder; they
  % are read in the byte order of BinaryDataByteOrderMSB (or
  % ElementByteOrderMSB). Compressed data, lists of data files and ASCII
  % data are not supported.

  [fid, msg] = fopen (filename, "r");
  if (fid < 0)
    error ("mharead: cannot open %s: %s", filename, msg);
  end
  unwind_protect
    [header, data_start] = read_header (fid, filename);
  unwind_protect_cleanup
    fclose (fid);
  end_unwind_protect

  info.header = header;
  info.dims = numbers (header, {"DimSize"}, []);
  if (isempty (info.dims))
    error ("mharead: %s has no DimSize", filename);
  end
  ndim = numel (info.dims);
  info.spacing = numbers (header, {"ElementSpacing", "ElementSize"}, ones (1, ndim));
  info.offset = numbers (header, {"Offset", "Origin", "Position"}, zeros (1, ndim));
  info.element_type = text_value (header, "ElementType", "");

  if (is_true (text_value (header, "CompressedData", "False")))
    error ("mharead: %s holds compressed data, which is not supported", filename);
  end
  if (! is_true (text_value (header, "BinaryData", "True")))
    error ("mharead: %s holds ASCII data, which is not supported", filename);
  end
  msb = is_true (text_value (header, "BinaryDataByteOrderMSB", ...
                             text_value (header, "ElementByteOrderMSB", "False")));
  channels = str2double (text_value (header, "ElementNumberOfChannels", "1"));

  cls = class_of (info.element_type, filename);
  count = channels * prod (info.dims);
  if (msb)
    order = "ieee-be";
  else
    order = "ieee-le";
  end

  data_file = header.ElementDataFile;
  if (strcmp (data_file, "LOCAL"))
    % Reopen in the data's byte order at the first byte after the header.
    raw = fopen (filename, "r", order);
    fseek (raw, data_start, SEEK_SET);
  else
    if (strcmpi (strtok (data_file), "LIST") || any (data_file == "%"))
      error ("mharead: %s spreads its data over several files, which is not supported", filename);
    end
    raw = fopen (fullfile (fileparts (filename), data_file), "r", order);
    if (raw < 0)
      error ("mharead: cannot open the data file %s of %s", data_file, filename);
    end
  end
  [data, got] = fread (raw, count, ["*" cls]);
  fclose (raw);
  if (got != count)
    error ("mharead: %s holds %d of its %d values", filename, got, count);
  end

  if (channels == 1)
    shape = info.dims;
  else
    shape = [channels, info.dims];
  end
  data = reshape (data, [shape, 1]);
end

% The header is "Key = Value" lines; ElementDataFile is always the last.
function [header, data_start] = read_header (fid, filename)
  header = struct ();
  while (true)
    line = fgetl (fid);
    if (! ischar (line))
      error ("mharead: %s ends before ElementDataFile", filename);
    end
    eq = index (line, "=");
    if (eq == 0)
      continue;
    end
    key = strtrim (line(1:eq-1));
    header.(key) = strtrim (line(eq+1:end));
    if (strcmp (key, "ElementDataFile"))
      data_start = ftell (fid);
      return;
    end
  end
end

function values = numbers (header, keys, default)
  values = default;
  for k = 1:numel (keys)
    if (isfield (header, keys{k}))
      values = sscanf (header.(keys{k}), "%f")';
      return;
    end
  end
end

function value = text_value (header, key, default)
  if (isfield (header, key))
    value = header.(key);
  else
    value = default;
  end
end

function yes = is_true (value)
  yes = any (strcmpi (value, {"True", "1"}));
end

function cls = class_of (element_type, filename)
  types = struct ("MET_FLOAT", "single", "MET_DOUBLE", "double", "MET_UCHAR", "uint8",
                  "MET_CHAR", "int8", "MET_USHORT", "uint16", "MET_SHORT", "int16",
                  "MET_UINT", "uint32", "MET_INT", "int32", "MET_ULONG", "uint32",
                  "MET_LONG", "int32", "MET_ULONG_LONG", "uint64", "MET_LONG_LONG", "int64");
  if (! isfield (types, element_type))
    error ("mharead: %s has the unsupported ElementType \"%s\"", filename, element_type);
  end
  cls = types.(element_type);
end
