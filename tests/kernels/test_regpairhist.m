1;
% regpairhist in the host: call form, lookups and their messages, image
% roles, the size test, tap sampling and the histogram bit for bit against
% a model written from the sampling rules.

function r = image_record (data, calib)
  r = struct ("data", uint8 (data), "dim", size (data), "calib", uint8 (calib));
  if (ndims (data) == 2)
    r.dim = [size(data) 1];
  end
end

% A small pair with levels 0..5 and 0..4, a smooth non-trivial field and
% the cubic kernel table.
function [g, s] = pair_fixture ()
  d = [5 4 3];
  [x, y, z] = ndgrid (0:d(1)-1, 0:d(2)-1, 0:d(3)-1);
  g.IMAGE = image_record (mod (x + 2*y + z, 6), [0 5]);
  g.MODEL = image_record (mod (x .* y + z, 5), [0 4]);
  g.XD = single (0.3 * sin (x + z) - 0.15);
  g.YD = single (0.45 * cos (y - x));
  g.ZD = single (-0.6 + 0.1 * x);
  g.SPLY_SET = kernel_table ("cubic");
  s = struct ("ImageToModel", 0, "interp_set", 3);
end

% The histogram as the sampling rules define it: voxels x outermost, each
% bin's weights added in tap order.
function H = model_pairhist (ref, flo, XD, YD, ZD, table, order, rows, cols)
  d = ref.dim;
  H = zeros (rows, cols, "single");
  for x = 0:d(1)-1
    for y = 0:d(2)-1
      for z = 0:d(3)-1
        v = 1 + x + d(1)*y + d(1)*d(2)*z;
        fl = double (flo.data(v));
        if (fl == 0)
          continue;
        end
        p = [single(x) + XD(v), single(y) + YD(v), single(z) + ZD(v)];
        [voxels, weights] = model_taps (table, p, d, order);
        for k = 1:numel (voxels)
          rl = double (ref.data(voxels(k)));
          if (rl != 0)
            H(rl + 1, fl + 1) = weights(k) + H(rl + 1, fl + 1);
          end
        end
      end
    end
  end
end

function H = model_for (g, s)
  if (fix (s.ImageToModel) == 0)
    ref = g.IMAGE; flo = g.MODEL;
  else
    ref = g.MODEL; flo = g.IMAGE;
  end
  H = model_pairhist (ref, flo, g.XD, g.YD, g.ZD, g.SPLY_SET, fix (s.interp_set), ...
                      double (ref.calib(2)) + 1, double (flo.calib(2)) + 1);
end

function case_call_form ()
  [g, s] = pair_fixture ();
  set_globals (g);
  form = "H=regpairhist().\n";
  % The argument count is tested first, so it wins over a wrong result count.
  expect_stop (@() call_plugin ("regpairhist", s, 1), ["Chyba ve vstupnich parametrech\n" form]);
  expect_stop (@() call_plugin ("regpairhist", s, 1), ["Chyba ve vstupnich parametrech\n" form], 2);
  expect_stop (@() call_plugin ("regpairhist", s), ["Chyba ve vystupnich parametrech\n" form], 0);
  expect_stop (@() call_plugin ("regpairhist", s), ["Chyba ve vystupnich parametrech\n" form], 2);
end

% Each input removed in turn (with every earlier one present and every
% later one missing) is reported with its own message.
function case_missing_inputs_in_fetch_order ()
  steps = {
    "caller", "ImageToModel", "Nemám proměnnou ImageToModel.\n"
    "caller", "interp_set",   "Nemám proměnnou interp_set.\n"
    "global", "SPLY_SET",     "Nemám globální proměnnou SPLY_SET.\n"
    "global", "XD",           "Nemám globální proměnnou XD.\n"
    "global", "YD",           "Nemám globální proměnnou YD.\n"
    "global", "ZD",           "Nemám globální proměnnou ZD.\n"
    "global", "IMAGE",        "Nemám globální proměnnou _REFERENCE_IMAGE_.\n"
    "IMAGE",  "data",         "Nemám _REFERENCE_IMAGE_.data\n"
    "IMAGE",  "dim",          "Nemám _REFERENCE_IMAGE_.dim\n"
    "IMAGE",  "calib",        "Nemám _REFERENCE_IMAGE_.calib\n"
    "global", "MODEL",        "Nemám globální proměnnou _FLOATING_IMAGE_.\n"
    "MODEL",  "data",         "Nemám _FLOATING_IMAGE_.data\n"
    "MODEL",  "calib",        "Nemám _FLOATING_IMAGE_.calib\n"
  };
  for k = 1:rows (steps)
    [g, s] = pair_fixture ();
    % Every later input is removed as well: it must not be the one reported.
    [s, g] = without_inputs (s, g, steps(k:end, :));
    set_globals (g);
    expect_stop (@() call_plugin ("regpairhist", s), cp1250 (steps{k, 3}));
  end
