function front_end_check(plugin_dir)
% FRONT_END_CHECK  What an Octave user meets at the plug-ins built against
%   Octave in PLUGIN_DIR: warnings with identifiers where a shape is read
%   other than it looks (the result unchanged), messages in Octave's terms,
%   and the second result [X, info].
  t = new_tally('front_end_check');
  addpath(plugin_dir);
  n = 10;
  rand('state', 3);
  A = rand(n);
  B = zeros(n);
  d = 2 * ones(n, 1);
  calls = {'degprox',  @(a, dd) degprox(a, B, dd, [], n, 1, 0.5, 1, 7);
           'flatprox', @(a, dd) flatprox(a, B, dd, [], n, 1, 0.5, 1, 7);
           'rankprox', @(a, dd) rankprox(a, B, n, 2.5, 1, 0.5, 2 * n, 7)};
  % {what, A as passed, degrees, warning of degprox, flatprox, rankprox}
  shapes = {'n-by-n',        A,                 d,          '', '', '';
            'a column',      A(:),              d,          '', '', '';
            'n-by-(n+2)',    [A, ones(n, 2)],   d,          'notSquare', 'notSquare', 'notSquare';
            'long degrees',  A,                 [d; 1; 1],  'longDegrees', '', ''};
  for c = 1:rows(calls)
    name = calls{c, 1};
    plain = calls{c, 2}(A, d);
    for s = 1:rows(shapes)
      lastwarn('', '');
      x = calls{c, 2}(shapes{s, 2}, shapes{s, 3});
      [~, id] = lastwarn();
      expected = '';
      if ~isempty(shapes{s, 3 + c})
        expected = [name ':' shapes{s, 3 + c}];
      end
      t = check(t, strcmp(id, expected), '%s, %s: warning "%s", expected "%s"', name, ...
                shapes{s, 1}, id, expected);
      t = check(t, same_bits(x, plain), '%s, %s: the result changed', name, shapes{s, 1});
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
  for c = 1:rows(calls)
    name = calls{c, 1};
    f = calls{c, 2};
    plain = f(A, d);
    [x, info] = feval(name, calls_args(name, A, B, d, n){:});
    t = check(t, same_bits(x, plain), '%s: [X, info] changed X', name);
    t = check(t, isstruct(info) && isfield(info, 'passes') && isfield(info, 'converged') && ...
                 isfield(info, 'largest_disagreement'), '%s: info lacks a field', name);
    if ~isstruct(info)
      continue;
    end
    tolerance = 0.0005;
    if strcmp(name, 'rankprox')
      tolerance = 0.005;
      t = check(t, isfield(info, 'iterations') && any(strcmp(info.stop, ...
                {'settled', 'iterationLimit'})), 'rankprox: info.stop is wrong');
    end
    t = check(t, islogical(info.converged) && ...
                 info.converged == (info.largest_disagreement <= tolerance), ...
              '%s: converged %d with largest disagreement %g', name, info.converged, ...
              info.largest_disagreement);
  end
  finish(t);
end

function args = calls_args(name, A, B, d, n)
  if strcmp(name, 'rankprox')
    args = {A, B, n, 2.5, 1, 0.5, 2 * n, 7};
  else
    args = {A, B, d, [], n, 1, 0.5, 1, 7};
  end
end
