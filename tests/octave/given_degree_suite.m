function given_degree_suite(plugin_dir, table_file)
% GIVEN_DEGREE_SUITE  The given-degree plug-ins of the table TABLE_FILE
%   (plugin_table) as Octave loads them from PLUGIN_DIR: result shapes and
%   layout, the values the penalty never touches, truncation, arguments
%   without effect, the seed, and the bad-input table; and the worked
%   examples of degprox and flatprox. Raises an error naming the failure
%   count if any check fails.
  addpath(plugin_dir);
  rand('state', 1);
  t = new_tally('given_degree_suite');
  plugins = plugin_table(table_file, 'given_degree');
  t = check_loaded(t, plugin_dir, plugins);
  for plugin = plugins
    name = plugin.name;
    t = check_empty_problem(t, name);
    t = check_single_node(t, name);
    t = check_two_node_layout(t, name);
    t = check_diagonal(t, name);
    t = check_node_count_truncation(t, name);
    t = check_non_numbers_are_data(t, name);
    t = check_seed_is_the_clock(t, name);
    t = check_no_result_requested(t, name);
    t = check_table(t, name, bad_input_table(plugin));
  end
  t = check_two_node_worked_example(t);
  t = check_degree_truncation(t);
  t = check_arguments_without_effect(t, plugins);
  finish(t);
end

function t = check_loaded(t, plugin_dir, plugins)
  for plugin = plugins
    want = fullfile(plugin_dir, [plugin.name '.mex']);
    t = check(t, strcmp(which(plugin.name), want), '%s resolves to %s, not %s', plugin.name, ...
              which(plugin.name), want);
  end
end

% A valid call on a random n-node problem; degrees in 0..n.
function args = problem(n, seed)
  A = rand(n) - 0.3;
  B = 0.5 * rand(n) - 0.2;
  degrees = floor(rand(n, 1) * (n + 1));
  args = {A, B, degrees, [], n, 1, 0.3, 1, seed};
end

function t = check_empty_problem(t, name)
  calls = {{[], [], [], [], 0, 1, 0.4, 1}, ...
           {rand(3), rand(3), [1; 1; 1], [], 0, 1, 0.4, 1, 5}};
  for c = 1:numel(calls)
    [x, id] = call_plugin(name, calls{c});
    t = check(t, isempty(id) && isa(x, 'double') && isequal(size(x), [0, 1]), ...
              '%s, n = 0 (call %d): expected a 0-by-1 double, got size %s, error "%s"', ...
              name, c, mat2str(size(x)), id);
  end
end

function t = check_single_node(t, name)
  % {A, B}: the result is the sum, clipped below zero, bit for bit.
  sums = {0.3, 0.4; -2, 1; 2.5, -2.5; -0, -0; NaN, 1; Inf, 1; -Inf, 1; 1e300, 1e300};
  for r = 1:rows(sums)
    [A, B] = sums{r, :};
    for rho = [1, 0.25]
      [x, id] = call_plugin(name, {A, B, 1, [], 1, rho, 0.4, 1, 3});
      t = check(t, isempty(id) && same_bits(x, clipped(A + B)), ...
                '%s, n = 1, A = %g, B = %g, rho = %g: got %s, error "%s"', name, A, B, rho, ...
                num2str(x, 17), id);
    end
  end
end

function t = check_two_node_layout(t, name)
  for trial = 1:5
    args = problem(2, 100 + trial);
    args{1}(1, 2) = 0.9;  % a nonzero off-diagonal entry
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

