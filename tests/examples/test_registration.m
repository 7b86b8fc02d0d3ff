1;
% The registration example end to end, checked the way a user would judge
% it: the match improves, the field moves toward the known one, the mapping
% never folds, and every file the programs wrote reads back whole.

function case_registration_improves ()
  here = fileparts (mfilename ("fullpath"));
  addpath (fullfile (here, "..", "..", "examples"));
  pictures = tempname ();
  mkdir (pictures);
  cleanup = onCleanup (@() confirm_recursive_rmdir (false) || rmdir (pictures, "s"));
  trace = register_phantom (getenv ("REG_BIN_DIR"), 4, pictures);

  mi = trace.mutual_information;
  expect_true (all (isfinite (mi)), "mutual information %s", mat2str (mi));
  expect_true (mi(end) > mi(1), "mutual information did not rise: %s", mat2str (mi, 6));
  err = trace.field_error;
  expect_true (all (diff (err) < 0) && err(end) < 0.95 * err(1), "field error did not fall: %s", ...
               mat2str (err, 4));
  expect_true (all (trace.smallest_jacobian > 0), "folded mapping: %s", mat2str (trace.smallest_jacobian));
  expect_true (all (trace.peak_shift(:) >= 0), "no displacement taken: %s", mat2str (trace.peak_shift));

  for k = 1:numel (trace.files)
    [data, info] = mharead (trace.files{k});
    expect_true (isa (data, "single") && isequal (size (data), [64 64 64]), ...
                 "%s: %s %s", trace.files{k}, class (data), mat2str (size (data)));
    expect_true (isequal (info.spacing(:)', [1 1 1]) && isequal (info.offset(:)', [0 0 0]), ...
                 "%s: spacing %s, origin %s", trace.files{k}, mat2str (info.spacing), ...
                 mat2str (info.offset));
    expect_true (all (isfinite (data(:))), "%s holds non-finite values", trace.files{k});
  end
  for picture = {trace.before, trace.after}
    image = imread (picture{1});
    expect_true (isa (image, "uint8") && isequal (size (image), [64 64]), "%s: %s %s", ...
                 picture{1}, class (image), mat2str (size (image)));
    expect_true (min (image(:)) == 0 && max (image(:)) >= 254, "%s is not stretched", picture{1});
  end
end

runcases ({@case_registration_improves});
