1;
% A write that fails (a full file system, a file-size limit, a device, a
% format that refuses the image) ends the run with status 1 and leaves the
% output's old file, the inputs and the folder exactly as they were; a
% write that succeeds leaves nothing but its own files.
addpath (fileparts (mfilename ("fullpath")));

function x = volume ()
  x = single (reshape (mod ((1:20*18*16) * 37, 101), 20, 18, 16) / 10 - 5);
end

% Mounts a small tmpfs on a fresh folder, or returns an empty folder and
% the reason why not (the mount needs root). Clearing CLEANUP unmounts it
% and removes the folder, also when the case fails.
function [folder, cleanup, reason] = small_file_system (kbytes)
  [folder, cleanup, reason] = deal ("", [], "");
  [~, uid] = system ("id -u");
  if (str2double (uid) != 0)
    reason = "not running as root";
    return;
  end
  mount_point = tempname ();
  mkdir (mount_point);
  [status, message] = system (sprintf ("mount -t tmpfs -o size=%dk tmpfs '%s' 2>&1", kbytes, mount_point));
  if (status != 0)
    rmdir (mount_point);
    reason = ["mount is not allowed: " strtrim(message)];
    return;
  end
  folder = mount_point;
  cleanup = onCleanup (@() unmount (mount_point));
end

function unmount (mount_point)
  system (sprintf ("umount '%s'", mount_point));
  rmdir (mount_point);
end

% Fills the file system of FOLDER but for about KBYTES kilobytes.
function leave_free (folder, kbytes)
  room = fullfile (folder, "room");
  fid = fopen (room, "w");
  fwrite (fid, zeros (1, kbytes * 1024, "uint8"));
  fclose (fid);
  system (sprintf ("dd if=/dev/zero of='%s' bs=4k 2>/dev/null", fullfile (folder, "filler")));
  delete (room);
end

function expect_failure_changed_nothing (status, err, folder, before, what)
  expect_true (status == 1, "%s: status %d, stderr [%s]", what, status, err);
  expect_true (! isempty (strfind (err, "Exception thrown")), "%s: no report: [%s]", what, err);
  expect_true (isequal (folder_state (folder), before), "%s: the folder's files changed", what);
  names = {dir(folder).name};
  expect_true (! any (strncmp (names, ".", 1) & ! ismember (names, {".", ".."})), ...
               "%s: left %s behind", what, strjoin (names, " "));
end

% Each volume format, written onto an existing (smaller) output of the same
% name, or in place over the input, on a file system with too little room
% left. Writing in place needs room for the new file beside the old one.
function full_file_system ()
  [folder, cleanup, reason] = small_file_system (160);
  if (isempty (folder))
    printf ("skipped full_file_system: %s\n", reason);
    return;
  end
  cases = {
    % program, its arguments with OUT and IN for the files, output name
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.mha";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.mhd";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.nii";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.nii.gz";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.hdr";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.gipl";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.vtk";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "out.spr";
    "fieldregularizer", {"IN", "IN", "OUT", "1", "1"}, "in.mha";   % in place
    "blurtobytes",      {"IN", "OUT", "1"},            "out.mha";
    "bytescale",        {"IN", "OUT"},                 "out.nii";
  };
  for k = 1:rows (cases)
    [program, args, name] = cases{k, :};
    cellfun (@(name) delete (fullfile (folder, name)), {dir(folder)(! [dir(folder).isdir]).name});
    in = fullfile (folder, "in.mha");
    out = fullfile (folder, name);
    mhawrite (in, volume (), [0.5 2 3], [1 -2 3.25]);
    args = strrep (strrep (args, "IN", in), "OUT", out);
    if (! exist (out, "file"))
      write_text (out, "an older, smaller output");
    end
    leave_free (folder, 4);
    before = folder_state (folder);
    [status, err] = tool_run (program, args{:});
    expect_failure_changed_nothing (status, err, folder, before, sprintf ("%s to %s on a full disk", program, name));
  end
end

