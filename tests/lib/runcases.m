function runcases (cases)
  % Runs each function handle in CASES as one test case and reports the
  % outcome. Ends Octave with a non-zero status when any case fails, so
  % that CTest sees the failure.
  passed = 0;
  failed = 0;
  for k = 1:numel (cases)
    name = func2str (cases{k});
    try
      cases{k} ();
      passed++;
      printf ("ok      %s\n", name);
    catch err
      failed++;
      printf ("FAILED  %s: %s\n", name, err.message);
      for s = err.stack(:)'
        printf ("        at %s line %d\n", s.name, s.line);
      end
    end
  end
  printf ("%d passed, %d failed\n", passed, failed);
  if (failed > 0)
    exit (1);
  end
end
