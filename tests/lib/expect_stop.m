function out = expect_stop (fn, expected, results)
  % Calls FN asking for RESULTS results (default 1); it must stop with an
  % error whose message equals EXPECTED byte for byte (messages are code
  % page 1250 bytes). Octave prefixes a plug-in's stop with "<name>: " and
  % drops the final line feed; EXPECTED is the plug-in's own text, with or
  % without that line feed. Returns the console output printed before the
  % stop.
  if (nargin < 3)
    results = 1;
  end
  calls = {"fn ();", "r1 = fn ();", "[r1, r2] = fn ();", "[r1, r2, r3] = fn ();"};
  caught = [];
  out = evalc (sprintf ("try\n %s\ncatch caught\nend", calls{results + 1}));
  if (isempty (caught))
    error ("no stop; expected [%s]", expected);
  end
  msg = caught.message;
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
end
