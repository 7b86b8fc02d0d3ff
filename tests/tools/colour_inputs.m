function inputs = colour_inputs (folder)
  % Files with several values per voxel, written into FOLDER, as rows of
  % {file, the single volume ITK's reader makes of it}: ITK folds colour
  % into its luminance, (2125 R + 7154 G + 721 B) / 10000 in double, so a
  % grey palette keeps its levels exactly. Pictures are 6 x 5; the
  % MetaImage is a 6 x 5 x 4 volume of three channels.
  levels = uint8 (reshape (mod ((0:29) * 37, 211) + 20, 6, 5));
  grey_palette = repmat ((0:255)' / 255, 1, 3);
  rgb = cat (3, levels, 255 - levels, bitxor (levels, 85));
  luminance = @(c) single ((2125 * double (c(:, :, :, 1)) + 7154 * double (c(:, :, :, 2)) ...
                            + 721 * double (c(:, :, :, 3))) / 10000);

  imwrite (levels, grey_palette, fullfile (folder, "palette.png"));
  imwrite (levels, grey_palette, fullfile (folder, "grey8.bmp"));
  imwrite (rgb, fullfile (folder, "rgb.png"));
  % imwrite stores rows as image rows; ITK's first index runs along a row.
  inputs = {fullfile(folder, "palette.png"), single(levels');
            fullfile(folder, "grey8.bmp"),   single(levels');
            fullfile(folder, "rgb.png"),     luminance(permute (rgb, [2 1 4 3]))};

  channels = reshape (uint8 (mod ((1:3*6*5*4) * 53, 256)), 3, 6, 5, 4);
  fid = fopen (fullfile (folder, "rgb.mha"), "w");
  fprintf (fid, "NDims = 3\nDimSize = 6 5 4\nElementNumberOfChannels = 3\n");
  fprintf (fid, "ElementType = MET_UCHAR\nElementDataFile = LOCAL\n");
  fwrite (fid, channels);
  fclose (fid);
  inputs(end+1, :) = {fullfile(folder, "rgb.mha"), luminance(permute (channels, [2 3 4 1]))};
end
