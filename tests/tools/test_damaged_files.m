1;
% Damaged and foreign input files: every program must end with a report on
% standard error and a failure status, never a crash, a hang or an output
% file.
addpath (fileparts (mfilename ("fullpath")));

% Input files that no program can use, written into FOLDER; each name says
% what is wrong with it.
function names = damaged_inputs (folder)
  good = fullfile (folder, "good.mha");
  mhawrite (good, single (reshape (1:8*7*6, 8, 7, 6)), [1 1 1]);
  bytes = file_bytes (good);
  header_end = strfind (char (bytes), "ElementDataFile = LOCAL");
  header_end = header_end(1) + numel ("ElementDataFile = LOCAL");

  write = @(name, content) write_bytes (fullfile (folder, name), content);
  names = {};
  names{end+1} = write ("empty.mha", uint8 ([]));
  names{end+1} = write ("header_only.mha", bytes(1:header_end));
  names{end+1} = write ("truncated_data.mha", bytes(1:header_end + 100));
  names{end+1} = write ("truncated_header.mha", bytes(1:40));
  names{end+1} = write ("text.mha", uint8 ("this is not an image\n"));
  names{end+1} = write ("random.nii", uint8 (mod ((1:3000) * 37, 256)));
  names{end+1} = write ("png_bytes.mha", uint8 ([137 80 78 71 13 10 26 10 zeros(1, 40)]));
  % Headers asking for more memory than any machine has (a negative extent
  % reads as a huge one): ITK reports the failed allocation. AddressSanitizer
  % ends the process on such a request before ITK can see it, so the
  % sanitizer build leaves these files out.
  if (isempty (getenv ("ASAN_OPTIONS")))
    for dims = {"400000 400000 400000", "-8 7 6"}
      header = strrep (char (bytes(1:header_end)), "DimSize = 8 7 6", ["DimSize = " dims{1}]);
      names{end+1} = write (sprintf ("dims %s.mha", dims{1}), [uint8(header) bytes(header_end + 1:end)]);
    end
  end
  names{end+1} = fullfile (folder, "missing.mha");
  names{end+1} = folder;  % a folder, not a file
end

function name = write_bytes (name, content)
  fid = fopen (name, "wb");
  fwrite (fid, content, "uint8");
  fclose (fid);
end

function expect_clean_failure (program, args, output, what)
  [status, err] = tool_run (program, args{:});
  expect_true (status == 1, "%s on %s: status %d, stderr [%s]", program, what, status, err);
  expect_true (! isempty (strtrim (err)), "%s on %s: failed without a report", program, what);
  expect_true (isempty (strfind (err, "Sanitizer")), "%s on %s: %s", program, what, err);
  expect_true (! exist (output, "file"), "%s on %s: left %s behind", program, what, output);
end

function case_damaged_inputs ()
  [folder, cleanup] = fixture_dir ();
  inputs = damaged_inputs (folder);
  good = fullfile (folder, "good.mha");
  output = fullfile (folder, "out.mha");
  for k = 1:numel (inputs)
    [~, what] = fileparts (inputs{k});
    expect_clean_failure ("bytescale", {inputs{k}, output}, output, what);
    expect_clean_failure ("blurtobytes", {inputs{k}, output, "1.5"}, output, what);
    expect_clean_failure ("fieldregularizer", {inputs{k}, good, output, "1", "1"}, output, what);
    expect_clean_failure ("fieldregularizer", {good, inputs{k}, output, "1", "1"}, output, what);
  end
end

runcases ({@case_damaged_inputs});
