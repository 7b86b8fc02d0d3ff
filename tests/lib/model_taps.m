function [voxels, weights] = model_taps (table, p, dim, order)
  % The kernel taps around sample point P (three singles) that lie inside a
  % grid of size DIM, in visiting order (first axis outermost, third
  % innermost), written out from the sampling rules in single arithmetic:
  % 1-based voxel indices and weights (w(b - f1)·w(a - f0))·w(c - f2), each
  % factor read from TABLE at (t·1000 + 2000) truncated, every step rounded
  % to single. Interpolation order 3 visits offsets -1..2, 2 visits -1..1,
  % any other 0..1.
  if (order == 3)
    offsets = -1:2;
  elseif (order == 2)
    offsets = -1:1;
  else
    offsets = 0:1;
  end
  voxels = zeros (1, 0);
  weights = zeros (1, 0, "single");
  base = floor (double (p));
  if (any (! isfinite (base)))
    return;
  end
  f = single (p) - single (base);
  factor = @(t) table(1 + fix (single (single (t) * single (1000)) + single (2000)));
  for a = offsets
    for b = offsets
      for c = offsets
        t = base + [a b c];
        if (any (t < 0 | t >= dim))
          continue;
        end
        voxels(end+1) = 1 + t(1) + dim(1) * t(2) + dim(1) * dim(2) * t(3);
        weights(end+1) = (factor (single (b) - f(2)) * factor (single (a) - f(1))) ...
                         * factor (single (c) - f(3));
      end
    end
  end
end
