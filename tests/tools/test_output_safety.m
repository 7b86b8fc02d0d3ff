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
  [folder, cleanup] = deal ("", []);
  reason = root_needed ();
  if (! isempty (reason))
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
  expect_true (isempty (strfind (err, ".partial-")), "%s: the report names the staging folder: [%s]", what, err);
end

% Each volume format, written onto an existing (smaller) output of the same
% name, or in place over the input, on a file system with too little room
% left. Writing in place needs room for the new file beside the old one.
function full_file_system ()
  [folder, cleanup, reason] = small_file_system (160);
  if (skipped_for ("full_file_system", reason))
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
    what = sprintf ("%s to %s on a full disk", program, name);
    expect_failure_changed_nothing (status, err, folder, before, what);
    expect_description (err, ["Writing " out " failed: No space left on device."], what);
  end
end

% Checks that the report's description is WANT, whole.
function expect_description (err, want, what)
  line = regexp (err, "(?<=Description: )[^\n]*", "match", "once");
  expect_true (strcmp (line, want), "%s: description [%s], wanted [%s]", what, line, want);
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
    expect_description (err, ["Writing " out " failed: File too large."], ["limited write to " name{1}]);
  end
end

% An output in a format that refuses the image when it is written keeps
% its old file: ITK's JPEG writer refuses every 3-D image, even a flat one.
function refused_format_keeps_old_file ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, volume ()(:, :, 1));
  write_text (fullfile (folder, "old.jpg"), "an older picture");
  before = folder_state (folder);
  [status, err] = tool_run ("bytescale", in, fullfile (folder, "old.jpg"));
  expect_failure_changed_nothing (status, err, folder, before, "flat image to old.jpg");
  expect_true (! isempty (strfind (err, "JPEG Writer can only write 2-dimensional images")), "report: [%s]", err);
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
  expect_true (is_link (fullfile (folder, "link.mha")), "the link was replaced by a file");
  tool_run ("fieldregularizer", in, in, fullfile (folder, "direct.mha"), "1", "1");
  expect_true (isequal (file_bytes (target), file_bytes (fullfile (folder, "direct.mha"))), ...
               "the link's target does not hold the result");
end

% A successful run in place, in a format of two files, leaves the two
% files with the result and nothing else; also where the file system has
% no exchange rename (a hard link then keeps each old file until the end).
function success_leaves_only_the_output ()
  no_exchange = sprintf ("REG_NO_EXCHANGE=1 LD_PRELOAD='%s %s'", getenv ("LD_PRELOAD"), getenv ("REG_SLOW_RENAME"));
  for prefix = {"", no_exchange}
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "f.mhd");
    mhawrite (in, volume ());
    mhawrite (fullfile (folder, "copy.mha"), volume ());
    [status, err] = tool_run_under (prefix{1}, "fieldregularizer", in, in, in, "1", "2");
    what = ["in place " prefix{1}];
    expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", what, status, err);
    tool_run ("fieldregularizer", fullfile (folder, "copy.mha"), fullfile (folder, "copy.mha"), ...
              fullfile (folder, "want.mha"), "1", "2");
    names = sort ({dir(folder).name});
    expect_true (isequal (names, {".", "..", "copy.mha", "f.mhd", "f.raw", "want.mha"}), ...
                 "%s: folder holds %s", what, strjoin (names, " "));
    expect_true (isequal (mharead (in), mharead (fullfile (folder, "want.mha"))), "%s: result differs", what);
  end
end

% The reason why a case that needs root cannot run, or "" as root.
function reason = root_needed ()
  [~, uid] = system ("id -u");
  reason = "";
  if (str2double (uid) != 0)
    reason = "not running as root";
  end
end

% Says that the case NAME is skipped when there is a REASON to, and why.
function skipped = skipped_for (name, reason)
  skipped = ! isempty (reason);
  if (skipped)
    printf ("skipped %s: %s\n", name, reason);
  end
end