% The same under a file-size limit (ulimit -f), which needs no root: the
% write fails part-way instead of killing the run.
function file_size_limit ()
  for name = {"in.mha", "out.mhd", "out.nii"}
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    out = fullfile (folder, name{1});
    mhawrite (in, volume ());
    tool_run ("fieldregularizer", in, in, out, "1", "2");
    before = folder_state (folder);
    [status, err] = tool_run_under ("ulimit -f 8;", "fieldregularizer", in, in, out, "1", "3");
    expect_failure_changed_nothing (status, err, folder, before, ["limited write to " name{1}]);
  end
end

% An output in a format that refuses the image keeps its old file.
function refused_format_keeps_old_file ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, volume ());
  write_text (fullfile (folder, "old.png"), "an older picture");
  before = folder_state (folder);
  [status, err] = tool_run ("fieldregularizer", in, in, fullfile (folder, "old.png"), "1", "1");
  expect_failure_changed_nothing (status, err, folder, before, "float volume to old.png");
  expect_true (! isempty (strfind (err, "PNG supports unsigned char")), "report: [%s]", err);
end

% An output name that is a link: to a device, it is refused and the link
% stays (the folder's state is not read here: it would read /dev/full
% without end); to a file, the link stays and its target gets the result.
function outputs_that_are_links ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, volume ());
  symlink ("/dev/full", fullfile (folder, "full.mha"));
  [status, err] = tool_run ("bytescale", in, fullfile (folder, "full.mha"));
  expect_true (status == 1 && ! isempty (strfind (err, "is not a regular file")), ...
               "output linked to /dev/full: status %d, [%s]", status, err);
  expect_true (strcmp (readlink (fullfile (folder, "full.mha")), "/dev/full"), "the link to /dev/full was replaced");
  expect_true (isequal (sort ({dir(folder).name}), {".", "..", "full.mha", "in.mha"}), ...
               "the refused run left %s", strjoin ({dir(folder).name}, " "));
  delete (fullfile (folder, "full.mha"));

  mkdir (fullfile (folder, "elsewhere"));
  target = fullfile (folder, "elsewhere", "field.mha");
  write_text (target, "old field");
  symlink (target, fullfile (folder, "link.mha"));
  [status, err] = tool_run ("fieldregularizer", in, in, fullfile (folder, "link.mha"), "1", "1");
  expect_true (status == 0 && isempty (err), "output through a link: status %d, [%s]", status, err);
  expect_true (S_ISLNK (lstat (fullfile (folder, "link.mha")).mode), "the link was replaced by a file");
  tool_run ("fieldregularizer", in, in, fullfile (folder, "direct.mha"), "1", "1");
  expect_true (isequal (file_bytes (target), file_bytes (fullfile (folder, "direct.mha"))), ...
               "the link's target does not hold the result");
end

% A successful run in place, in a format of two files, leaves the two
% files with the result and nothing else.
function success_leaves_only_the_output ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "f.mhd");
  mhawrite (in, volume ());
  mhawrite (fullfile (folder, "copy.mha"), volume ());
  [status, err] = tool_run ("fieldregularizer", in, in, in, "1", "2");
  expect_true (status == 0 && isempty (err), "in place: status %d, [%s]", status, err);
  tool_run ("fieldregularizer", fullfile (folder, "copy.mha"), fullfile (folder, "copy.mha"), ...
            fullfile (folder, "want.mha"), "1", "2");
  names = sort ({dir(folder).name});
  expect_true (isequal (names, {".", "..", "copy.mha", "f.mhd", "f.raw", "want.mha"}), ...
               "folder holds %s", strjoin (names, " "));
  expect_true (isequal (mharead (in), mharead (fullfile (folder, "want.mha"))), "in-place result differs");
end

function write_text (name, text)
  fid = fopen (name, "w");
  fputs (fid, text);
  fclose (fid);
end

runcases ({@full_file_system, @file_size_limit, @refused_format_keeps_old_file, @outputs_that_are_links, ...
           @success_leaves_only_the_output});
