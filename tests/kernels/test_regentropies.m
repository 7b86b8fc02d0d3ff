1;

function h = entropy_bits (values)
  % -sum p*log2(p) over VALUES in their order: each term and its subtraction
  % in double, rounded to single once per term; zeros of either sign skipped.
  ln2 = double (single (log (2)));
  h = single (0);
  for p = double (values(:)')
    if (p != 0)
      h = single (double (h) - (log (p) * p) / ln2);
    end
  end
end

function want = expected_measures (pm, pn, pmn)
  % [(Hn + Hm) - Hmn, (Hn + Hm) / Hmn] with Hmn gathered row by row.
  [m, n] = size (pmn);
  hm = entropy_bits (pm(1:m));
  hn = entropy_bits (pn(1:n * (m > 0)));
  hmn = entropy_bits (reshape (pmn.', 1, []));
  s = hn + hm;
  want = [s - hmn, single(0)];
  if (hmn != 0)
    want(2) = s / hmn;
  end
end

function [r, printed] = call_plugin (varargin)
  printed = evalc ("r = regentropies (varargin{:});");
end

function case_examples
  % pm, pn, pmn, result, whether the warning is printed
  half = single ([0.5 0.5]);
  cases = {
    half, half, single([0.25 0.25; 0.25 0.25]), [0 1], false
    half, half, single([0.5 0; 0 0.5]),         [1 2], false
    single(1), single(1), single(1),             [0 0], true
  };
  for k = 1:rows (cases)
    [pm, pn, pmn, want, warned] = cases{k, :};
    [r, printed] = call_plugin (pm, pn, pmn);
    expect_bits (r, want, sprintf ("example %d", k));
    expect_true (strcmp (printed, "wrn: Hmn=0.\n") == warned, ...
                 "example %d printed [%s]", k, printed);
  end
end

function case_rounding_order
  % Uneven distributions whose single sums depend on every rounding step
  % and on the row-by-row order of the joint terms.
  pmn = single (mod ((1:9)' * (1:7) * 7, 13) + 1);
  pmn(2, 3) = 0;
  pmn(5, :) = 0;
  pmn /= sum (pmn(:));
  pm = sum (pmn, 2)';
  pn = sum (pmn, 1);
  [r, printed] = call_plugin (pm, pn, pmn);
  expect_bits (r, expected_measures (pm, pn, pmn));
  expect_true (isempty (printed), "printed [%s]", printed);
  % The same distribution laid out as a single row and as a single column.
  r = call_plugin (single (1), pmn(:)', pmn(:)');
  expect_bits (r, expected_measures (single (1), pmn(:)', pmn(:)'), "one row");
  r = call_plugin (pmn(:), single (1), pmn(:));
  expect_bits (r, expected_measures (pmn(:), single (1), pmn(:)), "one column");
end

function case_term_operation_order
  % Marginals chosen so that one rounding step of a term decides the last
  % bit: a single term whose value moves when ln 2 is taken in double, and
  % a pair whose second term (p just above 1) nearly cancels the first, so
  % that multiplying by p before dividing by ln 2 shows in the result.
  bits = @(words) typecast (uint32 (hex2dec (words)), "single")';
  fixtures = {bits({"3A00000D"}), bits({"32EB38E2", "3F800004"}), ...
              bits({"34BD8B9E", "3F80002C"}), bits({"35280540", "3F80004B"})};
  for k = 1:numel (fixtures)
    pm = fixtures{k};
    r = call_plugin (pm, single (1), single (ones (numel (pm), 1)));
    expect_bits (r, expected_measures (pm, single (1), single (ones (numel (pm), 1))), ...
                 sprintf ("fixture %d", k));
    expect_true (r(1) != 0, "fixture %d: Hm is 0", k);
  end
end

function case_empty_and_ignored_elements
  % Elements the sizes of pmn do not reach are never read: NaN there
  % changes nothing.
  pm = single ([0.25 0.75 NaN]);
  pn = single ([0.125 0.875 NaN NaN]);
  pmn = single ([0.125 0.125; 0 0.75]);
  r = call_plugin (pm, pn, pmn);
  expect_bits (r, expected_measures (pm, pn, pmn), "longer marginals");

  % No rows: neither marginal is read. No columns: Hm alone, pn not read.
  [r, printed] = call_plugin (single (NaN), single (NaN), zeros (0, 3, "single"));
  expect_bits (r, [0 0], "no rows");
  expect_true (strcmp (printed, "wrn: Hmn=0.\n"), "no rows printed [%s]", printed);
  [r, printed] = call_plugin (pm(1:2), single ([]), zeros (2, 0, "single"));
  expect_bits (r, [entropy_bits(pm(1:2)) 0], "no columns");
  expect_true (r(1) > 0, "no columns: Hm is %g", r(1));
  expect_true (strcmp (printed, "wrn: Hmn=0.\n"), "no columns printed [%s]", printed);
end

function case_signed_zero_and_one
  % -0 is skipped like 0 (its term would be NaN); an element 1 adds nothing.
  half = single ([0.5 0.5]);
  r = call_plugin ([half -0], half, single ([0.5 -0; -0 0.5]));
  expect_bits (r, [1 2], "-0 elements");
  r = call_plugin (single ([1 -0]), single ([-0 1]), single ([0 1; -0 0]));
  expect_bits (r, [0 0], "all mass in one element");
end

function case_negative_and_nan
  % A negative or NaN element poisons its accumulator; element 1 is 0 with
  % the warning only when Hmn is exactly 0.
  half = single ([0.5 0.5]);
  joint = single ([0.5 0; 0 0.5]);
  cases = {
    "negative pm",       single([-0.5 1.5]), half, joint,        [true true],   false
    "negative pn",       half, single([1.5 -0.5]), joint,        [true true],   false
    "negative pmn",      half, half, single([0.5 0; -0.5 1]),   [true true],   false
    "NaN pmn",           half, half, single([0.5 NaN; 0 0.5]),   [true true],   false
    "negative pm, Hmn 0", single(-0.5), single(1), single(1),  [true false],  true
  };
  for k = 1:rows (cases)
    [what, pm, pn, pmn, nan_wanted, warned] = cases{k, :};
    [r, printed] = call_plugin (pm, pn, pmn);
    expect_true (isnan (r) == nan_wanted, "%s: result %s", what, mat2str (r));
    expect_true (strcmp (printed, "wrn: Hmn=0.\n") == warned, "%s printed [%s]", what, printed);
  end
  r = call_plugin (single (-0.5), single (1), single (1));
  expect_bits (r(2), 0, "element 1 with Hmn 0");
end

function case_arguments_and_results
  half = single ([0.5 0.5]);
  joint = single ([0.5 0; 0 0.5]);
  % Extra arguments are ignored.
  expect_bits (regentropies (half, half, joint, "extra", 1:3), [1 2], "extra arguments");
  % No result asked for: the result still lands in ans.
  regentropies (half, half, joint);
  expect_bits (ans, [1 2], "ans");
  % Two results asked for: the plug-in fills the first and stops nothing;
  % only the host complains about the second.
  a = [];
  try
    [a, b] = regentropies (half, half, joint);
  catch err
    expect_true (isempty (strfind (err.message, "regentropies:")), ...
                 "the plug-in stopped: %s", err.message);
  end
  expect_bits (a, [1 2], "first of two results");
end

function case_complex_arguments_read_as_real_part
  % The real parts are read: the same measures as of the real arguments.
  pm = single ([0.25 0.75]);
  pn = single ([0.5 0.125 0.375]);
  pmn = single ([0.125 0.125 0; 0.375 0 0.375]);
  want = call_plugin (pm, pn, pmn);
  expect_bits (call_plugin (complex (pm, single (1)), complex (pn, -pn), complex (pmn, single (Inf))), ...
               want);
  expect_bits (want, expected_measures (pm, pn, pmn), "real arguments");
end

function case_bad_arguments
  half = single ([0.5 0.5]);
  joint = single ([0.5 0; 0 0.5]);
  cases = {
    @() regentropies(),                                   "Nemám argument pm.\n"
    @() regentropies(half),                               "Nemám argument pn.\n"
    @() regentropies(half, half),                         "Nemám argument pmn.\n"
    @() regentropies(double(half), half, joint),         "Proměnná pm není typu single.\n"
    @() regentropies(half, int32([1 1]), joint),         "Proměnná pn není typu single.\n"
    @() regentropies(half, half, double(joint)),         "Proměnná pmn není typu single.\n"
    @() regentropies(half, half, {joint}),                "Proměnná pmn není typu single.\n"
    @() regentropies(single(1), half, joint),            "Proměnná pm má málo prvků: 1 místo 2.\n"
    @() regentropies(half, single([]), joint),           "Proměnná pn má málo prvků: 0 místo 2.\n"
    @() regentropies(half, half, single(ones(2, 2, 2) / 8)), ...
                                                           "Proměnná pn má málo prvků: 2 místo 4.\n"
  };
  for k = 1:rows (cases)
    expect_stop (cases{k, 1}, cp1250 (cases{k, 2}));
  end
end

runcases ({@case_examples, @case_rounding_order, @case_term_operation_order, @case_empty_and_ignored_elements, ...
           @case_signed_zero_and_one, @case_negative_and_nan, @case_arguments_and_results, ...
           @case_complex_arguments_read_as_real_part, @case_bad_arguments});