function skipped = skipped_unless_root (name)
  skipped = skipped_for (name, root_needed ());
end

% Runs PROGRAM as the unprivileged user nobody: the tests run as root, who
% may write any file.
function [status, err] = run_as_nobody (program, varargin)
  [status, err] = tool_run_under ("setpriv --reuid=nobody --regid=nogroup --clear-groups", program, varargin{:});
end

% A pair written through links lands as a plain write of the name given
% would: the data file beside the name, the header into the link's target,
% the links kept, and the output read back through the name given.
function pairs_through_links ()
  cases = {
    % output name in a/, what it links to (from a/), data file expected in a/, the link target's file
    "x.mhd", "../b/real.mhd", "x.raw", "b/real.mhd";
    "x.hdr", "../b/real.hdr", "x.img", "b/real.hdr";
    "x.spr", "../b/real.spr", "x.sdt", "b/real.spr";
    "x.spr", "real.spr",      "x.sdt", "a/real.spr";
    "x.mha", "../b/new.mha",  "",      "b/new.mha";    % a dangling link: its target is created
  };
  for k = 1:rows (cases)
    [name, target, data, landing] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    mkdir (fullfile (folder, "a"));
    mkdir (fullfile (folder, "b"));
    mkdir (fullfile (folder, "direct"));
    in = fullfile (folder, "in.mha");
    mhawrite (in, volume (), [0.5 2 3], [1 -2 3.25]);
    if (! strcmp (name, "x.mha"))
      write_text (fullfile (folder, landing), "an older header");
    end
    out = fullfile (folder, "a", name);
    symlink (target, out);
    [status, err] = tool_run ("fieldregularizer", in, in, out, "1", "1");
    what = sprintf ("%s linked to %s", name, target);
    expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", what, status, err);
    expect_true (is_link (out) && strcmp (readlink (out), target), "%s: the link was replaced", what);
    expect_true (is_regular_file (fullfile (folder, landing)), "%s: the link's target is not a file", what);
    if (! isempty (data))
      expect_true (is_regular_file (fullfile (folder, "a", data)), "%s: no %s beside the name given", what, data);
    end
    direct = fullfile (folder, "direct", name);
    tool_run ("fieldregularizer", in, in, direct, "1", "1");
    [status, err] = tool_run ("bytescale", out, fullfile (folder, "back.mha"));
    expect_true (status == 0, "%s: not read back through the name given: [%s]", what, err);
    tool_run ("bytescale", direct, fullfile (folder, "want.mha"));
    expect_true (isequal (file_bytes (fullfile (folder, "back.mha")), file_bytes (fullfile (folder, "want.mha"))), ...
                 "%s: read back differs from a direct write", what);
  end
end

function yes = is_link (name)
  [info, error_code] = lstat (name);
  yes = error_code == 0 && S_ISLNK (info.mode);
end

function yes = is_regular_file (name)
  [info, error_code] = lstat (name);
  yes = error_code == 0 && S_ISREG (info.mode);
end

