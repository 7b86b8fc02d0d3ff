function set_globals (values)
  % Makes each field of VALUES a global variable of that name, after
  % removing every global, so that a case sees only what it sets.
  clear -global;
  names = fieldnames (values);
  for k = 1:numel (names)
    eval (sprintf ("global %s; %s = values.%s;", names{k}, names{k}, names{k}));
  end
end
