function t = kernel_table (kind)
  % A kernel sampled at step 0.001 on [-2, 2] (4001 singles, entry 2001 at
  % 0) as the host fills SPLY_SET and SPLY_GET: "linear" or "cubic" B-spline.
  x = abs ((0:4000) - 2000) / 1000;
  switch (kind)
    case "linear"
      t = max (0, 1 - x);
    case "cubic"
      t = (x < 1) .* (2/3 - x.^2 + x.^3 / 2) + (x >= 1 & x < 2) .* (2 - x).^3 / 6;
    otherwise
      error ("kernel_table: unknown kind %s", kind);
  end
  t = single (t);
end
