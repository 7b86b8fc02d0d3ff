function varargout = call_plugin (name, settings, varargin)
  % Calls plug-in NAME the way a registration script does: each field of
  % SETTINGS becomes a local variable of this function, which the plug-in
  % finds in its caller's workspace. Extra arguments are passed on, and as
  % many results are asked for as this function is asked for.
  fields = fieldnames (settings);
  for k = 1:numel (fields)
    eval (sprintf ("%s = settings.%s;", fields{k}, fields{k}));
  end
  plugin = str2func (name);
  if (nargout == 0)
    plugin (varargin{:});
  else
    [varargout{1:nargout}] = plugin (varargin{:});
  end
end
