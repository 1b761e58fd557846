function front_end_check(plugin_dir, table_file)
% FRONT_END_CHECK  What an Octave user meets at the plug-ins built against
%   Octave in PLUGIN_DIR, every one of the table TABLE_FILE (plugin_table):
%   warnings with identifiers where a shape is read other than it looks (the
%   result unchanged), messages in Octave's terms, the second result
%   [X, info], and the options 'Threads' and 'Seed'.
  t = new_tally('front_end_check');
  addpath(plugin_dir);
  plugins = plugin_table(table_file);
  n = 10;
  rand('state', 3);
  A = rand(n);
  B = zeros(n);
  d = 2 * ones(n, 1);
  % {what, A as passed, degrees, warning where the degrees matter, elsewhere}
  shapes = {'n-by-n',        A,                 d,          '', '';
            'a column',      A(:),              d,          '', '';
            'n-by-(n+2)',    [A, ones(n, 2)],   d,          'notSquare', 'notSquare';
            'long degrees',  A,                 [d; 1; 1],  'longDegrees', ''};
  for plugin = plugins
    name = plugin.name;
    call = @(a, dd) feval(name, calls_args(plugin, a, B, dd, n){:});
    plain = call(A, d);
    for s = 1:rows(shapes)
      lastwarn('', '');
      x = call(shapes{s, 2}, shapes{s, 3});
      [~, id] = lastwarn();
      warning_of = shapes{s, 5};
      if plugin.degrees_matter
        warning_of = shapes{s, 4};
      end
      expected = '';
      if ~isempty(warning_of)
        expected = [name ':' warning_of];
      end
      t = check(t, strcmp(id, expected), '%s, %s: warning "%s", expected "%s"', name, ...
                shapes{s, 1}, id, expected);
      t = check(t, same_bits(x, plain), '%s, %s: the result changed', name, shapes{s, 1});
    end
  end

  % Data solved but warned of, once a call: the target's NaN entries, counted
  % (a NaN in A, Inf + -Inf), and a rank-driven edge_count above the pairs.
  An = A;
  An(2, 5) = NaN;
  An(3, 3) = NaN;
  An(4, 1) = Inf;
  Bn = B;
  Bn(4, 1) = -Inf;
  for plugin = plugins
    lastwarn('', '');
    feval(plugin.name, calls_args(plugin, An, Bn, d, n){:});
    [text, id] = lastwarn();
    t = check(t, strcmp(id, [plugin.name ':nanTarget']) && ...
                 ~isempty(strfind(text, 'max(0, A + B) holds 3 NaN entries')), ...
              '%s: NaN targets gave warning %s "%s"', plugin.name, id, text);
  end
  for plugin = plugins(rank_driven(plugins))
    name = plugin.name;
    for edges = [45, 46]
      lastwarn('', '');
      feval(name, A, B, n, 2.5, 1, 0.5, edges, 7);
      [text, id] = lastwarn();
      expected = '';
      if edges > 45
        expected = [name ':edgeCountAbovePairs'];
      end
      t = check(t, strcmp(id, expected) && (edges == 45 || ~isempty(strfind(text, ...
                   'edge_count = 46 is above the 45 pairs that n = 10 nodes have'))), ...
                '%s: edge_count %d gave warning %s "%s"', name, edges, id, text);
    end
  end

  % Messages in Octave's terms.
  dd = d;
  dd(3) = 25;
  try
    degprox(A, B, dd, [], n, 1, 0.5, 1, 7);
    t = check(t, false, 'degprox: a degree of 25 raised no error');
  catch err
    t = check(t, strcmp(err.identifier, 'degprox:badDegree') && ...
                 ~isempty(strfind(err.message, 'degrees(3) = 25 is outside 0..n = 10')), ...
              'degprox: bad degree gave %s "%s"', err.identifier, err.message);
  end
  try
    degprox(single(A), B, d, [], n, 1, 0.5, 1, 7);
    t = check(t, false, 'degprox: single A raised no error');
  catch err
    t = check(t, ~isempty(strfind(err.message, 'double(full(A))')), ...
              'degprox: single A gave "%s"', err.message);
  end

  % [X, info]: the same X, and a report whose fields fit the tolerance.
  for plugin = plugins
    name = plugin.name;
    plain = feval(name, calls_args(plugin, A, B, d, n){:});
    [x, info] = feval(name, calls_args(plugin, A, B, d, n){:});
    t = check(t, same_bits(x, plain), '%s: [X, info] changed X', name);
    fields = {'passes'; 'converged'; 'largest_disagreement'; 'disagreeing_pairs'; ...
              'largest_gap'; 'threads'};
    if rank_driven(plugin)
      fields = [fields; {'iterations'; 'stop'}];
    end
    t = check(t, isstruct(info) && isequal(fieldnames(info), fields), ...
              '%s: info has other fields than %s', name, strjoin(fields', ', '));
    if ~isstruct(info)
      continue;
    end
    t = check(t, isequal(info.threads, 1), '%s: one thread asked, info.threads is %g', name, ...
              info.threads);
    tolerance = 0.0005;
    if rank_driven(plugin)
      tolerance = 0.005;
      stop = 'settled';
      if info.iterations == 50
        stop = 'iterationLimit';
      end
      t = check(t, strcmp(info.stop, stop), '%s: info.stop is %s after %g iterations', name, ...
                info.stop, info.iterations);
    end
    t = check(t, info.converged == (info.disagreeing_pairs == 0) && info.largest_gap >= 0, ...
              '%s: converged %d with %g disagreeing pairs, largest gap %g', name, ...
              info.converged, info.disagreeing_pairs, info.largest_gap);
    t = check(t, islogical(info.converged) && ...
                 info.converged == (info.largest_disagreement <= tolerance), ...
              '%s: converged %d with largest disagreement %g', name, info.converged, ...
              info.largest_disagreement);
  end
  t = check_options(t, plugins);
  t = check_thread_count(t);
  t = check_option_errors(t, plugins);
  finish(t);
end

% Which of the plug-ins (rows of plugin_table) are of the rank-driven family.
function yes = rank_driven(plugins)
  yes = strcmp({plugins.family}, 'rank_driven');
end

% The positional arguments of a problem of n nodes whose result holds many
% zero and many nonzero entries, without the seed, for a rank-driven plug-in
% or a given-degree one.
function args = mixed_args(is_rank_driven, n)
  rand('state', 11);
  A = rand(n);
  B = 0.1 * rand(n);
  if is_rank_driven
    args = {A, B, n, 2.5, 1, 0.5, 10 * n};
  else
    args = {A, B, min(mod(7 * (0:n - 1)', 40), n), [], n, 1, 0.5, 1};
  end
end

% 'Seed' gives the positional seed's bits, and every 'Threads' count the
% one-thread bits, the report included; names in any case and order.
function t = check_options(t, plugins)
  forms = {'''Seed'', 77',                  {'Seed', 77};
           '''seed'', 77',                  {'seed', 77};
           '77, ''Threads'', 1',            {77, 'Threads', 1};
           '77, ''Threads'', 2',            {77, 'Threads', 2};
           '77, ''THREADS'', 3',            {77, 'THREADS', 3};
           '77, ''Threads'', 0',            {77, 'Threads', 0};
           '''Threads'', 2, ''Seed'', 77',   {'Threads', 2, 'Seed', 77};
           '''Seed'', uint32(77), ''threads'', int8(3)', {'Seed', uint32(77), 'threads', int8(3)}};
  for plugin = plugins
    name = plugin.name;
    n = 150;
    if rank_driven(plugin)
      n = 100;
    end
    args = mixed_args(rank_driven(plugin), n);
    [x, info] = feval(name, args{:}, 77);
    S = reshape(x, n, n);
    zeros_share = (nnz(S == 0) - nnz(diag(S) == 0)) / (n * (n - 1));
    t = check(t, zeros_share > 0.1 && zeros_share < 0.9, ...
              '%s: %.2f of the result is zero; the problem does not mix zeros and nonzeros', ...
              name, zeros_share);
    t = check(t, ~same_bits(feval(name, args{:}, 'Seed', 78), x), ...
              '%s: seeds 77 and 78 give one result; the seed checks are insensitive', name);
    for f = 1:rows(forms)
      [y, report] = feval(name, args{:}, forms{f, 2}{:});
      t = check(t, same_bits(y, x), '%s, %s: the result differs from seed 77''s', name, ...
                forms{f, 1});
      % A call this small runs on the calling thread alone, whatever it asks.
      t = check(t, isequal(report, info) && report.threads == 1, ...
                '%s, %s: the report differs from seed 77''s', name, forms{f, 1});
    end
  end
end

% A call of two grains of work (flatprox at n = 1000) takes two threads where
% it is given more and the process may use two cores, the result the same.
function t = check_thread_count(t)
  n = 1000;
  args = mixed_args(false, n);
  [x, info] = flatprox(args{:}, 77);
  for threads = [2, 8, 0]
    [y, report] = flatprox(args{:}, 77, 'Threads', threads);
    t = check(t, same_bits(y, x), 'flatprox n = %d, ''Threads'' %d: the result differs', ...
              n, threads);
    t = check(t, report.threads >= 1 && report.threads <= min(2, nproc()), ...
              'flatprox n = %d, ''Threads'' %d: info.threads is %g, %d cores', n, threads, ...
              report.threads, nproc());
    t = check(t, isequal(rmfield(report, 'threads'), rmfield(info, 'threads')), ...
              'flatprox n = %d, ''Threads'' %d: the report differs from one thread''s', n, ...
              threads);
  end
end

% Each wrong form of the options has its identifier; counts come first,
% then the options' form, classes and values.
function t = check_option_errors(t, plugins)
  for plugin = plugins
    name = plugin.name;
    ok = mixed_args(rank_driven(plugin), 12);
    cases = {
      'an unknown name',                  [ok, {'Thread', 2}],                'unknownOption'
      'an empty name',                    [ok, {'', 2}],                      'unknownOption'
      'a name without a value',           [ok, {'Threads'}],                  'noOptionValue'
      'the seed, a name without a value', [ok, {7, 'Threads'}],               'noOptionValue'
      'a number where a name stands',     [ok, {'Threads', 2, 5}],            'notOptionName'
      'a cell where a name stands',       [ok, {'Seed', 1, {'Threads'}}],     'notOptionName'
      'a two-row char name',              [ok, {['TT'; 'TT'], 2}],            'notOptionName'
      'Threads twice',                    [ok, {'Threads', 2, 'threads', 2}], 'repeatedOption'
      'Seed twice',                       [ok, {'Seed', 1, 'SEED', 1}],       'repeatedOption'
      'the seed by position and name',    [ok, {7, 'Seed', 7}],               'seedTwice'
      'two numbers before the options',   [ok, {7, 7, 'Threads', 2}],         'nargin'
      'too few before the options',       [ok(1:end - 1), {'Threads', 2}],    'notScalar'
      'Threads a vector',                 [ok, {'Threads', [1 2]}],           'notScalar'
      'Threads a char',                   [ok, {'Threads', '2'}],             'notScalar'
      'Threads logical',                  [ok, {'Threads', true}],            'notScalar'
      'Threads complex',                  [ok, {'Threads', complex(2, 1)}],   'notScalar'
      'Seed a cell',                      [ok, {'Seed', {1}}],                'notScalar'
      'Threads 2.5',                      [ok, {'Threads', 2.5}],             'badThreads'
      'Threads -1',                       [ok, {'Threads', -1}],              'badThreads'
      'Threads 257',                      [ok, {'Threads', 257}],             'badThreads'
      'Threads NaN',                      [ok, {'Threads', NaN}],             'badThreads'
      'Threads Inf',                      [ok, {'Threads', Inf}],             'badThreads'
      'Seed 1.5',                         [ok, {'Seed', 1.5}],                'badSeed'
      'Seed 2^32',                        [ok, {'Seed', 2^32}],               'badSeed'
      'Threads 256',                      [ok, {'Threads', 256, 'Seed', 3}],  12
      'Threads int32 4',                  [ok, {'Seed', 3, 'Threads', int32(4)}], 12
      'an unknown name, A int32',         [with_arg(ok, 1, int32(ok{1})), {'Thread', 2}], 'unknownOption'
      'Threads a vector, Seed 1.5',       [ok, {'Seed', 1.5, 'Threads', [1 2]}], 'notScalar'
      'Threads 2.5, then Seed 1.5',       [ok, {'Threads', 2.5, 'Seed', 1.5}], 'badSeed'
      'Threads 2.5, rho 0',               [with_arg(ok, numel(ok) - 2, 0), {'Threads', 2.5}], 'badRho'
    };
    t = check_table(t, name, cases);
    [~, id] = call_plugin(name, [ok, {'Threads'}], 3);
    t = check(t, strcmp(id, [name ':nargout']), '%s: nargout 3 and a name without a value gave %s', ...
              name, id);
  end
  % The message names the argument as the caller counts it.
  ok = mixed_args(false, 12);
  try
    degprox(ok{:}, 7, 'Threads', 2.5);
    t = check(t, false, 'degprox: ''Threads'', 2.5 raised no error');
  catch err
    want = 'argument 11 (Threads) must be a whole number from 0 (every core) to 256, got 2.5';
    t = check(t, strcmp(err.identifier, 'degprox:badThreads') && ~isempty(strfind(err.message, want)), ...
              'degprox: ''Threads'', 2.5 gave %s "%s"', err.identifier, err.message);
  end
  try
    degprox(ok{:}, 'Thread', 2);
    t = check(t, false, 'degprox: ''Thread'' raised no error');
  catch err
    want = 'argument 9 (''Thread'') is not an option: the options are ''Threads'' and ''Seed''';
    t = check(t, strcmp(err.identifier, 'degprox:unknownOption') && ...
                 ~isempty(strfind(err.message, want)), ...
              'degprox: ''Thread'' gave %s "%s"', err.identifier, err.message);
  end
end

function args = calls_args(plugin, A, B, d, n)
  if rank_driven(plugin)
    args = {A, B, n, 2.5, 1, 0.5, 2 * n, 7};
  else
    args = {A, B, d, [], n, 1, 0.5, 1, 7};
  end
end