end

% The message bytes are code page 1250: "Nemám" is 4E 65 6D E1 6D.
function case_message_bytes ()
  [g, s] = pair_fixture ();
  set_globals (g);
  try
    H = call_plugin ("regpairhist", rmfield (s, "interp_set"));
    error ("no stop");
  catch err
    bytes = double (err.message(numel ("regpairhist: ") + (1:5)));
    expect_true (isequal (bytes, [0x4E 0x65 0x6D 0xE1 0x6D]), "bytes %s", mat2str (bytes));
  end
end

% ImageToModel truncated to 0 makes IMAGE the reference (its levels are
% the rows); any other value makes MODEL the reference.
function case_image_roles ()
  [g, s] = pair_fixture ();
  set_globals (g);
  for value = [0 0.7 -0.9]
    s.ImageToModel = value;
    H = call_plugin ("regpairhist", s);
    expect_true (isequal (size (H), [6 5]), "ImageToModel %g: size %s", value, mat2str (size (H)));
  end
  for value = [-1 2 1]
    s.ImageToModel = value;
    H = call_plugin ("regpairhist", s);
    expect_true (isequal (size (H), [5 6]), "ImageToModel %g: size %s", value, mat2str (size (H)));
    expect_bits (H, model_for (g, s));
  end
  % With MODEL as the reference, a missing MODEL is the reference image.
  g2 = rmfield (g, "MODEL");
  set_globals (g2);
  expect_stop (@() call_plugin ("regpairhist", s), cp1250 ("Nemám globální proměnnou _REFERENCE_IMAGE_.\n"));
  g3 = rmfield (g, "IMAGE");
  set_globals (g3);
  expect_stop (@() call_plugin ("regpairhist", s), cp1250 ("Nemám globální proměnnou _FLOATING_IMAGE_.\n"));
end

% A value that is no usable record gives the field message, as a record
% without the field does.
function case_records_without_fields ()
  [g, s] = pair_fixture ();
  records = {struct("data", {}, "dim", {}, "calib", {}), 7, "IMAGE", {g.IMAGE}};
  for k = 1:numel (records)
    g.IMAGE = records{k};
    set_globals (g);
    expect_stop (@() call_plugin ("regpairhist", s), cp1250 ("Nemám _REFERENCE_IMAGE_.data\n"));
  end
  % An empty field is a value: the call goes on to the next lookup.
  [g, s] = pair_fixture ();
  g.IMAGE.dim = [];
  set_globals (g);
  try
    call_plugin ("regpairhist", s);
    error ("no stop");
  catch err
    expect_true (isempty (strfind (err.message, "Nem")), "empty dim reported missing: %s", err.message);
  end
end

% The floating data must be dim0 × dim1·dim2; the report names the four
% sizes, and the test comes before the floating calib is looked up.
function case_size_test ()
  cases = {
    % floating data size, report values
    [4 3],   [4 4 6 3]
    [5 6],   [4 5 6 6]
    [4 7],   [4 4 6 7]
  };
  for k = 1:rows (cases)
    [g, s] = pair_fixture ();
    g.IMAGE = image_record (ones (4, 3, 2), [0 5]);
    g.IMAGE.data(:) = 1;
    g.MODEL = rmfield (image_record (ones (cases{k, 1}), [0 4]), "calib");
    set_globals (g);
    out = expect_stop (@() call_plugin ("regpairhist", s), "Chybne rozmery obrazu.");
    want = sprintf ("m_model=%d, mxGetM=%d,idim*idim=%d,mxGetN=%d\n", cases{k, 2});
    expect_true (strcmp (out, want), "report [%s], want [%s]", out, want);
  end
  % 4 × 6 and 4 × 3 × 2 pass.
  for shape = {[4 6], [4 3 2]}
    [g, s] = pair_fixture ();
    g.IMAGE = image_record (ones (4, 3, 2), [0 5]);
    g.MODEL = image_record (ones (shape{1}), [0 4]);
    g.XD = zeros (4, 3, 2, "single"); g.YD = g.XD; g.ZD = g.XD;
    set_globals (g);
    H = call_plugin ("regpairhist", s);
    expect_true (isequal (size (H), [6 5]), "shape %s", mat2str (shape{1}));
  end
