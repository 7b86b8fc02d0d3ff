function out = expect_stop (fn, expected)
  % Calls FN, which must stop with an error whose message equals EXPECTED
  % byte for byte (messages are code page 1250 bytes). Octave prefixes a
  % plug-in's stop with "<name>: " and drops the final line feed; EXPECTED
  % is the plug-in's own text, with or without that line feed.
  % Returns the console output captured while FN ran.
  out = "";
  try
    out = evalc ("fn ();");
  catch err
    msg = err.message;
    colon = strfind (msg, ": ");
    if (isempty (colon))
      error ("stop without a plug-in prefix: [%s]", msg);
    end
    got = msg(colon(1) + 2:end);
    want = expected;
    if (! isempty (want) && want(end) == "\n")
      want = want(1:end-1);
    end
    if (! isequal (double (got), double (want)))
      error ("stop message differs:\n  got  [%s] %s\n  want [%s] %s", got, ...
             sprintf ("%02X ", double (got)), want, sprintf ("%02X ", double (want)));
    end
    return;
  end
  error ("no stop; expected [%s]", expected);
end
