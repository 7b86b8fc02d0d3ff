1;
% Bad-input campaign: every input of every plug-in replaced in turn by
% values of another class, empty or short arrays, and huge, negative, NaN
% and infinite values. Each call must return or stop with the plug-in's own
% message; a crash ends the host (and this test), a sanitizer report fails
% it, a hang runs into the test's time limit.

function t = kernel_table ()
  t = single (max (0, 1 - abs (((0:4000) - 2000) / 1000)));
end

function r = image_record (levels, top)
  r = struct ("data", uint8 (levels), "dim", size (levels), "calib", uint8 ([0 top]));
end

function f = fixtures ()
  d = [4 4 4];
  levels = uint8 (mod (reshape (0:63, d), 6));
  field = single (0.3 * sin (reshape (1:64, d)));
  images.IMAGE = image_record (levels, 5);
  images.MODEL = image_record (flip (levels, 1), 5);
  images.XD = field;
  images.YD = -field;
  images.ZD = 0.5 * field;
  cost = single (reshape (1:36, 6, 6) / 36);

  f = {};
  g = images;
  g.SPLY_SET = kernel_table ();
  f{end+1} = struct ("name", "regpairhist", "results", 1, "args", {{}}, ...
                     "caller", struct ("ImageToModel", 0, "interp_set", 3), "globals", g);

  g = images;
  g.SPLY_SET = kernel_table ();
  caller = struct ("mt", [1 1 1], "Shoots_x", int32 ([1 22; 43 64]), ...
                   "Shoots_i", single ([0.5 1; 2 0.25]), "interp_set", 3, "R", 1.5, ...
                   "ImageIsNonuniform", 0);
  f{end+1} = struct ("name", "regsamplehist", "results", 1, "args", {{}}, "caller", caller, "globals", g);
  caller.ImageIsNonuniform = 1;
  f{end+1} = struct ("name", "regsamplehist", "results", 1, "args", {{}}, "caller", caller, "globals", g);

  P = single ([0.5 0.25; 0.25 0]);
  for code = [1 2 5]
    caller = struct ("HISTOGRAM", P, "metric", code, "m1", single ([0.75 0.25]), ...
                     "m2", single ([0.75 0.25]));
    f{end+1} = struct ("name", "regcosttable", "results", 1, "args", {{}}, "caller", caller, ...
                       "globals", struct ());
  end

  f{end+1} = struct ("name", "regentropies", "results", 1, ...
                     "args", {{single([0.5 0.5]), single([0.5 0.5]), single([0.25 0.25; 0.25 0.25])}}, ...
                     "caller", struct (), "globals", struct ());

  g = images;
  g.METRICSPACE = cost;
  g.METRICSPACE_REV = cost';
  g.SPLY_GET = kernel_table ();
  caller = struct ("ImageToModel", 0, "xstep", [1 1 1], "interp_get", 3, "g", 1);
  f{end+1} = struct ("name", "regforces", "results", 3, "args", {{}}, "caller", caller, "globals", g);

  caller = struct ();
  for name = {"XDdx", "XDdy", "XDdz", "YDdx", "YDdy", "YDdz", "ZDdx", "ZDdy", "ZDdz"}
    caller.(name{1}) = single (0.1 * rand (d));
  end
  f{end+1} = struct ("name", "regvolchange", "results", 1, "args", {{}}, "caller", caller, ...
                     "globals", struct ());

  f{end+1} = struct ("name", "regpeakshift", "results", 1, "args", {{}}, "caller", struct (), ...
                     "globals", struct ("XD", field, "YD", -field, "ZD", 3 * field));
end

% The replacements of one value: other classes, empty and short arrays,
% extreme values of the same class and shape.
function out = bad_values (v)
  out = {};
  if (isstruct (v))
    out = {7, "IMAGE", {v}, struct([]), repmat(v, 0, 1), [v v]};
    return;
  end
  numeric = double (v);
  out = {numeric, single(numeric), int32(numeric), uint8(abs(numeric)), logical(numeric != 0), ...
         char(abs(numeric) + 48), {v}, struct("a", v), complex(numeric, 1), ...
         complex(single(numeric), 1), sparse(numeric(:, :, 1)), ...
         zeros(0, 0, class(v)), v(1), v(1:floor(end/2)), v(:)'};
  for value = [NaN Inf -Inf 1e10 -1e10 2^31 -2^31 -1 0 1e-40 255 256 4001]
    if (isfloat (v))
      w = v;
      w(:) = value;
      out{end+1} = w;
      w = v;
      w(1) = value;
      out{end+1} = w;
    else
      w = v;
      w(:) = cast (value, class (v));
      out{end+1} = w;
    end
  end
end

function call (fixture)
  set_globals (fixture.globals);
  results = cell (1, fixture.results);
  [results{:}] = call_plugin (fixture.name, fixture.caller, fixture.args{:});
end

% Runs the call; a stop must carry the plug-in's prefix (a stop raised by
% the host on the plug-in's behalf would mean the plug-in handed it
% something it should have refused).
function ok = survives (fixture, what)
  try
    call (fixture);
    ok = true;
  catch err
    prefix = [fixture.name ": "];
    if (! strncmp (err.message, prefix, numel (prefix)))
      error ("%s with %s: foreign stop [%s]", fixture.name, what, err.message);
    end
    ok = false;
  end
end

function [calls, stops] = campaign (fixture)
  calls = 0;
  stops = 0;
  % The fixture itself is valid input.
  expect_true (survives (fixture, "valid input"), "%s refused its valid fixture", fixture.name);
  for place = {"caller", "globals"}
    names = fieldnames (fixture.(place{1}));
    for k = 1:numel (names)
      original = fixture.(place{1}).(names{k});
      targets = {{names{k}}};
      if (isstruct (original))
        fields = fieldnames (original);
        for m = 1:numel (fields)
          targets{end+1} = {names{k}, fields{m}};
        end
      end
      for t = 1:numel (targets)
        path = targets{t};
        if (numel (path) == 1)
          value = original;
        else
          value = original.(path{2});
        end
        replacements = bad_values (value);
        for r = 1:numel (replacements)
          bad = fixture;
          if (numel (path) == 1)
            bad.(place{1}).(path{1}) = replacements{r};
          else
            bad.(place{1}).(path{1}).(path{2}) = replacements{r};
          end
          what = sprintf ("%s replacement %d", strjoin (path, "."), r);
          calls++;
          stops += ! survives (bad, what);
        end
      end
    end
  end
  for a = 1:numel (fixture.args)
    replacements = bad_values (fixture.args{a});
    for r = 1:numel (replacements)
      bad = fixture;
      bad.args{a} = replacements{r};
      calls++;
      stops += ! survives (bad, sprintf ("argument %d replacement %d", a, r));
    end
  end
  % Fewer arguments than read.
  for n = 0:numel (fixture.args) - 1
    bad = fixture;
    bad.args = fixture.args(1:n);
    calls++;
    stops += ! survives (bad, sprintf ("%d arguments", n));
  end
end

function case_every_plugin_survives_bad_input ()
  all = fixtures ();
  for k = 1:numel (all)
    if (isempty (which (all{k}.name)))
      error ("plug-in %s is not built", all{k}.name);
    end
    [calls, stops] = campaign (all{k});
    printf ("        %s: %d calls, %d stopped with a message\n", all{k}.name, calls, stops);
    expect_true (stops > 0, "%s accepted every bad input", all{k}.name);
  end
end

runcases ({@case_every_plugin_survives_bad_input});
