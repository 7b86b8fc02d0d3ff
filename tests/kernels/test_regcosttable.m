1;
% regcosttable: the cost table of HISTOGRAM by `metric`, run in
% the host through call_plugin, whose workspace holds exactly the variables
% it is given.

function expect_costtable_stop (vars, text)
  % The plug-in, called with the caller variables VARS, stops with TEXT
  % (UTF-8 here, code page 1250 in the plug-in).
  expect_stop (@() call_plugin ("regcosttable", vars), cp1250 (text));
end

function vars = inputs (P, metric, m1 = [], m2 = [])
  vars = struct ("HISTOGRAM", single (P), "metric", double (metric), "m1", single (m1), ...
                 "m2", single (m2));
end

function H = costtable (P, metric, m1 = [], m2 = [])
  H = call_plugin ("regcosttable", inputs (P, metric, m1, m2));
end

function y = ref_log2 (x)
  % Natural log in double, divided in double by ln 2 rounded to single,
  % rounded once to single.
  y = single (log (double (x)) / double (single (log (2))));
end

function H = ref_costtable (P, metric, m1, m2)
  % The transforms written out element by element in single.
  P = single (P);
  [M, N] = size (P);
  N = numel (P) / max (M, 1);
  P = reshape (P, M, N);
  H = zeros (M, N, "single");
  low = single (1e10);
  written = false (M, N);
  switch (metric)
    case {1, 7}
      for i = 1:M
        S = single (0);
        for j = 1:N
          S = S + P(i, j);
        end
        if (S > 0)
          for j = 1:N
            if (metric == 1)
              H(i, j) = P(i, j) / S;
            elseif (P(i, j) > 0)
              H(i, j) = ref_log2 (P(i, j) / S);
              written(i, j) = true;
            end
          end
        end
      end
    case {2, 3, 6, 8}
      for i = 1:M
        for j = 1:N
          q = single (m2(j)) * single (m1(i));
          if (q > 0)
            switch (metric)
              case 2
                if (P(i, j) > 0)
                  H(i, j) = ref_log2 ((P(i, j) * P(i, j)) / q);
                  written(i, j) = true;
                end
              case 3
                H(i, j) = (P(i, j) * P(i, j)) / q;
              case 8
                H(i, j) = P(i, j) / q;
              case 6
                if (P(i, j) > 0)
                  H(i, j) = ref_log2 (P(i, j) / q);
                  written(i, j) = true;
                end
            end
          end
        end
      end
    case 5
      for k = 1:numel (P)
        if (P(k) > 0)
          H(k) = ref_log2 (P(k));
          written(k) = true;
        end
      end
  end
  if (any (metric == [7 2 6 5]))
    values = H(written);
    if (any (values < low))
      low = min (values);
    end
    for k = 1:numel (H)
      if (H(k) != 0)
        H(k) = H(k) - low * single (2);
      end
    end
  end
end

function [P, m] = worked_example ()
  P = [0.5 0.25; 0.25 0];
  m = [0.75 0.25];
end

% ---------------------------------------------------------------- cases

function worked_example_every_code ()
  % The worked example's table; eight significant digits identify each single.
  [P, m] = worked_example ();
  want = {1, [0.66666669 0.33333334 1 0];
          7, [2.5849626 1.5849625 0 0];
          2, [2 1.5849625 1.5849625 0];
          3, [0.44444445 0.33333334 0.33333334 0];
          8, [0.88888890 1.3333334 1.3333334 0];
          6, [0.16992499 0.75488752 0.75488752 0];
          5, [3 2 2 0];
          4, [0 0 0 0]};
  for r = 1:rows (want)
    code = want{r, 1};
    values = single (want{r, 2});
    H = costtable (P, code, m, m);
    % (H(0,0), H(0,1), H(1,0), H(1,1)) in zero-based indices.
    expect_bits (H, [values(1) values(2); values(3) values(4)], sprintf ("code %d", code));
    expect_bits (H, ref_costtable (P, code, m, m), sprintf ("code %d against reference", code));
  end
  % The literals themselves are the nearest singles to the exact values.
  expect_bits (single (0.66666669), single (2) / single (3), "2/3");
  expect_bits (single (1.5849625), ref_log2 (single (3)), "log2 3");
