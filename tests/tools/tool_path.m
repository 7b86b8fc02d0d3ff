function path = tool_path (program)
  % The path under which the tests start PROGRAM; it is also the first word
  % of the program's usage text.
  bin = getenv ("REG_BIN_DIR");
  if (isempty (bin))
    error ("REG_BIN_DIR is not set; run the test through ctest");
  end
  path = fullfile (bin, program);
end
