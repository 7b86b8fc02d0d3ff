function expect_usage (program, argument_words, args)
  % Runs PROGRAM with too few arguments ARGS (file names inside a fresh
  % folder) and checks the two usage lines on standard error, exit status 1,
  % nothing on standard output and no file created or opened for writing.
  [folder, cleanup] = fixture_dir ();
  args = cellfun (@(a) fullfile (folder, a), args, "UniformOutput", false);
  [status, err, out] = tool_run (program, args{:});
  want = sprintf ("Usage: \n%s%s\n", tool_path (program), argument_words);
  expect_true (status == 1, "%s with %d arguments: status %d, expected 1", program, numel (args), status);
  expect_true (strcmp (err, want), "%s usage text differs:\n  got  [%s]\n  want [%s]", program, err, want);
  expect_true (isempty (out), "%s wrote to standard output: [%s]", program, out);
  expect_true (isempty (folder_state (folder)), "%s created a file with too few arguments", program);
end