% An output linked to a file on another file system: the result is copied
% beside the target first, then swapped in, and nothing else is left there.
% A file created there, through a dangling link, gets the mode and ACL of
% a plain create (0666 less the umask, or the folder's default ACL), also
% a pair's data file.
function link_to_another_file_system ()
  cases = {
    % link in the folder, its target on the other file system, whether the target exists, default ACL there
    "link.mha", "field.mha", true,  "";
    "new.mha",  "new.mha",   false, "";
    "new.mha",  "new.mha",   false, "u:nobody:rw";
    "p.raw",    "p.raw",     false, "";
  };
  for k = 1:rows (cases)
    [link, target_name, exists, default_acl] = cases{k, :};
    [other, unmount_other, reason] = small_file_system (4096);
    if (skipped_for ("link_to_another_file_system", reason))
      return;
    end
    [folder, cleanup] = fixture_dir ();
    if (! isempty (default_acl))
      system (sprintf ("setfacl -d -m %s '%s'", default_acl, other));
    end
    in = fullfile (folder, "in.mha");
    mhawrite (in, volume ());
    target = fullfile (other, target_name);
    if (exists)
      write_text (target, "old field");
    end
    symlink (target, fullfile (folder, link));
    out = fullfile (folder, strrep (link, ".raw", ".mhd"));
    umask = "umask 027;";
    [status, err] = tool_run_under (umask, "fieldregularizer", in, in, out, "1", "1");
    what = sprintf ("%s linked to %s on another file system", link, target_name);
    expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", what, status, err);
    direct = fullfile (folder, "direct", link);
    mkdir (fullfile (folder, "direct"));
    tool_run ("fieldregularizer", in, in, fullfile (folder, "direct", strrep (link, ".raw", ".mhd")), "1", "1");
    expect_true (isequal (file_bytes (target), file_bytes (direct)), "%s: the target does not hold the result", what);
    names = {dir(other).name};
    expect_true (isequal (sort (names), {".", "..", target_name}), "%s: the other file system holds %s", what, strjoin (names, " "));
    names = {dir(folder).name};
    expect_true (! any (strncmp (names, ".partial", 8)), "%s: the folder holds %s", what, strjoin (names, " "));
    if (! exists)
      system (sprintf ("%s touch '%s'", umask, fullfile (other, "plain")));
      [~, want] = system (sprintf ("stat -c %%a '%s'; getfacl -cp '%s'", fullfile (other, "plain"), fullfile (other, "plain")));
      [~, got] = system (sprintf ("stat -c %%a '%s'; getfacl -cp '%s'", target, target));
      expect_true (strcmp (got, want), "%s: created as [%s], a plain create gives [%s]", what, got, want);
    end
  end
end

% The data file of a pair that is a link is treated like the named file:
% its target gets the voxels and the link stays.
function companion_through_link ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, volume ());
  mkdir (fullfile (folder, "data"));
  out = fullfile (folder, "y.mhd");
  tool_run ("bytescale", in, out);
  movefile (fullfile (folder, "y.raw"), fullfile (folder, "data", "y.raw"));
  symlink ("data/y.raw", fullfile (folder, "y.raw"));
  mhawrite (in, volume () * 2 + 1);
  [status, err] = tool_run ("fieldregularizer", in, in, out, "1", "1");
  expect_true (status == 0 && isempty (err), "status %d, [%s]", status, err);
  expect_true (is_link (fullfile (folder, "y.raw")), "the data file's link was replaced");
  tool_run ("fieldregularizer", in, in, fullfile (folder, "want.mhd"), "1", "1");
  expect_true (isequal (file_bytes (fullfile (folder, "data", "y.raw")), file_bytes (fullfile (folder, "want.raw"))), ...
               "the link's target does not hold the voxels");
end

% A replace that fails part-way leaves the old pair as it was, both files:
% a header or data file that may not be replaced (append-only), and a data
% file name taken by a folder.
function failed_replace_keeps_old_pair ()
  if (skipped_unless_root ("failed_replace_keeps_old_pair"))
    return;
  end
  % The last: no data file before the run, so the rollback removes the new one.
  for blocked = {"p.mhd", "p.raw", "folder p.raw", "p.mhd alone"}
    [folder, cleanup] = fixture_dir ();
    small = fullfile (folder, "small.mha");
    mhawrite (small, single (reshape (1:6*5*4, 6, 5, 4)));
    big = fullfile (folder, "big.mha");
    mhawrite (big, volume ());
    out = fullfile (folder, "p.mhd");
    tool_run ("bytescale", small, out);
    if (strcmp (blocked{1}, "p.mhd alone"))
      delete (fullfile (folder, "p.raw"));
    end
    if (strncmp (blocked{1}, "folder", 6))
      delete (fullfile (folder, "p.raw"));
      mkdir (fullfile (folder, "p.raw"));
      write_text (fullfile (folder, "p.raw", "inside"), "kept");
    else
      file = fullfile (folder, strtok (blocked{1}));
      [status, message] = system (sprintf ("chattr +a '%s' 2>&1", file));
      if (status != 0)
        skipped_for ("failed_replace_keeps_old_pair", ["chattr: " strtrim(message)]);
        return;
      end
      unblock = onCleanup (@() system (sprintf ("chattr -a '%s'", file)));
    end
    before = folder_state (folder);
    [status, err] = tool_run ("bytescale", big, out);
    expect_failure_changed_nothing (status, err, folder, before, ["replace with " blocked{1} " blocked"]);
    clear unblock;
  end
