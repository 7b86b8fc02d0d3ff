% A short mutual-information registration of a synthetic phantom pair,
% printed one line per iteration, with before and after pictures of the
% floating image's middle slice written to the current folder.
here = fileparts (mfilename ("fullpath"));
bin_dir = getenv ("REG_BIN_DIR");
if (isempty (bin_dir))
  bin_dir = fullfile (here, "..", "build", "bin");
end
trace = register_phantom (bin_dir, 6, pwd ());
printf ("pictures: %s, %s\n", trace.before, trace.after);
