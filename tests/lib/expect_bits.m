function expect_bits (got, want, what)
  % Compares two single arrays bit for bit (NaN payloads and the sign of
  % zero included), reporting the first differing element.
  if (nargin < 3)
    what = "result";
  end
  if (! isa (got, "single"))
    error ("%s is of class %s, not single", what, class (got));
  end
  want = single (want);
  if (! isequal (size (got), size (want)))
    error ("%s has size %s, expected %s", what, mat2str (size (got)), mat2str (size (want)));
  end
  g = typecast (got(:), "uint32");
  w = typecast (want(:), "uint32");
  k = find (g != w, 1);
  if (! isempty (k))
    error ("%s differs at element %d: got %.9g (%08X), want %.9g (%08X)", what, k, ...
           got(k), g(k), want(k), w(k));
  end
end