end

% dim0 = 0 with 0 × dim1·dim2 floating data: an R × C histogram of zeros.
function case_empty_grid ()
  [g, s] = pair_fixture ();
  g.IMAGE = image_record (zeros (0, 3), [0 5]);
  g.IMAGE.dim = [0 3 2];
  g.MODEL = image_record (zeros (0, 6), [0 4]);
  set_globals (g);
  H = call_plugin ("regpairhist", s);
  expect_bits (H, zeros (6, 5));
end

% One voxel of level 1 on a 5³ grid of level-2 reference voxels, each
% reference voxel's level coding nothing but presence: with a table that is
% 1 at the entries a window must read and 0 elsewhere, the bin sums the
% taps that read only those entries.
function case_taps_read_the_right_entries ()
  cases = {
    % order, entries that must be read
    3, [1000 2000 3000 4000]
    2, [1000 2000 3000]
    1, [2000 3000]
    0, [2000 3000]
    7, [2000 3000]
  };
  for k = 1:rows (cases)
    [g, s] = pair_fixture ();
    g.IMAGE = image_record (2 * ones (5, 5, 5), [0 2]);
    g.MODEL = image_record (zeros (5, 5, 5), [0 1]);
    g.MODEL.data(2, 2, 2) = 1;
    g.XD = zeros (5, 5, 5, "single"); g.YD = g.XD; g.ZD = g.XD;
    g.SPLY_SET = zeros (1, 4001, "single");
    g.SPLY_SET(cases{k, 2} + 1) = 1;
    s.interp_set = cases{k, 1};
    set_globals (g);
    H = call_plugin ("regpairhist", s);
    taps = numel (cases{k, 2}) ^ 3;
    expect_true (H(3, 2) == taps && nnz (H) == 1, "order %d: H(2,1) = %g, want %d", ...
                 cases{k, 1}, H(3, 2), taps);
  end
end

% Sample points at awkward places, each compared bit for bit with the model
% and with the property it shows.
function case_sampling_edges ()
  d = [4 4 4];
  base.IMAGE = image_record (1 + mod (reshape (0:63, d), 3), [0 3]);
  base.MODEL = image_record (zeros (d), [0 2]);
  base.XD = zeros (d, "single"); base.YD = base.XD; base.ZD = base.XD;
  base.SPLY_SET = kernel_table ("cubic");
  inner = 2 + 4 + 16;  % voxel (1, 1, 1), 0-based
  corner = 1;          % voxel (0, 0, 0)
  cases = {
    % name, voxel, displacement, order, expected total (NaN: not checked)
    "p = -0.25 on the first axis",   corner, [-1.25 0 0], 1, NaN
    "tap at dim - 1 kept",           inner,  [2 0 0],     1, NaN
    "far outside adds nothing",      inner,  [9 0 0],     3, 0
    "far below adds nothing",        inner,  [0 -4.5 0],  3, 0
    "NaN adds nothing",              inner,  [0 NaN 0],   3, 0
    "infinity adds nothing",         inner,  [0 0 -Inf],  3, 0
    "huge adds nothing",             inner,  [3e9 0 0],   3, 0
    "order 2 with f = 0.75",         inner,  [0.75 0.75 0.75], 2, NaN
    "cubic inside sums to one",      inner,  [0 0 0],     3, 1
  };
  for k = 1:rows (cases)
    g = base;
    g.MODEL.data(cases{k, 2}) = 2;
    delta = cases{k, 3};
    g.XD(cases{k, 2}) = delta(1); g.YD(cases{k, 2}) = delta(2); g.ZD(cases{k, 2}) = delta(3);
    s = struct ("ImageToModel", 0, "interp_set", cases{k, 4});
    set_globals (g);
    H = call_plugin ("regpairhist", s);
    expect_bits (H, model_for (g, s), cases{k, 1});
    if (! isnan (cases{k, 5}))
      expect_true (abs (sum (H(:)) - cases{k, 5}) < 1e-6, "%s: total %g", cases{k, 1}, sum (H(:)));
    end
  end
  % Weight is lost at a border: the corner voxel keeps less than one.
  g = base;
  g.MODEL.data(corner) = 2;
  set_globals (g);
  H = call_plugin ("regpairhist", struct ("ImageToModel", 0, "interp_set", 3));
  expect_true (sum (H(:)) > 0 && sum (H(:)) < 0.99, "corner kept %g", sum (H(:)));
