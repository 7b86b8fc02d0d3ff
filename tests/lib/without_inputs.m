function [caller, globals] = without_inputs (caller, globals, steps)
  % Removes the inputs named by the rows of STEPS, each {"caller", name},
  % {"global", name} or {record, field} for a field of the global record of
  % that name. An input already gone (a field of a removed record) is
  % passed over, so a lookup table's tail can be removed in one call.
  for k = 1:rows (steps)
    where = steps{k, 1};
    name = steps{k, 2};
    switch (where)
      case "caller"
        if (isfield (caller, name))
          caller = rmfield (caller, name);
        end
      case "global"
        if (isfield (globals, name))
          globals = rmfield (globals, name);
        end
      otherwise
        if (isfield (globals, where) && isfield (globals.(where), name))
          globals.(where) = rmfield (globals.(where), name);
        end
    end
  end
end