end

% Two runs replacing one pair at once leave the whole pair of one of them,
% also when one run's renames are paused to fall between the other's.
function concurrent_runs_leave_one_pair ()
  [folder, cleanup] = fixture_dir ();
  % Two pairs alike in their timing but told apart by header and voxels.
  inputs = {fullfile(folder, "one.mha"), fullfile(folder, "other.mha")};
  mhawrite (inputs{1}, volume ());
  mhawrite (inputs{2}, -volume (), [0.5 2 3]);
  for k = 1:2
    mkdir (fullfile (folder, sprintf ("want%d", k)));
    tool_run ("bytescale", inputs{k}, fullfile (folder, sprintf ("want%d", k), "p.mhd"));
    want{k} = [file_bytes(fullfile (folder, sprintf ("want%d", k), "p.mhd")), ...
               file_bytes(fullfile (folder, sprintf ("want%d", k), "p.raw"))];
  end
  out = fullfile (folder, "p.mhd");
  tool_run ("bytescale", inputs{1}, out);
  run = @(pauses, input) sprintf ("REG_RENAME_PAUSES='%s' LD_PRELOAD='%s %s' '%s' '%s' '%s'", pauses, ...
                                  getenv ("LD_PRELOAD"), getenv ("REG_SLOW_RENAME"), tool_path ("bytescale"), input, out);
  for trial = 1:5
    system (sprintf ("%s & %s & wait", run ("0 150", inputs{1 + mod (trial, 2)}), run ("50 0", inputs{2 - mod (trial, 2)})));
    got = [file_bytes(out), file_bytes(fullfile (folder, "p.raw"))];
    expect_true (isequal (got, want{1}) || isequal (got, want{2}), "trial %d: the pair mixes two runs", trial);
  end
  names = {dir(folder).name};
  expect_true (! any (strncmp (names, ".partial", 8)), "left %s behind", strjoin (names, " "));
end

% The data file is put in place before the header that names it: a run
% killed between the two leaves no header without its data, and over an
% old pair the old header, not a new header with old data.
function killed_between_renames ()
  for old_pair = [false true]
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    mhawrite (in, volume ());
    out = fullfile (folder, "p.mhd");
    if (old_pair)
      mhawrite (out, single (reshape (1:6*5*4, 6, 5, 4)));
    end
    header = "";
    if (old_pair)
      header = file_bytes (out);
    end
    tool_run_under (sprintf ("REG_RENAME_KILL=2 LD_PRELOAD='%s %s'", getenv ("LD_PRELOAD"), getenv ("REG_SLOW_RENAME")), ...
                    "bytescale", in, out);
    if (old_pair)
      expect_true (isequal (file_bytes (out), header), "killed over an old pair: its header was replaced");
    else
      expect_true (! exist (out, "file"), "killed: a header was left without its data file");
    end
  end
end

% Names up to the file system's limit work, the staging folder's own name
% being short and fixed.
function longest_output_names ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, volume ());
  for extension = {".mha", ".mhd"}
    name = [repmat("n", 1, 255 - 4) extension{1}];
    [status, err] = tool_run ("bytescale", in, fullfile (folder, name));
    expect_true (status == 0 && isempty (err), "255-byte %s name: status %d, [%s]", extension{1}, status, err);
    expect_true (isequal (mharead (fullfile (folder, name)), rescaled_bytes (volume ())), "255-byte %s name: voxels", extension{1});
  end
