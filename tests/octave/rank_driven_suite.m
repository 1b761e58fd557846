function rank_driven_suite(plugin_dir, table_file)
% RANK_DRIVEN_SUITE  The rank-driven plug-ins of the table TABLE_FILE
%   (plugin_table) as Octave loads them from PLUGIN_DIR: result shapes and
%   layout, the values the penalty never touches, truncation of n and
%   edge_count, the seed, and the bad-input table. Raises an error naming
%   the failure count if any check fails.
  addpath(plugin_dir);
  rand('state', 2);
  t = new_tally('rank_driven_suite');
  for plugin = plugin_table(table_file, 'rank_driven')
    name = plugin.name;
    want = fullfile(plugin_dir, [name '.mex']);
    t = check(t, strcmp(which(name), want), '%s resolves to %s, not %s', name, which(name), want);
    t = check_empty_problem(t, name);
    t = check_single_node(t, name);
    t = check_two_node_layout(t, name);
    t = check_diagonal(t, name);
    t = check_node_count_truncation(t, name);
    t = check_edge_count_truncation(t, name);
    t = check_non_numbers_are_data(t, name);
    t = check_seed_is_the_clock(t, name);
    t = check_result_count(t, name);
    t = check_table(t, name, bad_input_table());
  end
  finish(t);
end

% A valid call on a random n-node problem.
function args = problem(n, seed)
  A = rand(n) - 0.3;
  B = 0.5 * rand(n) - 0.2;
  args = {A, B, n, 1.5, 1, 0.3, 2 * n, seed};
end

function t = check_empty_problem(t, name)
  calls = {{[], [], 0, 1.5, 1, 0.4, 0}, {rand(3), rand(3), 0, 2.5, 1, 0.4, 10, 5}, ...
           {[], [], 0.9, 1.5, 1, 0.4, 3.5, 1}};
  for c = 1:numel(calls)
    [x, id] = call_plugin(name, calls{c});
    t = check(t, isempty(id) && isa(x, 'double') && isequal(size(x), [0, 1]), ...
              '%s, n = 0 (call %d): expected a 0-by-1 double, got size %s, error "%s"', name, ...
              c, mat2str(size(x)), id);
  end
end

function t = check_single_node(t, name)
  sums = {0.3, 0.4; -2, 1; 2.5, -2.5; -0, -0; NaN, 1; Inf, 1; -Inf, 1; 1e300, 1e300};
  for r = 1:rows(sums)
    [A, B] = sums{r, :};
    for edge_count = [0, 1, 5]
      [x, id] = call_plugin(name, {A, B, 1, 1.5, 0.5, 0.4, edge_count, 3});
      t = check(t, isempty(id) && same_bits(x, clipped(A + B)), ...
                '%s, n = 1, A = %g, B = %g, edge_count %d: got %s, error "%s"', name, A, B, ...
                edge_count, num2str(x, 17), id);
    end
  end
end