end

function worked_example_log_values_before_shift ()
  % Code 5 writes -1, -2, -2; low = -2 raises each by 4. Code 7's entry
  % (1, 0) equals its row sum: log2(1) = 0 stays 0 after the shift.
  [P, m] = worked_example ();
  H5 = costtable (P, 5, m, m);
  expect_bits (H5 - 4, single ([-1 -2; -2 -4]), "code 5 shifted back");
  H7 = costtable (P, 7, m, m);
  expect_bits (H7(2, :), single ([0 0]), "code 7 row 1");
end

function second_example ()
  P = [0.5 0; 0 0.5];
  m = [0.5 0.5];
  expect_bits (costtable (P, 6, m, m), [-1 0; 0 -1], "code 6");
  expect_bits (costtable (P, 5, m, m), [1 0; 0 1], "code 5");
  expect_bits (costtable (P, 2, m, m), zeros (2), "code 2");
  expect_bits (costtable (P, 7, m, m), zeros (2), "code 7");
end

function codes_without_transform ()
  [P, m] = worked_example ();
  for code = [4 0 -1 9 NaN 3e9 -3e9 Inf -Inf -0.5]
    H = costtable (P, code, m, m);
    expect_bits (H, zeros (2), sprintf ("metric %g", code));
  end
end

function metric_truncated_toward_zero ()
  [P, m] = worked_example ();
  expect_bits (costtable (P, 2.9, m, m), costtable (P, 2, m, m), "metric 2.9");
  expect_bits (costtable (P, 7.99, m, m), costtable (P, 7, m, m), "metric 7.99");
  expect_bits (costtable (P, -0.5, m, m), zeros (2), "metric -0.5");
end

function row_sum_not_above_zero ()
  P = [0.5 -0.5; 0.25 0.25];
  expect_bits (costtable (P, 1), [0 0; 0.5 0.5], "code 1, row sum 0");
  % Code 7: row 1 writes log2(0.5) = -1 twice; low -1 raises both by 2.
  expect_bits (costtable (P, 7), [0 0; 1 1], "code 7, row sum 0");
  P = [0.5 -1; 0.25 0.5];
  expect_bits (costtable (P, 1), ref_costtable (P, 1, [], []), "code 1, negative row sum");
  expect_bits (costtable (P, 1)(1, :), [0 0], "code 1, negative row sum row");
  % A NaN anywhere in a row makes its sum NaN: the row stays zero.
  P = [0.5 NaN; 0.25 0.5];
  expect_bits (costtable (P, 1), [0 0; 1/3 2/3], "code 1, NaN row");
end

function row_with_positive_sum_divides_every_entry ()
  % Zeros and negative entries of a row with a positive sum are divided too.
  expect_bits (costtable ([0.5 -0.25], 1), [2 -1], "code 1");
  expect_bits (costtable ([0.5 0], 1), [1 0], "code 1, zero entry");
  % Code 7 writes only the positive entry: log2(2) = 1, low 1, 1 - 2 = -1.
  expect_bits (costtable ([0.5 -0.25], 7), [-1 0], "code 7");
end

function zero_marginal_leaves_row_or_column ()
  P = [0.5 0.25 0.125; 0.25 0.5 0.0625; 0.125 0.0625 0.5];
  m1 = [0.75 0 0.5];
  m2 = [0.5 0.75 0];
  for code = [2 3 6 8]
    H = costtable (P, code, m1, m2);
    expect_bits (H, ref_costtable (P, code, m1, m2), sprintf ("code %d", code));
    expect_true (all (H(2, :) == 0) && all (H(:, 3) == 0), "code %d: zero marginal written", code);
    expect_true (any (H(1, 1:2) != 0), "code %d: nothing written", code);
  end
end

function codes_3_and_8_do_not_test_P ()
  P = [0 -0.5; 0.25 -0];
  m = [0.5 0.25];
  expect_bits (costtable (P, 3, m, m), ref_costtable (P, 3, m, m), "code 3");
  expect_bits (costtable (P, 8, m, m), [0 -4; 2 -0], "code 8");
  % Negative marginals whose product is positive are written as well.
  expect_bits (costtable ([0.5 0.25], 8, [-0.5], [-1 -0.5]), [1 1], "code 8, negative marginals");