end

% A replaced file keeps its permissions, owner, group and access ACL, as
% one overwritten in place does: the ACL's mask is no right of the owning
% group. An ordinary user who may not give the file back to its owner
% keeps at least its group, being a member.
function replaced_file_keeps_owner_and_mode ()
  if (skipped_unless_root ("replaced_file_keeps_owner_and_mode"))
    return;
  end
  cases = {
    % mode, owner, ACL entries added, who runs, owner afterwards
    "600", "root:root",      "",            "root",                   "root:root";
    "660", "nobody:nogroup", "",            "root",                   "nobody:nogroup";
    "640", "root:nogroup",   "",            "root",                   "root:nogroup";
    "640", "root:root",      "u:nobody:rw", "root",                   "root:root";
    "664", "root:users",     "",            "nobody, of group users", "nobody:users";
  };
  for k = 1:rows (cases)
    [mode, owner, acl, runner, owner_after] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    mhawrite (in, volume ());
    for name = {"out.mha", "out.mhd", "out.raw"}
      file = fullfile (folder, name{1});
      write_text (file, "old");
      system (sprintf ("chmod %s '%s' && chown %s '%s'", mode, file, owner, file));
      if (! isempty (acl))
        system (sprintf ("setfacl -m %s '%s'", acl, file));
      end
      [~, kept.(strrep (name{1}, ".", "_"))] = system (sprintf ("stat -c '%%a %%U:%%G' '%s'; getfacl -cp '%s'", file, file));
    end
    run = @(varargin) tool_run (varargin{:});
    if (! strcmp (runner, "root"))
      system (sprintf ("chmod 777 '%s'", folder));
      run = @(varargin) tool_run_under ("setpriv --reuid=nobody --regid=nogroup --groups=users", varargin{:});
    end
    for name = {"out.mha", "out.mhd"}
      [status, err] = run ("bytescale", in, fullfile (folder, name{1}));
      expect_true (status == 0, "%s over a %s %s file, run by %s: [%s]", name{1}, mode, owner, runner, err);
    end
    for name = {"out.mha", "out.mhd", "out.raw"}
      file = fullfile (folder, name{1});
      [~, got] = system (sprintf ("stat -c '%%a %%U:%%G' '%s'; getfacl -cp '%s'", file, file));
      want = strrep (kept.(strrep (name{1}, ".", "_")), owner, owner_after);
      expect_true (strcmp (got, want), "%s (%s %s, ACL [%s], run by %s): was [%s], is [%s]", ...
                   name{1}, mode, owner, acl, runner, want, got);
    end
  end
end

% As an ordinary user: a read-only output or data file is kept and the run
% fails; in a folder that may be written but not read, the run succeeds.
function unprivileged_runs ()
  if (skipped_unless_root ("unprivileged_runs"))
    return;
  end
  cases = {
    % read-only file, folder mode, whether the run succeeds
    "out.mha", "755", false;
    "out.raw", "755", false;
    "",        "333", true;
  };
  for k = 1:rows (cases)
    [read_only, folder_mode, succeeds] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    mhawrite (in, volume ());
    box = fullfile (folder, "box");
    mkdir (box);
    name = "out.mha";
    if (strcmp (read_only, "out.raw"))
      name = "out.mhd";
    end
    tool_run ("bytescale", fullfile (folder, "in.mha"), fullfile (box, name));
    system (sprintf ("chown -R nobody '%s'", box));
    if (! isempty (read_only))
      system (sprintf ("chmod 444 '%s'", fullfile (box, read_only)));
    end
    mhawrite (in, volume () * 2 + 1);
    before = folder_state (box);
    system (sprintf ("chmod %s '%s'", folder_mode, box));
    [status, err] = run_as_nobody ("bytescale", in, fullfile (box, name));
    system (sprintf ("chmod 755 '%s'", box));
    what = sprintf ("nobody writing %s, %s read-only, folder %s", name, read_only, folder_mode);
    if (succeeds)
      expect_true (status == 0 && isempty (err), "%s: status %d, [%s]", what, status, err);
      expect_true (isequal (mharead (fullfile (box, name)), rescaled_bytes (volume () * 2 + 1)), "%s: output not replaced", what);
    else
      expect_failure_changed_nothing (status, err, box, before, what);
      expect_true (! isempty (strfind (err, "Permission denied")), "%s: report [%s]", what, err);
    end
  end
