function expect_true (condition, varargin)
  % Fails the running case with the formatted message when CONDITION is false.
  if (! all (condition(:)))
    error (varargin{:});
  end
end