end

function single_entries_log_to_zero ()
  expect_bits (costtable ([0 0.25 0; 0.5 0 0; 0 0 0], 7), zeros (3), "code 7");
  expect_bits (costtable ([0 0; 1 0], 5), zeros (2), "code 5");
end

function empty_histogram ()
  for code = [1 2 3 5 6 7 8 4]
    expect_bits (costtable (zeros (0, 3), code, [], [0 0 0]), zeros (0, 3), "0 x 3");
    expect_bits (costtable (zeros (3, 0), code, [0 0 0], []), zeros (3, 0), "3 x 0");
    expect_bits (costtable (zeros (0, 0), code), zeros (0, 0), "0 x 0");
  end
end

function three_dimensional_histogram ()
  rand ("seed", 3);
  P = single (rand (3, 2, 2)) .^ 2;
  P(2, 1, 2) = 0;
  m1 = single ([0.5 0.25 0.75]);
  m2 = single ([0.5 0.25 0.125 0.0625]);
  for code = [1 7 2 3 8 6 5 4]
    H = costtable (P, code, m1, m2);
    expect_bits (H, ref_costtable (reshape (P, 3, 4), code, m1, m2), sprintf ("code %d", code));
  end
  % m2 is read up to element N1·N2 - 1: its last element reaches column 3.
  H = costtable (P, 8, m1, [m2(1:3) 0]);
  expect_bits (H(:, 4), zeros (3, 1), "m2 element 3");
end

function underflowing_square ()
  % P·P underflows to 0: log2(0) = -Inf is written, low becomes -Inf, the
  % shift turns that element into NaN and every other written non-zero one
  % into +Inf; exact zeros (log2 of 1) stay 0.
  P = [1e-30 0.125; 0.25 0.5];
  m = [0.5 0.5];
  H = costtable (P, 2, m, m);
  expect_true (isnan (H(1, 1)), "H(0,0) = %g, not NaN", H(1, 1));
  expect_bits ([H(1, 2) H(2, 1)], [Inf Inf], "other elements");
  expect_bits (H(2, 2), 0, "log2 of 1");
  expect_bits (H, ref_costtable (P, 2, m, m), "against reference");
end

function random_tables_against_reference ()
  rand ("seed", 11);
  for trial = 1:3
    P = single (rand (7, 5)) .^ 3;
    P(rand (7, 5) < 0.3) = 0;
    P(3, 2) = -P(3, 2);
    P = P / sum (P(:));
    m1 = sum (P, 2)';
    m2 = sum (P, 1);
    m1(5) = 0;
    for code = [1 7 2 3 8 6 5 4]
      expect_bits (costtable (P, code, m1, m2), ref_costtable (P, code, m1, m2), ...
                   sprintf ("trial %d code %d", trial, code));
    end
  end
end

function large_table_against_reference ()
  % A 64-level table as the registration uses.
  rand ("seed", 5);
  P = single (floor (rand (64, 64) * 8) .^ 2);
  m1 = sum (P, 2)';
  m2 = sum (P, 1);
  for code = [1 7 2 3 8 6 5]
    expect_bits (costtable (P, code, m1, m2), ref_costtable (P, code, m1, m2), ...
                 sprintf ("code %d", code));
  end
end

function complex_inputs_read_as_real_part ()
  % The real part of a complex histogram, marginal or code is read, with the
  % table of the real inputs whatever the imaginary parts hold.
  P = single ([0.25 0.125 0; 0.0625 0.5 0.0625]);
  m1 = single ([0.375 0.625]);
  m2 = single ([0.3125 0.625 0.0625]);
  for code = [1 2 8]
    want = costtable (P, code, m1, m2);
    vars = inputs (P, code, m1, m2);
    vars.HISTOGRAM = complex (vars.HISTOGRAM, single (1));
    vars.metric = complex (code, -4);
    vars.m1 = complex (m1, m2(1:2));
    vars.m2 = complex (m2, single (NaN));
    expect_bits (call_plugin ("regcosttable", vars), want, sprintf ("code %d", code));
    expect_true (any (want(:) != 0), "code %d gives zeros", code);
  end
