function [status, err, out] = tool_run_under (shell_prefix, program, varargin)
  % Runs PROGRAM as tool_run does, with SHELL_PREFIX (shell commands such
  % as "ulimit -f 8;") run first in the same shell, so that a limit set
  % there applies to the program.
  path = tool_path (program);
  words = cellfun (@shell_quote, varargin, "UniformOutput", false);
  err_file = [tempname() ".stderr"];
  command = sprintf ("%s %s %s 2> %s", shell_prefix, shell_quote (path), strjoin (words, " "), ...
                     shell_quote (err_file));
  [status, out] = system (command);
  err = fileread (err_file);
  delete (err_file);
end

function quoted = shell_quote (word)
  quoted = ["'" strrep(word, "'", "'\\''") "'"];
end