end

% Level 0 is background on both sides: floating voxels of level 0 add
% nothing, reference taps of level 0 lose their weight, and row 0 and
% column 0 stay zero.
function case_level_zero_skipped ()
  [g, s] = pair_fixture ();
  g.XD(:) = 0; g.YD(:) = 0; g.ZD(:) = 0;
  s.interp_set = 1;
  set_globals (g);
  H = call_plugin ("regpairhist", s);
  expect_true (all (H(1, :) == 0) && all (H(:, 1) == 0), "row or column 0 written");
  % Zero displacement, order 1: the voxel's own tap gets kernelWeight(0)^3.
  g.SPLY_SET = kernel_table ("linear");
  g.IMAGE.data(:) = 0;
  g.IMAGE.data(3, 2, 2) = 4;
  g.MODEL.data(:) = 0;
  g.MODEL.data(3, 2, 2) = 2;
  set_globals (g);
  H = call_plugin ("regpairhist", s);
  expect_bits (H, accumarray ([5 3], single (1), [6 5]));
end

% The whole pair with a non-trivial field, bit for bit, at every order.
function case_histogram_bit_for_bit ()
  [g, s] = pair_fixture ();
  for order = [3 2 1]
    s.interp_set = order;
    for roles = [0 1]
      s.ImageToModel = roles;
      set_globals (g);
      H = call_plugin ("regpairhist", s);
      expect_bits (H, model_for (g, s), sprintf ("order %d, ImageToModel %d", order, roles));
      expect_true (sum (H(:)) > 10, "nearly empty histogram");
    end
  end
end

% A grid of at least four voxels per axis, where most windows lie wholly
% inside it: reference levels in blocks (one of level 0) so that many
% windows show one level and others several, a field below a voxel and a
% kernel table of distinct random entries. Bit for bit, at every order.
function case_whole_windows_bit_for_bit ()
  d = [9 8 7];
  [x, y, z] = ndgrid (0:d(1)-1, 0:d(2)-1, 0:d(3)-1);
  g.IMAGE = image_record (mod (floor (x / 3) + 2 * floor (y / 4) + floor (z / 4), 6), [0 5]);
  g.MODEL = image_record (mod (x + y .* z, 5), [0 4]);
  g.XD = single (0.9 * sin (x + 2*y));
  g.YD = single (0.8 * cos (x - z));
  g.ZD = single (0.7 * sin (y + z) - 0.2);
  rand ("seed", 5);
  g.SPLY_SET = single (rand (1, 4001));
  s = struct ("ImageToModel", 0, "interp_set", 3);
  for order = [3 2 1]
    s.interp_set = order;
    set_globals (g);
    expect_bits (call_plugin ("regpairhist", s), model_for (g, s), sprintf ("order %d", order));
  end
end