end

% An ordinary user writes through a link in a folder they may not write
% to a file in one they may: the target is replaced, as by a plain write,
% the staging folder lying beside it.
function link_in_read_only_folder ()
  if (skipped_unless_root ("link_in_read_only_folder"))
    return;
  end
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  mhawrite (in, volume ());
  [ro, target] = deal (fullfile (folder, "ro"), fullfile (folder, "rw", "out.mha"));
  mkdir (ro);
  mkdir (fullfile (folder, "rw"));
  write_text (target, "old");
  symlink ("../rw/out.mha", fullfile (ro, "out.mha"));
  system (sprintf ("chown -R nobody '%s' && chmod 555 '%s'", fullfile (folder, "rw"), ro));
  [status, err] = run_as_nobody ("bytescale", in, fullfile (ro, "out.mha"));
  expect_true (status == 0 && isempty (err), "status %d, [%s]", status, err);
  expect_true (isequal (mharead (target), rescaled_bytes (volume ())), "the link's target does not hold the result");
  expect_true (isequal (sort ({dir(fullfile (folder, "rw")).name}), {".", "..", "out.mha"}), "rw holds more than the output");
  system (sprintf ("chmod 755 '%s'", ro));
end

% From a working folder whose absolute name is longer than PATH_MAX, names
% relative to it are written as a plain write would; only Stimulate, whose
% header names its data file by an absolute path, is refused, saying so.
function deep_working_folder ()
  folder = tempname ();
  mkdir (folder);
  cleanup = onCleanup (@() system (sprintf ("rm -rf '%s'", folder)));   % Octave's rmdir stops at PATH_MAX
  part = repmat ("d", 1, 250);
  enter = ["cd '" folder "'" repmat([" && mkdir -p " part " && cd -P " part], 1, 20) ";"];
  [status, message] = system ([enter " pwd | wc -c"]);
  expect_true (status == 0 && str2double (message) > 4096, "no deep folder: [%s]", message);
  mhawrite (fullfile (folder, "in.mha"), volume ());
  system ([enter " cp '" fullfile(folder, "in.mha") "' ."]);
  for name = {"out.mha", "out.mhd", "out.nii.gz", "out.spr"}
    [status, err] = tool_run_under (enter, "bytescale", "in.mha", name{1});
    if (strcmp (name{1}, "out.spr"))
      expect_true (status == 1 && ! isempty (strfind (err, "Cannot write out.spr: a Stimulate header names its data file by an absolute path")), ...
                   "deep out.spr: status %d, [%s]", status, err);
    else
      expect_true (status == 0 && isempty (err), "deep %s: status %d, [%s]", name{1}, status, err);
    end
  end
  [~, names] = system ([enter " ls -A | sort | tr '\\n' ' '"]);
  expect_true (strcmp (strtrim (names), "in.mha out.mha out.mhd out.nii.gz out.raw"), "the deep folder holds %s", names);
end

