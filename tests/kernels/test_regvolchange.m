1;

function names = derivative_names ()
  names = {"XDdx", "XDdy", "XDdz", "YDdx", "YDdy", "YDdz", "ZDdx", "ZDdy", "ZDdz"};
end

function J = call_with (volumes)
  % Defines the fields of VOLUMES as local variables, then calls the plug-in
  % from here, so that they are its caller variables.
  for name = fieldnames (volumes)'
    eval ([name{1} " = volumes.(name{1});"]);
  end
  J = regvolchange ();
end

function volumes = uniform (dims, varargin)
  % All nine derivatives zero on a grid of DIMS, then the name/value pairs.
  volumes = struct ();
  for name = derivative_names ()
    volumes.(name{1}) = zeros (dims, "single");
  end
  for k = 1:2:numel (varargin)
    volumes.(varargin{k})(:) = varargin{k + 1};
  end
end

function J = expected_determinant (v)
  % The determinant in single, each product YD entry times XD entry first,
  % the five sums left to right.
  A = v.YDdy + 1;
  B = v.XDdx + 1;
  C = v.ZDdz + 1;
  P1 = (A .* B) .* C;
  P2 = (v.YDdz .* B) .* v.ZDdy;
  P3 = (v.YDdx .* v.XDdy) .* C;
  P4 = (v.YDdz .* v.XDdy) .* v.ZDdx;
  P5 = (v.YDdx .* v.XDdz) .* v.ZDdy;
  P6 = (A .* v.XDdz) .* v.ZDdx;
  J = ((((P1 - P2) - P3) + P4) + P5) - P6;
end

function volumes = varied (dims)
  % Distinct values in every volume and voxel, of mixed signs and scales.
  volumes = struct ();
  n = prod (dims);
  names = derivative_names ();
  for k = 1:9
    volumes.(names{k}) = single (reshape (sin ((1:n) * (k + 0.37)) * 2 ^ mod (k, 5), dims));
  end
end

function case_determinants
  % Derivative values, then J at every voxel: the examples, then sums and
  % products whose single rounding decides the result.
  t = 2 ^ 12;
  cases = {
    {},                                                              1
    {"XDdx", 1, "YDdy", 1, "ZDdz", 1},                               8
    {"XDdx", -1},                                                    0
    {"XDdx", -1, "YDdy", -1, "XDdy", 1, "YDdx", 1},                  -1
    {"XDdy", 1, "XDdz", t, "YDdy", t - 1, "YDdz", 1, "ZDdx", 1, "ZDdz", t - 1},     0
    {"XDdx", t, "YDdy", t, "ZDdz", 2},                               3 * (t + 1) ^ 2 - 3
    {"XDdy", 1, "YDdy", t - 1, "YDdz", 1, "ZDdx", 1, "ZDdy", 2 ^ 24, "ZDdz", t - 1}, 1
  };
  dims = [2 3 4];
  for k = 1:rows (cases)
    J = call_with (uniform (dims, cases{k, 1}{:}));
    expect_bits (J, repmat (cases{k, 2}, dims), sprintf ("case %d", k));
  end
end

function case_voxel_layout
  % Every voxel reads its own nine values: a volume that is not cubic, with
  % different values everywhere, bit for bit against the formula.
  volumes = varied ([3 4 5]);
  expect_bits (call_with (volumes), expected_determinant (volumes));
  % Random derivatives on 8000 voxels: a product grouped otherwise rounds
  % differently at some hundreds of them, which few smooth values miss.
  randn ("seed", 7);
  names = derivative_names ();
  for k = 1:9
    volumes.(names{k}) = single (randn (20, 20, 20));
  end
  expect_bits (call_with (volumes), expected_determinant (volumes), "random");
end

function case_nan_stays_in_its_voxel
  names = derivative_names ();
  for k = 1:9
    volumes = varied ([2 3 2]);
    volumes.(names{k})(k + 1) = NaN;
    J = call_with (volumes);
    expect_true (isnan (J(k + 1)), "NaN in %s: J(%d) is %g", names{k}, k + 1, J(k + 1));
    J(k + 1) = 0;
    want = expected_determinant (volumes);
    want(k + 1) = 0;
    expect_bits (J, want, sprintf ("NaN in %s", names{k}));
  end
end

