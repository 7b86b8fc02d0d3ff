function mhawrite (filename, data, spacing, offset)
  % MHAWRITE  Write an array as a MetaImage file that ITK and the field tools read.
  %
  %   mhawrite (FILENAME, DATA)
  %   mhawrite (FILENAME, DATA, SPACING)
  %   mhawrite (FILENAME, DATA, SPACING, OFFSET)
  %
  % DATA is a numeric or logical array; its class sets the voxel type:
  %   single MET_FLOAT, double MET_DOUBLE, uint8 MET_UCHAR (also logical),
  %   int8 MET_CHAR, uint16 MET_USHORT, int16 MET_SHORT, uint32 MET_UINT,
  %   int32 MET_INT, uint64 MET_ULONG_LONG, int64 MET_LONG_LONG.
  % The first array index runs fastest in the file, as the first image axis
  % does in ITK, so DATA(x, y, z) is voxel (x-1, y-1, z-1).
  %
  % SPACING and OFFSET (origin) give one value per axis; they default to 1
  % and 0. The image has as many axes as the longest of size (DATA), SPACING
  % and OFFSET, so a 12x10 array written with SPACING [1 1 1] is a 3-D image
  % one voxel deep, while without it the file holds a 2-D image.
  %
  % A name ending in ".mhd" gets a detached header: the voxels go to a file
  % of the same name ending in ".raw" next to it. Any other name (normally
  % ".mha") holds header and voxels in one file (ElementDataFile = LOCAL).
  % Voxels are written little-endian and uncompressed.

  if (nargin < 2)
    print_usage ();
  end
  if (nargin < 3)
    spacing = [];
  end
  if (nargin < 4)
    offset = [];
  end
  if (! (isnumeric (data) || islogical (data)) || ! isreal (data))
    error ("mhawrite: DATA must be a real numeric or logical array");
  end
  if (islogical (data))
    data = uint8 (data);
  end

  dims = size (data);
  ndim = max ([numel(dims), numel(spacing), numel(offset)]);
  dims(end+1:ndim) = 1;
  spacing = fill_axes (spacing, ndim, 1, "SPACING");
  offset = fill_axes (offset, ndim, 0, "OFFSET");
  if (any (spacing <= 0))
    error ("mhawrite: SPACING must be positive");
  end

  [element_type, precision] = element_type_of (class (data));

  [folder, base, ext] = fileparts (filename);
  detached = strcmpi (ext, ".mhd");
  if (detached)
    data_name = [base ".raw"];
  else
    data_name = "LOCAL";
  end

  % ITK reads the axes in this order of keys; TransformMatrix is identity.
  header = sprintf ("ObjectType = Image\nNDims = %d\nBinaryData = True\n", ndim);
  header = [header sprintf("BinaryDataByteOrderMSB = False\nCompressedData = False\n")];
  header = [header "TransformMatrix =" sprintf(" %d", eye (ndim)) "\n"];
  header = [header "Offset =" sprintf(" %.17g", offset) "\n"];
  header = [header "ElementSpacing =" sprintf(" %.17g", spacing) "\n"];
  header = [header "DimSize =" sprintf(" %d", dims) "\n"];
  header = [header sprintf("ElementType = %s\nElementDataFile = %s\n", element_type, data_name)];

  fid = open_or_fail (filename);
  fwrite (fid, header, "char");
  if (detached)
    fclose (fid);
    fid = open_or_fail (fullfile (folder, data_name));
  end
  count = fwrite (fid, data(:), precision);
  fclose (fid);
  if (count != numel (data))
    error ("mhawrite: wrote %d of %d voxels to %s", count, numel (data), filename);
  end
end

function values = fill_axes (values, ndim, default, what)
  values = double (values(:)');
  if (isempty (values))
    values = repmat (default, 1, ndim);
  elseif (numel (values) != ndim)
    error ("mhawrite: %s has %d values for an image of %d axes", what, numel (values), ndim);
  end
end

function [element_type, precision] = element_type_of (cls)
  types = struct ("single", "MET_FLOAT", "double", "MET_DOUBLE", "uint8", "MET_UCHAR",
                  "int8", "MET_CHAR", "uint16", "MET_USHORT", "int16", "MET_SHORT",
                  "uint32", "MET_UINT", "int32", "MET_INT", "uint64", "MET_ULONG_LONG",
                  "int64", "MET_LONG_LONG");
  if (! isfield (types, cls))
    error ("mhawrite: no MetaImage element type for class %s", cls);
  end
  element_type = types.(cls);
  precision = cls;
end

function fid = open_or_fail (name)
  [fid, msg] = fopen (name, "w", "ieee-le");
  if (fid < 0)
    error ("mhawrite: cannot open %s: %s", name, msg);
  end
end