% Two NaNs of different payload meeting in one bin: the bin takes the
% newer one, the second voxel's. They come from kernel-table entries that
% only one of the two floating voxels reads: the first is not moved, the
% second, visited later, is moved a quarter voxel on every axis. Every
% order, the second voxel's window whole or cut by the grid's far corner.
function case_two_nans_meet_in_a_bin ()
  older = typecast (uint32 (0x7FC0000A), "single");
  newer = typecast (uint32 (0xFFC0000B), "single");
  d = [6 6 6];
  g.IMAGE = image_record (ones (d), [0 1]);
  g.SPLY_SET = kernel_table ("linear");
  g.SPLY_SET(1 + [2000 1750]) = [older newer];
  want = zeros (2, 2, "single");
  want(2, 2) = newer;
  for order = 1:3
    for second = {[4 3 3], [6 6 6]}
      g.MODEL = image_record (zeros (d), [0 1]);
      g.MODEL.data(3, 3, 3) = 1;
      g.MODEL.data(second{1}(1), second{1}(2), second{1}(3)) = 1;
      g.XD = zeros (d, "single");
      g.XD(second{1}(1), second{1}(2), second{1}(3)) = 0.25;
      g.YD = g.XD; g.ZD = g.XD;
      set_globals (g);
      H = call_plugin ("regpairhist", struct ("ImageToModel", 0, "interp_set", order));
      expect_bits (H, want, sprintf ("order %d, second voxel %s", order, mat2str (second{1} - 1)));
    end
  end
end

% Input that would make the call read past a host array stops it instead.
function case_unsafe_input_stops ()
  cases = {
    "XD short",           @(g) setfield (g, "XD", g.XD(1:end-1)),                  "Proměnná XD má málo prvků: 59 místo 60.\n"
    "ZD double",          @(g) setfield (g, "ZD", double (g.ZD)),                  "Proměnná ZD není typu single.\n"
    "table short",        @(g) setfield (g, "SPLY_SET", g.SPLY_SET(1:4000)),       "Proměnná SPLY_SET má málo prvků: 4000 místo 4001.\n"
    "reference level",    @(g) setfield (g, "IMAGE", setfield (g.IMAGE, "calib", uint8 ([0 4]))), "Proměnná _REFERENCE_IMAGE_.data má úroveň 5 mimo calib.\n"
    "floating data class", @(g) setfield (g, "MODEL", setfield (g.MODEL, "data", double (g.MODEL.data))), "Proměnná _FLOATING_IMAGE_.data není typu uint8.\n"
    "floating level",     @(g) setfield (g, "MODEL", setfield (g.MODEL, "calib", uint8 ([0 3]))), "Proměnná _FLOATING_IMAGE_.data má úroveň 4 mimo calib.\n"
    "sparse dim",         @(g) setfield (g, "IMAGE", setfield (g.IMAGE, "dim", sparse ([5 0 3]))), "Proměnná _REFERENCE_IMAGE_.dim je řídká matice.\n"
    "calib one element",  @(g) setfield (g, "MODEL", setfield (g.MODEL, "calib", uint8 (4))), "Proměnná _FLOATING_IMAGE_.calib má málo prvků: 1 místo 2.\n"
    "reference data short", @(g) setfield (g, "IMAGE", setfield (g.IMAGE, "data", g.IMAGE.data(1:10))), "Proměnná _REFERENCE_IMAGE_.data má málo prvků: 10 místo 60.\n"
    "dim too short",      @(g) setfield (g, "IMAGE", setfield (g.IMAGE, "dim", [5 4])), "Proměnná _REFERENCE_IMAGE_.dim má málo prvků: 2 místo 3.\n"
  };
  for k = 1:rows (cases)
    [g, s] = pair_fixture ();
    g = cases{k, 2} (g);
    set_globals (g);
    expect_stop (@() call_plugin ("regpairhist", s), cp1250 (cases{k, 3}));
  end
  % A table of 3001 entries is enough for order 1.
  [g, s] = pair_fixture ();
  g.SPLY_SET = g.SPLY_SET(1:3001);
  s.interp_set = 1;
  set_globals (g);
  H = call_plugin ("regpairhist", s);
  expect_bits (H, model_for (g, s));
  % A setting that is no double stops by name.
  [g, s] = pair_fixture ();
  set_globals (g);
  s.interp_set = "3";
  expect_stop (@() call_plugin ("regpairhist", s), cp1250 ("Proměnná interp_set není typu double.\n"));
end

runcases ({@case_call_form, @case_missing_inputs_in_fetch_order, @case_message_bytes, ...
           @case_image_roles, @case_records_without_fields, @case_size_test, @case_empty_grid, ...
           @case_taps_read_the_right_entries, @case_sampling_edges, @case_level_zero_skipped, ...
           @case_histogram_bit_for_bit, @case_whole_windows_bit_for_bit, @case_two_nans_meet_in_a_bin, ...
           @case_unsafe_input_stops});