% A symmetric target rows agree on after the first pass: the off-diagonal
% entry is soft-thresholded by beta times the node weight over rho.
function t = check_two_node_worked_example(t)
  A = [2, 0.75; 0.75, 1];
  B = [0.5, 0; 0, -1.5];
  % {plugin, degrees, exponent, rho, expected s12}
  examples = {'flatprox', [1; 1], 1, 1, 0.5; ...
              'flatprox', [0; 2], 3, 0.5, 0.25; ...
              'degprox', [1; 1], 1, 1, 0.5; ...
              'degprox', [2; 2], 0, 1, 0.5; ...
              'degprox', [0; 0], 0, 1, 0.75 - 0.25 * 1.1};
  for r = 1:rows(examples)
    [name, degrees, exponent, rho, s12] = examples{r, :};
    [x, id] = call_plugin(name, {A, B, degrees, [], 2, rho, 0.25, exponent, 9});
    want = [2.5; s12; s12; 0];
    t = check(t, isempty(id) && isequal(size(x), [4, 1]) && max(abs(x - want)) <= 4 * eps, ...
              '%s, worked example %d: got %s, want %s, error "%s"', name, r, ...
              mat2str(x', 17), mat2str(want', 17), id);
  end
end

function t = check_diagonal(t, name)
  for n = [3, 7, 12]
    for rho = [0.5, 1, 2.5]
      args = problem(n, 7 * n);
      args{6} = rho;
      [x, id] = call_plugin(name, args);
      if ~isempty(id) || ~isequal(size(x), [n * n, 1])
        t = check(t, false, '%s, n = %d: got size %s, error "%s"', name, n, mat2str(size(x)), id);
        continue;
      end
      S = reshape(x, n, n);
      t = check(t, same_bits(S, S.'), '%s, n = %d, rho = %g: result not symmetric', name, n, rho);
      t = check(t, same_bits(diag(S), clipped(diag(args{1} + args{2}))), ...
                '%s, n = %d, rho = %g: diagonal is not the clipped diagonal sums', name, n, rho);
    end
  end
end

% n = 4.9 counts as 4, and A and B are read as their first n*n values
% whatever their shape.
function t = check_node_count_truncation(t, name)
  big = problem(5, 41);
  big{3} = min(big{3}, 4);
  big{5} = 4.9;
  small = big;
  small{1} = reshape(big{1}(1:16), 4, 4);
  small{2} = reshape(big{2}(1:16), 4, 4);
  small{3} = big{3}(1:4);
  small{5} = 4;
  rows_form = with_arg(big, 1, big{1}(:).', 2, big{2}(:).');
  [want, id] = call_plugin(name, small);
  t = check(t, isempty(id) && isequal(size(want), [16, 1]), '%s, n = 4: error "%s"', name, id);
  for other = {big, rows_form}
    x = call_plugin(name, other{1});
    t = check(t, same_bits(x, want), '%s: n = 4.9 on 5-by-5 arrays differs from n = 4', name);
  end
end

function t = check_degree_truncation(t)
  args = problem(4, 43);
  whole = with_arg(args, 3, [2; 0; 1; 3]);
  fractional = with_arg(args, 3, [2.7; -0.5; 1.2; 3.99]);
  as_range = with_arg(args, 3, 0:3, 5, 4);
  want = call_plugin('degprox', whole);
  t = check(t, same_bits(call_plugin('degprox', fractional), want), ...
            'degprox: degrees [2.7 -0.5 1.2 3.99] differ from [2 0 1 3]');
  % The comparison can fail: one degree more changes the result.
  t = check(t, ~same_bits(call_plugin('degprox', with_arg(args, 3, [3; 0; 1; 3])), want), ...
            'degprox: degrees [3 0 1 3] give the result of [2 0 1 3]; the case is insensitive');
  t = check(t, same_bits(call_plugin('degprox', as_range), ...
                         call_plugin('degprox', with_arg(as_range, 3, [0; 1; 2; 3]))), ...
            'degprox: degrees given as the range 0:3 differ from [0; 1; 2; 3]');
end

% With the seed fixed: every given-degree plug-in ignores argument 4, and
% the values of argument 3 (degrees) and 8 (exponent) where they do not
% matter to it; where they do (degprox), changing them moves the result.
function t = check_arguments_without_effect(t, plugins)
  base = problem(6, 47);
  unused = {[], 1:5, rand(7), 'text', {1, 'a'}, struct('f', 2), int8([1 2]), true, ...
            single(2), sparse([0 1; 1 0]), complex(1, 2), @sin};
  for plugin = plugins
    want = call_plugin(plugin.name, base);
    for u = 1:numel(unused)
      x = call_plugin(plugin.name, with_arg(base, 4, unused{u}));
      t = check(t, same_bits(x, want), '%s: argument 4 of class %s changes the result', ...
                plugin.name, class(unused{u}));
    end
  end

  % {label, changes, whether degrees change, whether the exponent changes}
  changes = {'degrees', {3, [6; 0; 3; 99; -5; NaN]}, true, false; ...
             'degrees, longer', {3, (1:20).'}, true, false; ...
             'exponent 0', {8, 0}, false, true; ...
             'exponent 3', {8, 3}, false, true; ...
             'exponent Inf', {8, Inf}, false, true; ...
             'exponent NaN', {8, NaN}, false, true; ...
             'all three', {3, [1; 1; 1; 1; 1; 1], 4, 'x', 8, -2}, true, true};
  for plugin = plugins
    want = call_plugin(plugin.name, base);
    for c = 1:rows(changes)
      [what, change, degrees, exponent] = changes{c, :};
      if (degrees && plugin.degrees_matter) || (exponent && plugin.exponent_matters)
        continue;
      end
      x = call_plugin(plugin.name, with_arg(base, change{:}));
      t = check(t, same_bits(x, want), '%s: changing %s changes the result', plugin.name, what);
    end
  end
  % Changes of degrees and exponent that do move a plug-in they matter to.
  moves = {{3, [6; 0; 3; 1; 5; 2]}, 'degrees_matter'; {8, 3}, 'exponent_matters'};
  for plugin = plugins
    for m = 1:rows(moves)
      if ~plugin.(moves{m, 2})
        continue;
      end
      t = check(t, ~same_bits(call_plugin(plugin.name, with_arg(base, moves{m, 1}{:})), ...
                              call_plugin(plugin.name, base)), ...
                '%s: changing argument %d has no effect; the checks of no effect are insensitive', ...
                plugin.name, moves{m, 1}{1});
    end
  end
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
  args = problem(8, 0);
  args{7} = 0.1;  % a beta at which the step draws matter
  [x, before] = call_in_one_second(name, args(1:8));
  t = check(t, same_bits(x, call_plugin(name, with_arg(args, 9, before))), ...
            '%s: a call without seed differs from the call with the seed of its second', name);
  % The comparison can fail: the seeds of the next seconds give other
  % results (a single one may happen to give the same).
  differs = false;
  for later = 1:4
    differs = differs || ~same_bits(x, call_plugin(name, with_arg(args, 9, before + later)));
  end
  t = check(t, differs, '%s: seeds %d to %d give one result; the clock check is insensitive', ...
            name, before, before + 4);
  % A given seed replaces the clock: seed 6 gives one result in two seconds
  % whose own seeds give two results.
  seeded = with_arg(args, 9, 6);
  [y, first] = call_in_one_second(name, seeded);
  [z, second] = call_in_one_second(name, seeded, first);
  t = check(t, same_bits(y, z), '%s: seed 6 gives one result in second %d, another in %d', ...
            name, first, second);
  t = check(t, ~same_bits(call_plugin(name, with_arg(args, 9, first)), ...
                          call_plugin(name, with_arg(args, 9, second))), ...
            '%s: seeds %d and %d give one result; the seed check is insensitive', name, ...
            first, second);
end

% A statement call (nargout 0) still delivers the result as ans.
function t = check_no_result_requested(t, name)
  args = problem(3, 59);
  [x, id] = call_plugin(name, args, 0);
  t = check(t, isempty(id) && same_bits(x, call_plugin(name, args)), ...
            '%s: called with nargout 0: error "%s"', name, id);
  [~, id] = call_plugin(name, args, 3);
  t = check(t, strcmp(id, [name ':nargout']), '%s: nargout 3 gave "%s", not %s:nargout', ...
            name, id, name);
end

% {label, args, expected}: a mnemonic, or n for success, for the plug-in
% (a row of plugin_table).
function cases = bad_input_table(plugin)
  A = [0.1 0.5 0.8; 0.9 1.0 0.4; 0.3 0.2 2.0];
  B = [0 0 -0.1; -0.2 0 0; 0.1 0.3 0];
  ok = {A, B, [1; 2; 0], [], 3, 1, 0.4, 1};
  % Rows whose outcome differs between the plug-ins: an error where the
  % degrees (or the exponent) matter and are judged (degprox), else 3.
  degree_judged = @(mnemonic) ifelse(plugin.degrees_matter, mnemonic, 3);
  exponent_judged = @(mnemonic) ifelse(plugin.exponent_matters, mnemonic, 3);
  cases = {
    'no arguments',            {},                                     'nargin'
    'seven arguments',         ok(1:7),                                'nargin'
    'ten arguments',           [ok, {1, 1}],                           'nargin'
    'seven arguments, A int32', with_arg(ok(1:7), 1, int32(A)),        'nargin'
    'A int32',                 with_arg(ok, 1, int32(A)),              'notRealDouble'
    'A single',                with_arg(ok, 1, single(A)),             'notRealDouble'
    'A logical',               with_arg(ok, 1, A > 0.3),               'notRealDouble'
    'A char',                  with_arg(ok, 1, repmat('a', 3, 3)),     'notRealDouble'
    'A a struct',              with_arg(ok, 1, struct('a', A)),        'notRealDouble'
    'A a function handle',     with_arg(ok, 1, @sin),                  'notRealDouble'
    'B complex',               with_arg(ok, 2, complex(B, 1)),         'notRealDouble'
    'A sparse',                with_arg(ok, 1, sparse(A)),             'notRealDouble'
    'degrees logical',         with_arg(ok, 3, logical([1; 1; 0])),    'notRealDouble'
    'degrees char',            with_arg(ok, 3, '120'),                 'notRealDouble'
    'degrees a cell',          with_arg(ok, 3, {1, 2, 0}),             'notRealDouble'
    'degrees int32',           with_arg(ok, 3, int32([1; 2; 0])),      'notRealDouble'
    'A int32, rho zero',       with_arg(ok, 1, int32(A), 6, 0),        'notRealDouble'
    'unused a cell',           with_arg(ok, 4, {}),                    3
    'n a vector',              with_arg(ok, 5, [3 3]),                 'notScalar'
    'n empty',                 with_arg(ok, 5, []),                    'notScalar'
    'n char',                  with_arg(ok, 5, '3'),                   'notScalar'
    'n logical',               with_arg(ok, 5, true),                  'notScalar'
    'n complex',               with_arg(ok, 5, complex(3, 1)),         'notScalar'
    'n sparse',                with_arg(ok, 5, sparse(3)),             'notScalar'
    'rho char',                with_arg(ok, 6, '1'),                   'notScalar'
    'beta complex',            with_arg(ok, 7, complex(1, 1)),         'notScalar'
    'exponent a cell',         with_arg(ok, 8, {1}),                   'notScalar'
    'exponent a struct',       with_arg(ok, 8, struct()),              'notScalar'
    'n int32',                 with_arg(ok, 5, int32(3)),              3
    'n single',                with_arg(ok, 5, single(3)),             3
    'n uint8, rho int8',       with_arg(ok, 5, uint8(3), 6, int8(1)),  3
    'n NaN',                   with_arg(ok, 5, NaN),                   'badNodeCount'
    'n Inf',                   with_arg(ok, 5, Inf),                   'badNodeCount'
    'n -Inf',                  with_arg(ok, 5, -Inf),                  'badNodeCount'
    'n negative',              with_arg(ok, 5, -1),                    'badNodeCount'
    'n 46341',                 with_arg(ok, 5, 46341),                 'badNodeCount'
    'n 2^40',                  with_arg(ok, 5, 2^40),                  'badNodeCount'
    'n 46340, arrays short',   with_arg(ok, 5, 46340),                 'tooShort'
    'n 3.9 counts as 3',       with_arg(ok, 5, 3.9),                   3
    'n -0.5 counts as 0',      with_arg(ok, 5, -0.5),                  0
    'n 4 for 3-by-3 arrays',   with_arg(ok, 5, 4),                     'tooShort'
    'A holds 8 values',        with_arg(ok, 1, A(1:8)),                'tooShort'
    'B empty',                 with_arg(ok, 2, []),                    'tooShort'
    'two degrees',             with_arg(ok, 3, [1; 1]),                'tooShort'
    'A 1-by-9',                with_arg(ok, 1, A(:).'),                3
    'A 3-by-4',                with_arg(ok, 1, [A, A(:, 1)]),          3
    'rho zero',                with_arg(ok, 6, 0),                     'badRho'
    'rho -0',                  with_arg(ok, 6, -0),                    'badRho'
    'rho NaN',                 with_arg(ok, 6, NaN),                   'badRho'
    'rho -Inf',                with_arg(ok, 6, -Inf),                  'badRho'
    'rho negative',            with_arg(ok, 6, -2),                    'badRho'
    'rho -4.9e-324',           with_arg(ok, 6, -4.9e-324),             'badRho'
    'beta NaN',                with_arg(ok, 7, NaN),                   'notFinite'
    'beta Inf',                with_arg(ok, 7, Inf),                   'notFinite'
    'beta negative',           with_arg(ok, 7, -1),                    'badBeta'
    'beta zero',               with_arg(ok, 7, 0),                     3
    'exponent Inf',            with_arg(ok, 8, Inf),                   exponent_judged('notFinite')
    'exponent NaN',            with_arg(ok, 8, NaN),                   exponent_judged('notFinite')
    'degree above n',          with_arg(ok, 3, [1; 4; 0]),             degree_judged('badDegree')
    'degree -1',               with_arg(ok, 3, [-1; 1; 0]),            degree_judged('badDegree')
    'degree NaN',              with_arg(ok, 3, [1; NaN; 0]),           degree_judged('badDegree')
    'degree Inf',              with_arg(ok, 3, [1; Inf; 0]),           degree_judged('badDegree')
    'last degree above n',     with_arg(ok, 3, [1; 2; 4]),             degree_judged('badDegree')
    'last degree -1',          with_arg(ok, 3, [1; 2; -1]),            degree_judged('badDegree')
    'last degree NaN',         with_arg(ok, 3, [1; 2; NaN]),           degree_judged('badDegree')
    'last degree n',           with_arg(ok, 3, [1; 2; 3]),             3
    'degree 3.9 counts as 3',  with_arg(ok, 3, [1; 3.9; 0]),           3
    'degree -0.5 counts as 0', with_arg(ok, 3, [-0.5; 1; 0]),          3
    'degrees beyond n unread', with_arg(ok, 3, [1; 2; 0; 99; NaN]),    3
    'seed 0',                  [ok, {0}],                              3
    'seed 2^32 - 1',           [ok, {2^32 - 1}],                       3
    'seed uint32 max',         [ok, {intmax('uint32')}],               3
    'seed negative',           [ok, {-1}],                             'badSeed'
    'seed 2^32',               [ok, {2^32}],                           'badSeed'
    'seed fractional',         [ok, {1.5}],                            'badSeed'
    'seed NaN',                [ok, {NaN}],                            'badSeed'
    'seed Inf',                [ok, {Inf}],                            'badSeed'
    'seed a vector',           [ok, {[1 2]}],                          'notScalar'
    'seed char (an option name)', [ok, {'1'}],                         'unknownOption'
  };
end

function v = ifelse(condition, a, b)
  if condition
    v = a;
  else
    v = b;
  end
end
