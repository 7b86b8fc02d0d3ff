function [status, err, out] = tool_run (program, varargin)
  % Runs PROGRAM from the folder named by REG_BIN_DIR with the argument words
  % in VARARGIN, each passed through the shell unchanged (blanks included).
  % Returns the exit status, the standard error and the standard output.
  path = tool_path (program);
  words = cellfun (@shell_quote, varargin, "UniformOutput", false);
  err_file = [tempname() ".stderr"];
  command = sprintf ("%s %s 2> %s", shell_quote (path), strjoin (words, " "), shell_quote (err_file));
  [status, out] = system (command);
  err = fileread (err_file);
  delete (err_file);
end

function quoted = shell_quote (word)
  quoted = ["'" strrep(word, "'", "'\\''") "'"];
end
