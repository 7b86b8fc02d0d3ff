function [folder, cleanup] = fixture_dir ()
  % A fresh empty folder for one test case's files. It is removed with
  % everything in it when CLEANUP is cleared, i.e. when the case returns
  % or fails, so cases may run in parallel and leave nothing behind.
  folder = tempname ();
  if (! mkdir (folder))
    error ("cannot create %s", folder);
  end
  cleanup = onCleanup (@() remove_folder (folder));
end

function remove_folder (folder)
  confirm_recursive_rmdir (false, "local");
  rmdir (folder, "s");
end