end

function call_form ()
  vars = inputs ([1 2], 1, 1, [1 1]);
  args = "Chyba ve vstupnich parametrech\nH=regcosttable().\n";
  outs = "Chyba ve vystupnich parametrech\nH=regcosttable().\n";
  expect_stop (@() call_plugin ("regcosttable", vars), outs, 0);
  expect_stop (@() call_plugin ("regcosttable", vars), outs, 2);
  expect_stop (@() call_plugin ("regcosttable", vars, 1), args);
  expect_stop (@() call_plugin ("regcosttable", vars, 1), args, 2);
end

function missing_variables_in_order ()
  vars = inputs ([1 2], 1, 1, [1 1]);
  names = {"HISTOGRAM", "metric", "m1", "m2"};
  for k = 1:numel (names)
    % Every later variable is missing too: the first one looked up is named.
    partial = rmfield (vars, names(k:end));
    expect_costtable_stop (partial, sprintf ("Nemám proměnnou %s.\n", names{k}));
  end
  % m1 and m2 are required also for the codes that never read them.
  for code = [1 5 7 4 0]
    vars = rmfield (inputs ([1 2], code), "m2");
    expect_costtable_stop (vars, "Nemám proměnnou m2.\n");
  end
end

function message_bytes ()
  vars = rmfield (inputs ([1 2], 1), "HISTOGRAM");
  try
    H = call_plugin ("regcosttable", vars);
    error ("no stop");
  catch err
    expect_true (! isempty (strfind (err.message, char ([78 101 109 225 109]))), ...
                 "Nemám is not 4E 65 6D E1 6D");
  end
end

function input_checks ()
  % Class and size checks after the lookups: a clear stop naming the variable.
  vars = inputs ([1 2], 1, 1, [1 1]);
  bad = vars; bad.HISTOGRAM = double (bad.HISTOGRAM);
  expect_costtable_stop (bad, "Proměnná HISTOGRAM není typu single.\n");
  bad = vars; bad.metric = sparse (2);
  expect_costtable_stop (bad, "Proměnná metric je řídká matice.\n");
  bad = vars; bad.metric = single (1);
  expect_costtable_stop (bad, "Proměnná metric není typu double.\n");
  bad = vars; bad.metric = [];
  expect_costtable_stop (bad, "Proměnná metric má málo prvků: 0 místo 1.\n");
  for code = [2 3 6 8]
    bad = inputs (ones (3, 2), code, [1 1], [1 1]);
    expect_costtable_stop (bad, "Proměnná m1 má málo prvků: 2 místo 3.\n");
    bad = inputs (ones (2, 3), code, [1 1], [1 1]);
    expect_costtable_stop (bad, "Proměnná m2 má málo prvků: 2 místo 3.\n");
    bad = inputs (ones (2, 2), code, [1 1], [1 1]); bad.m1 = [1 1];
    expect_costtable_stop (bad, "Proměnná m1 není typu single.\n");
  end
  % Codes that never read m1 and m2 accept anything there.
  for code = [1 7 5 4]
    ok = inputs (ones (3, 2), code); ok.m1 = "text"; ok.m2 = {};
    H = call_plugin ("regcosttable", ok);
    expect_true (isequal (size (H), [3 2]), "code %d: size %s", code, mat2str (size (H)));
  end
end

runcases ({@worked_example_every_code, @worked_example_log_values_before_shift, ...
           @second_example, @codes_without_transform, @metric_truncated_toward_zero, ...
           @row_sum_not_above_zero, @row_with_positive_sum_divides_every_entry, ...
           @zero_marginal_leaves_row_or_column, @codes_3_and_8_do_not_test_P, ...
           @single_entries_log_to_zero, @empty_histogram, @three_dimensional_histogram, ...
           @underflowing_square, @random_tables_against_reference, ...
           @large_table_against_reference, @complex_inputs_read_as_real_part, ...
           @call_form, @missing_variables_in_order, ...
           @message_bytes, @input_checks});
