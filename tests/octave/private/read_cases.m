function cases = read_cases(path)
% READ_CASES  The cases written by cross_host_cases: a struct array with
%   fields plugin, label, args (a cell of double matrices), expected and
%   report (the second result's passes, converged, largest_disagreement,
%   disagreeing_pairs, largest_gap and threads, in a row).
  fid = fopen(path, 'r');
  if fid < 0
    error('cases:open', 'cannot open %s', path);
  end
  cleanup = onCleanup(@() fclose(fid));
  count = read_count(fid);
  cases = struct('plugin', cell(1, count), 'label', '', 'args', {{}}, 'expected', [], ...
                 'report', []);
  for c = 1:count
    cases(c).plugin = read_text(fid);
    cases(c).label = read_text(fid);
    args = cell(1, read_count(fid));
    for a = 1:numel(args)
      args{a} = read_matrix(fid);
    end
    cases(c).args = args;
    cases(c).expected = read_matrix(fid);
    cases(c).report = read_matrix(fid);
  end
  if ~isempty(fread(fid, 1, 'uint8'))
    error('cases:format', '%s: data after the last case', path);
  end
end

function n = read_count(fid)
  n = fread(fid, 1, 'int32=>double');
  if numel(n) ~= 1 || n < 0
    error('cases:format', 'bad or missing count');
  end
end

function s = read_text(fid)
  n = read_count(fid);
  s = fread(fid, [1, n], 'char=>char');
  if numel(s) ~= n
    error('cases:format', 'text cut short');
  end
end

function m = read_matrix(fid)
  r = read_count(fid);
  c = read_count(fid);
  m = fread(fid, r * c, 'double=>double');
  if numel(m) ~= r * c
    error('cases:format', 'matrix cut short');
  end
  m = reshape(m, r, c);
end
