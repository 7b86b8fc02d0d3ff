function [status, err, out] = tool_run (program, varargin)
  % Runs PROGRAM from the folder named by REG_BIN_DIR with the argument words
  % in VARARGIN, each passed through the shell unchanged (blanks included).
  % Returns the exit status, the standard error and the standard output.
  [status, err, out] = tool_run_under ("", program, varargin{:});
end
