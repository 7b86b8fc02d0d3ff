function expect_exception (status, err, output, description)
  % Checks a run that ITK refused: a non-zero status, "Exception thrown "
  % on its own line, then ITK's report (class, location, description)
  % containing the text DESCRIPTION, and no file OUTPUT afterwards.
  expect_true (status != 0, "failed run ended with status 0; stderr: [%s]", err);
  expect_true (strncmp (err, "Exception thrown \n", 18), "report does not start with its line: [%s]", err);
  expect_true (! isempty (regexp (err, '^itk::\w+', "lineanchors", "once")), "report has no ITK class: [%s]", err);
  expect_true (! isempty (strfind (err, "Description:")), "report has no description: [%s]", err);
  expect_true (! isempty (strfind (err, description)), "report lacks [%s]: [%s]", description, err);
  expect_true (! exist (output, "file"), "failed run left %s behind", output);
end
