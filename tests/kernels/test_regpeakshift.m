1;
% regpeakshift in the host: call form, lookups, the elements that are not
% taken and the largest whole-voxel displacement per axis.

function mt = run_peakshift (g)
  set_globals (g);
  mt = call_plugin ("regpeakshift", struct ());
end

% The largest floor(|d|) over the finite elements of magnitude below 2^31,
% or -1 when there is none.
function mt = model_peakshift (XD, YD, ZD)
  n = numel (XD);
  components = {XD(1:n), YD(1:n), ZD(1:n)};
  mt = -ones (1, 3);
  for k = 1:3
    d = double (components{k});
    taken = d(isfinite (d) & abs (d) < 2^31);
    if (! isempty (taken))
      mt(k) = max (floor (abs (taken)));
    end
  end
end

function case_call_form ()
  form = "mt=regpeakshift().\n";
  set_globals (struct ("XD", single (1), "YD", single (1), "ZD", single (1)));
  expect_stop (@() call_plugin ("regpeakshift", struct (), 1), ["Chyba ve vstupnich parametrech\n" form]);
  expect_stop (@() call_plugin ("regpeakshift", struct (), 1), ["Chyba ve vstupnich parametrech\n" form], 2);
  expect_stop (@() call_plugin ("regpeakshift", struct ()), ["Chyba ve vystupnich parametrech\n" form], 0);
  expect_stop (@() call_plugin ("regpeakshift", struct ()), ["Chyba ve vystupnich parametrech\n" form], 2);
end

% Each component missing, with every later one missing too: the first
% missing one is reported, even when XD has no elements to read.
function case_missing_components ()
  names = {"XD", "YD", "ZD"};
  for xd = {single([1 2]), single([])}
    for k = 1:3
      g = struct ("XD", xd{1}, "YD", single ([1 2]), "ZD", single ([1 2]));
      g = rmfield (g, names(k:3));
      expect_stop (@() run_peakshift (g), cp1250 (sprintf ("Nemám globální proměnnou %s.\n", names{k})));
    end
  end
end

% Single values per component, one element each, against the rules.
function case_values ()
  big = 2^31 - 128;
  cases = {
    % XD, YD, ZD, expected
    0.999,   -0.5,    0,        [0 0 0]
    -2.7,    2.999,   3.0,      [2 2 3]
    big,     -big,    -2^31,    [big big -1]
    2^31,    NaN,     Inf,      [-1 -1 -1]
    -Inf,    -1e10,   -1,       [-1 -1 1]
    -0,      1e-40,   -1.9999,  [0 0 1]
  };
  % Alone, and repeated so that four copies go through the vector path of
  % the pass and the fifth through its tail.
  for copies = [1 5]
    for k = 1:rows (cases)
      g = struct ("XD", repmat (single (cases{k, 1}), 1, copies), ...
                  "YD", repmat (single (cases{k, 2}), 1, copies), ...
                  "ZD", repmat (single (cases{k, 3}), 1, copies));
      mt = run_peakshift (g);
      expect_bits (mt, cases{k, 4}, sprintf ("case %d, %d copies", k, copies));
    end
  end
end

function case_empty_field ()
  expect_bits (run_peakshift (struct ("XD", single ([]), "YD", single ([]), "ZD", single ([]))), [-1 -1 -1]);
  % No element of YD or ZD is read when XD is empty.
  g = struct ("XD", zeros (0, 3, "single"), "YD", single (7), "ZD", single (9));
  expect_bits (run_peakshift (g), [-1 -1 -1]);
end

% Elements past the end of XD are not read.
function case_longer_components ()
  g = struct ("XD", single ([1.5 -4.25 0]), "YD", single ([0 1 2 99]), "ZD", single ([-3 0 0 0 500]));
  expect_bits (run_peakshift (g), [4 2 3]);
end

% A volume whose length leaves a remainder past any vector width, with the
% peak, specials and untaken values at every position, against the model.
function case_volume_against_model ()
  rand ("seed", 3);
  d = [7 11 13];
  n = prod (d);
  XD = single (20 * (rand (d) - 0.5));
  YD = single (6 * (rand (d) - 0.5));
  ZD = nan (d, "single");
  XD(17) = NaN; XD(n) = -37.5; XD(n - 1) = 3e9;
  YD(1) = -Inf; YD(n) = 2^31; YD(200) = -8.75;
  ZD(n - 2) = -0.25;
  g = struct ("XD", XD, "YD", YD, "ZD", ZD);
  mt = run_peakshift (g);
  expect_bits (mt, model_peakshift (XD, YD, ZD));
  expect_bits (mt, [37 8 0]);
  % All NaN in one component: -1 there only.
  g.ZD(:) = NaN;
  expect_bits (run_peakshift (g), [37 8 -1]);
end

% Input that would make the call read past or misread a host array stops.
function case_unsafe_input_stops ()
  ok = struct ("XD", single ([1 2 3]), "YD", single ([1 2 3]), "ZD", single ([1 2 3]));
  cases = {
    "XD", [1 2 3],             "Proměnná XD není typu single.\n"
    "YD", single([1 2]),      "Proměnná YD má málo prvků: 2 místo 3.\n"
    "ZD", int32([1 2 3]),     "Proměnná ZD není typu single.\n"
    "ZD", single([1 2]),      "Proměnná ZD má málo prvků: 2 místo 3.\n"
    "YD", sparse([1 2 3]),    "Proměnná YD není typu single.\n"
  };
  for k = 1:rows (cases)
    g = setfield (ok, cases{k, 1}, cases{k, 2});
    expect_stop (@() run_peakshift (g), cp1250 (cases{k, 3}));
  end
  % A complex component is read as its real part.
  g = struct ("XD", single ([1.5 -2.5 0]), "YD", complex (single ([4 0.5 -1]), single (9)), ...
              "ZD", complex (single ([0.25 -7.75 3]), single ([-20 1 1])));
  expect_bits (run_peakshift (g), [2 4 7]);
end

runcases ({@case_call_form, @case_missing_components, @case_values, @case_empty_field, ...
           @case_longer_components, @case_volume_against_model, @case_unsafe_input_stops});