function t = check_two_node_layout(t, name)
  for trial = 1:5
    args = problem(2, 100 + trial);
    args{1}(1, 2) = 0.9;
    args{7} = trial - 1;
    [x, id] = call_plugin(name, args);
    if ~isempty(id) || ~isequal(size(x), [4, 1])
      t = check(t, false, '%s, n = 2: got size %s, error "%s"', name, mat2str(size(x)), id);
      continue;
    end
    S = reshape(x, 2, 2);
    t = check(t, same_bits(x(2), x(3)) && same_bits(S, S.'), ...
              '%s, n = 2: result %s is not (s11, s12, s12, s22)', name, mat2str(x', 17));
    t = check(t, same_bits(diag(S), clipped(diag(args{1} + args{2}))), ...
              '%s, n = 2: diagonal %s, clipped sums %s', name, mat2str(diag(S)', 17), ...
              mat2str(clipped(diag(args{1} + args{2}))', 17));
  end
end

function t = check_diagonal(t, name)
  % {n, alpha, rho, edge_count}; alpha above 2.1 takes the long-tail table.
  problems = {3, 1.5, 1, 3; 7, 0.5, 0.5, 10; 7, 2.5, 2.5, 10; 12, 3, 1, 40; 12, 1, 0.8, 0};
  for r = 1:rows(problems)
    [n, alpha, rho, edge_count] = problems{r, :};
    args = with_arg(problem(n, 11 * r), 4, alpha, 5, rho, 7, edge_count);
    [x, id] = call_plugin(name, args);
    if ~isempty(id) || ~isequal(size(x), [n * n, 1])
      t = check(t, false, '%s, n = %d: got size %s, error "%s"', name, n, mat2str(size(x)), id);
      continue;
    end
    S = reshape(x, n, n);
    t = check(t, same_bits(S, S.'), '%s, problem %d: result not symmetric', name, r);
    t = check(t, same_bits(diag(S), clipped(diag(args{1} + args{2}))), ...
              '%s, problem %d: diagonal is not the clipped diagonal sums', name, r);
  end
end

% n = 4.9 counts as 4; A and B are read as their first n*n values.
function t = check_node_count_truncation(t, name)
  big = with_arg(problem(5, 41), 3, 4.9);
  small = with_arg(big, 1, reshape(big{1}(1:16), 4, 4), 2, reshape(big{2}(1:16), 4, 4), 3, 4);
  rows_form = with_arg(big, 1, big{1}(:).', 2, big{2}(:).');
  [want, id] = call_plugin(name, small);
  t = check(t, isempty(id) && isequal(size(want), [16, 1]), '%s, n = 4: error "%s"', name, id);
  for other = {big, rows_form}
    x = call_plugin(name, other{1});
    t = check(t, same_bits(x, want), '%s: n = 4.9 on 5-by-5 arrays differs from n = 4', name);
  end
end

function t = check_edge_count_truncation(t, name)
  args = problem(6, 43);
  want = call_plugin(name, with_arg(args, 7, 6));
  t = check(t, same_bits(call_plugin(name, with_arg(args, 7, 6.7)), want), ...
            '%s: edge_count 6.7 differs from 6', name);
  t = check(t, same_bits(call_plugin(name, with_arg(args, 7, int16(6))), want), ...
            '%s: edge_count int16(6) differs from 6', name);
  % The comparison can fail: one edge more changes the result.
  t = check(t, ~same_bits(call_plugin(name, with_arg(args, 7, 7)), want), ...
            '%s: edge_count 7 gives the result of 6; the case is insensitive', name);
  zero = call_plugin(name, with_arg(args, 7, 0));
  t = check(t, same_bits(call_plugin(name, with_arg(args, 7, -0.5)), zero), ...
            '%s: edge_count -0.5 differs from 0', name);
end

function t = check_non_numbers_are_data(t, name)
  args = problem(5, 53);
  args{1}(2, 1) = NaN;
  args{1}(4, 3) = Inf;
  args{2}(1, 5) = -Inf;
  args{2}(3, 3) = NaN;
  [x, id] = call_plugin(name, args);
  t = check(t, isempty(id) && isa(x, 'double') && isequal(size(x), [25, 1]), ...
            '%s: NaN and infinite entries: got size %s, error "%s"', name, mat2str(size(x)), id);
  if isempty(id)
    S = reshape(x, 5, 5);
    t = check(t, same_bits(diag(S), clipped(diag(args{1} + args{2}))), ...
              '%s: NaN and infinite entries: diagonal %s, clipped sums %s', name, ...
              mat2str(diag(S)', 17), mat2str(clipped(diag(args{1} + args{2}))', 17));
  end
end

% Without a seed a call gives the result of the seed that is the clock's
% second when the call starts; with one, the clock has no effect.
function t = check_seed_is_the_clock(t, name)
  args = with_arg(problem(8, 0), 6, 0.1);
  [x, before] = call_in_one_second(name, args(1:7));
  t = check(t, same_bits(x, call_plugin(name, with_arg(args, 8, before))), ...
            '%s: a call without seed differs from the call with the seed of its second', name);
  % The seeds of the next seconds give other results (a single one may
  % happen to give the same).
  differs = false;
  for later = 1:4
    differs = differs || ~same_bits(x, call_plugin(name, with_arg(args, 8, before + later)));
  end
  t = check(t, differs, '%s: seeds %d to %d give one result; the clock check is insensitive', ...
            name, before, before + 4);
  % A given seed replaces the clock: seed 6 gives one result in two seconds
  % whose own seeds give two results.
  seeded = with_arg(args, 8, 6);
  [y, first] = call_in_one_second(name, seeded);
  [z, second] = call_in_one_second(name, seeded, first);
  t = check(t, same_bits(y, z), '%s: seed 6 gives one result in second %d, another in %d', name, ...
            first, second);
  t = check(t, ~same_bits(call_plugin(name, with_arg(args, 8, first)), ...
                          call_plugin(name, with_arg(args, 8, second))), ...
            '%s: seeds %d and %d give one result; the seed check is insensitive', name, ...
            first, second);
end

function t = check_result_count(t, name)
  args = problem(3, 59);
  [x, id] = call_plugin(name, args, 0);
  t = check(t, isempty(id) && same_bits(x, call_plugin(name, args)), ...
            '%s: called with nargout 0: error "%s"', name, id);
  [~, id] = call_plugin(name, args, 3);
  t = check(t, strcmp(id, [name ':nargout']), '%s: nargout 3 gave "%s"', name, id);
end

% {label, args, expected}: a mnemonic, or n for success.
function cases = bad_input_table()
  A = [0.1 0.5 0.8; 0.9 1.0 0.4; 0.3 0.2 2.0];
  B = [0 0 -0.1; -0.2 0 0; 0.1 0.3 0];
  ok = {A, B, 3, 1.5, 1, 0.4, 3};
  cases = {
    'no arguments',              {},                                   'nargin'
    'six arguments',             ok(1:6),                              'nargin'
    'nine arguments',            [ok, {1, 1}],                         'nargin'
    'six arguments, A int32',    with_arg(ok(1:6), 1, int32(A)),       'nargin'
    'A int32',                   with_arg(ok, 1, int32(A)),            'notRealDouble'
    'A single',                  with_arg(ok, 1, single(A)),           'notRealDouble'
    'A logical',                 with_arg(ok, 1, A > 0.3),             'notRealDouble'
    'A char',                    with_arg(ok, 1, repmat('a', 3, 3)),   'notRealDouble'
    'A a cell',                  with_arg(ok, 1, num2cell(A)),         'notRealDouble'
    'A a struct',                with_arg(ok, 1, struct('a', A)),      'notRealDouble'
    'B complex',                 with_arg(ok, 2, complex(B, 1)),       'notRealDouble'
    'B sparse',                  with_arg(ok, 2, sparse(B)),           'notRealDouble'
    'B int8, n NaN',             with_arg(ok, 2, int8(B), 3, NaN),     'notRealDouble'
    'n a vector',                with_arg(ok, 3, [3 3]),               'notScalar'
    'n empty',                   with_arg(ok, 3, []),                  'notScalar'
    'n char',                    with_arg(ok, 3, '3'),                 'notScalar'
    'n logical',                 with_arg(ok, 3, true),                'notScalar'
    'alpha a cell',              with_arg(ok, 4, {1.5}),               'notScalar'
    'alpha complex',             with_arg(ok, 4, complex(1.5, 1)),     'notScalar'
    'rho char',                  with_arg(ok, 5, '1'),                 'notScalar'
    'beta complex',              with_arg(ok, 6, complex(1, 1)),       'notScalar'
    'edge_count a struct',       with_arg(ok, 7, struct()),            'notScalar'
    'edge_count a vector',       with_arg(ok, 7, [3 3]),               'notScalar'
    'n int32',                   with_arg(ok, 3, int32(3)),            3
    'n single, alpha single',    with_arg(ok, 3, single(3), 4, single(1.5)), 3
    'n NaN',                     with_arg(ok, 3, NaN),                 'badNodeCount'
    'n Inf',                     with_arg(ok, 3, Inf),                 'badNodeCount'
    'n negative',                with_arg(ok, 3, -1),                  'badNodeCount'
    'n 46341',                   with_arg(ok, 3, 46341),               'badNodeCount'
    'n 46340, arrays short',     with_arg(ok, 3, 46340),               'tooShort'
    'n 3.9 counts as 3',         with_arg(ok, 3, 3.9),                 3
    'n 4 for 3-by-3 arrays',     with_arg(ok, 3, 4),                   'tooShort'
    'B holds 8 values',          with_arg(ok, 2, B(1:8)),              'tooShort'
    'A empty',                   with_arg(ok, 1, []),                  'tooShort'
    'A 1-by-9',                  with_arg(ok, 1, A(:).'),              3
    'alpha NaN',                 with_arg(ok, 4, NaN),                 'notFinite'
    'alpha Inf',                 with_arg(ok, 4, Inf),                 'notFinite'
    'alpha -Inf',                with_arg(ok, 4, -Inf),                'notFinite'
    'alpha zero',                with_arg(ok, 4, 0),                   3
    'alpha negative',            with_arg(ok, 4, -1),                  3
    'alpha 2.5 (long tail)',     with_arg(ok, 4, 2.5),                 3
    'rho zero',                  with_arg(ok, 5, 0),                   'badRho'
    'rho NaN',                   with_arg(ok, 5, NaN),                 'badRho'
    'rho Inf',                   with_arg(ok, 5, Inf),                 'badRho'
    'rho negative',              with_arg(ok, 5, -1),                  'badRho'
    'beta NaN',                  with_arg(ok, 6, NaN),                 'notFinite'
    'beta -Inf',                 with_arg(ok, 6, -Inf),                'notFinite'
    'beta negative',             with_arg(ok, 6, -0.5),                'badBeta'
    'edge_count NaN',            with_arg(ok, 7, NaN),                 'badCount'
    'edge_count Inf',            with_arg(ok, 7, Inf),                 'badCount'
    'edge_count negative',       with_arg(ok, 7, -1),                  'badCount'
    'edge_count 2^31',           with_arg(ok, 7, 2^31),                'badCount'
    'edge_count 2^31 - 1',       with_arg(ok, 7, 2^31 - 1),            3
    'edge_count 0',              with_arg(ok, 7, 0),                   3
    'edge_count -0.5 counts as 0', with_arg(ok, 7, -0.5),              3
    'seed 0',                    [ok, {0}],                            3
    'seed 2^32 - 1',             [ok, {2^32 - 1}],                     3
    'seed negative',             [ok, {-1}],                           'badSeed'
    'seed 2^32',                 [ok, {2^32}],                         'badSeed'
    'seed fractional',           [ok, {0.5}],                          'badSeed'
    'seed NaN',                  [ok, {NaN}],                          'badSeed'
    'seed a cell',               [ok, {{1}}],                          'notScalar'
  };
end