% Running out of memory at any point of the write or the read-back, and an
% image library's abort (the NIfTI library on a spacing of 1e300), fail the
% run with a report that names the output and leave no staging folder.
function aborts_and_lack_of_memory_leave_nothing ()
  [folder, cleanup] = fixture_dir ();
  in = fullfile (folder, "in.mha");
  out = fullfile (folder, "out.nii");
  mhawrite (fullfile (folder, "huge.mha"), single (reshape (1:64, 4, 4, 4)), [1e300 1 1]);
  [status, err] = tool_run ("bytescale", fullfile (folder, "huge.mha"), out);
  expect_true (status == 1 && ! isempty (strfind (err, ["An image library gave up while reading back " out ":"])), ...
               "library abort: status %d, [%s]", status, err);
  names = {dir(folder).name};
  expect_true (isequal (sort (names), {".", "..", "huge.mha"}), "library abort left %s", strjoin (names, " "));
  if (skipped_for ("aborts_and_lack_of_memory_leave_nothing: memory limits", ...
                   ifelse_text (! isempty (getenv ("ASAN_OPTIONS")), "the sanitizer build reserves more address space than any limit")))
    return;
  end
  mhawrite (in, reshape (single (mod ((1:128^3) * 37, 101)), 128, 128, 128));
  for name = {"out.mha", "out.nii"}
    out = fullfile (folder, name{1});
    failures = 0;
    % Every IO module of ITK is loaded at start, so the window where the
    % write or read-back runs out lies some 100 MB above the start-up need.
    for limit = 60000:2000:260000
      [status, err] = tool_run_under (sprintf ("ulimit -v %d;", limit), "bytescale", in, out);
      names = {dir(folder).name};
      expect_true (! any (strncmp (names, ".partial", 8)), "%s, limit %d KiB: left %s", name{1}, limit, strjoin (names, " "));
      if (! isempty (strfind (err, ["Writing " out " failed"])))
        expect_true (isempty (strfind (err, "bad_alloc")), "%s, limit %d KiB: report [%s]", name{1}, limit, err);
        failures += ! isempty (regexp (err, ["Description: Writing " regexptranslate("escape", out) " failed: [^\n]*memory"], "once"));
      end
    end
    expect_true (failures > 0, "%s: no limit made the write or the read-back fail for want of memory", name{1});
  end
end

function text = ifelse_text (condition, text)
  if (! condition)
    text = "";
  end
end

% The file read back is compared with the image voxel for voxel: a byte
% changed between the write and the read-back fails the run, and so does
% a Stimulate data file cut short, whose size is checked before its bytes.
function changed_readback_fails ()
  cases = {
    % how the staged file is changed, program, output, what the report says
    "",                   "fieldregularizer", "out.mha", "differ from the image's";
    "REG_READBACK_CUT=1", "bytescale",        "out.spr", "holds 2880 bytes, not the image's 5760.";
  };
  for k = 1:rows (cases)
    [change, program, name, reason] = cases{k, :};
    [folder, cleanup] = fixture_dir ();
    in = fullfile (folder, "in.mha");
    out = fullfile (folder, name);
    mhawrite (in, volume ());
    write_text (out, "old field");
    before = folder_state (folder);
    args = {in, out};
    if (strcmp (program, "fieldregularizer"))
      args = {in, in, out, "1", "1"};
    end
    [status, err] = tool_run_under (sprintf ("%s LD_PRELOAD='%s %s'", change, getenv ("LD_PRELOAD"), ...
                                             getenv ("REG_CORRUPT_READBACK")), program, args{:});
    what = ["a changed read-back of " name];
    expect_failure_changed_nothing (status, err, folder, before, what);
    expect_true (! isempty (strfind (err, reason)), "%s: report: [%s]", what, err);
  end
end

function write_text (name, text)
  fid = fopen (name, "w");
  fputs (fid, text);
  fclose (fid);
end

runcases ({@full_file_system, @file_size_limit, @refused_format_keeps_old_file, @outputs_that_are_links, ...
           @success_leaves_only_the_output, @pairs_through_links, @link_to_another_file_system, @companion_through_link, ...
           @failed_replace_keeps_old_pair, @concurrent_runs_leave_one_pair, @longest_output_names, ...
           @killed_between_renames, @replaced_file_keeps_owner_and_mode, @unprivileged_runs, ...
           @changed_readback_fails, @link_in_read_only_folder, @deep_working_folder, ...
           @aborts_and_lack_of_memory_leave_nothing});
