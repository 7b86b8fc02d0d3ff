function want = rescaled_bytes (x)
  % The programs' stretch onto 0..255 as ITK's rescaling filter does it,
  % computed here in double from the extremes of X: x * scale + shift,
  % truncated toward zero, clamped.
  x = double (x);
  low = min (x(:));
  high = max (x(:));
  scale = 255 / (high - low);
  shift = 0 - low * scale;
  want = uint8 (min (max (fix (x * scale + shift), 0), 255));
end
