function state = folder_state (folder)
  % Names, sizes and contents of the files in FOLDER, to show that a run
  % created, removed or changed none of them (compare with isequal).
  entries = dir (folder);
  entries = entries(! [entries.isdir]);
  state = struct ("name", {entries.name}, "content", "");
  for k = 1:numel (state)
    state(k).content = file_bytes (fullfile (folder, state(k).name));
  end
end