function case_grid_from_zddz
  names = derivative_names ();
  % An empty third extent: an empty result of the same extents, nothing read.
  volumes = uniform ([2 3 0]);
  volumes.XDdx = single ([]);
  J = call_with (volumes);
  expect_true (isa (J, "single") && isequal (size (J), [2 3 0]), ...
               "J is %s %s", class (J), mat2str (size (J)));

  % A plane beyond the int range is no obstacle when the grid is empty.
  volumes = uniform ([0 0 0]);
  volumes.ZDdz = zeros (2 ^ 16, 2 ^ 15, 0, "single");
  J = call_with (volumes);
  expect_true (isequal (size (J), [2 ^ 16, 2 ^ 15, 0]), "J is %s", mat2str (size (J)));

  % Only ZDdz sets the grid: the first d0*d1*d2 elements of each volume
  % are used, whatever their shapes, and further elements are ignored.
  volumes = varied ([2 3 2 2]);
  big = varied ([2 3 2]);
  for k = 1:8
    volumes.(names{k}) = [big.(names{k})(:); NaN(5, 1)]';
  end
  big.ZDdz = volumes.ZDdz(:, :, :, 1);
  expect_bits (call_with (volumes), expected_determinant (big), "four dimensions");

  % One slice arrives as a matrix and one line as a vector: the missing
  % extents count as 1.
  for dims = {[4 5], [1 6]}
    volumes = varied (dims{1});
    expect_bits (call_with (volumes), expected_determinant (volumes), mat2str (dims{1}));
  end
end

% varargout: expect_stop may call these asking for a result, which must
% not reach the plug-in.
function varargout = no_result ()
  regvolchange ();
end

function varargout = two_results ()
  [a, b] = regvolchange ();
end

function varargout = argument_and_two_results ()
  [a, b] = regvolchange (1);
end

function case_call_form
  % The counts are tested before any lookup: no derivative is defined here.
  input_message = "Chyba ve vstupnich parametrech\nJ=regvolchange.\n";
  output_message = "Chyba ve vystupnich parametrech\nJ=regvolchange.\n";
  expect_stop (@() regvolchange (single (1)), input_message);
  expect_stop (@argument_and_two_results, input_message);
  expect_stop (@no_result, output_message);
  expect_stop (@two_results, output_message);
end

function case_missing_variables
  % With the k-th name and every later one absent, the k-th is named: the
  % lookups run in table order and stop at the first absent one.
  names = derivative_names ();
  all = uniform ([2 2 2]);
  for k = 1:9
    volumes = rmfield (all, names(k:end));
    expect_stop (@() call_with (volumes), cp1250 (["Nemám proměnnou " names{k} ".\n"]));
  end
  volumes = rmfield (all, {"XDdx", "ZDdz"});
  expect_stop (@() call_with (volumes), cp1250 ("Nemám proměnnou XDdx.\n"));
end

function case_bad_volumes
  % Checked only after every lookup, so a missing later name wins.
  cases = {
    "XDdy", double(zeros(2, 3, 4)),           "Proměnná XDdy není typu single.\n"
    "ZDdz", int32(zeros(2, 3, 4)),            "Proměnná ZDdz není typu single.\n"
    "YDdz", zeros(1, 5, "single"),             "Proměnná YDdz má málo prvků: 5 místo 24.\n"
    "XDdx", zeros(2, 3, 3, "single"),          "Proměnná XDdx má málo prvků: 18 místo 24.\n"
  };
  for k = 1:rows (cases)
    volumes = uniform ([2 3 4]);
    volumes.(cases{k, 1}) = cases{k, 2};
    expect_stop (@() call_with (volumes), cp1250 (cases{k, 3}));
  end
  % An extent beyond the int sizes of the grid stops even when nothing
  % would be read: an empty host array may be that long.
  volumes = uniform ([0 0 0]);
  volumes.ZDdz = zeros (0, 2 ^ 31 + 1, "single");
  expect_stop (@() call_with (volumes), cp1250 ("Rozměry ZDdz jsou příliš velké.\n"));
  % A complex volume is read as its real part; a sparse one (only double
  % exists) is no single.
  volumes = varied ([2 3 4]);
  want = expected_determinant (volumes);
  volumes.YDdx = complex (volumes.YDdx, single (5));
  volumes.ZDdz = complex (volumes.ZDdz, -volumes.XDdx);
  expect_bits (call_with (volumes), want, "complex");
  volumes.XDdy = sparse (double (volumes.XDdy(:, :, 1)));
  expect_stop (@() call_with (volumes), cp1250 ("Proměnná XDdy není typu single.\n"));
  volumes = rmfield (uniform ([2 3 4]), "ZDdz");
  volumes.XDdx = double (volumes.XDdx);
  expect_stop (@() call_with (volumes), cp1250 ("Nemám proměnnou ZDdz.\n"));
end

runcases ({@case_determinants, @case_voxel_layout, @case_nan_stays_in_its_voxel, ...
           @case_grid_from_zddz, @case_call_form, @case_missing_variables, @case_bad_volumes});
