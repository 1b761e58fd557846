function cross_host_check(cases_file, plugin_dir)
% CROSS_HOST_CHECK  Replays the cases that cross_host_cases recorded through
%   the stand-in host against the plug-ins Octave loads from PLUGIN_DIR; each
%   result must equal the recorded one bit for bit.
  addpath(plugin_dir);
  cases = read_cases(cases_file);
  [~, suite] = fileparts(cases_file);
  t = new_tally(suite);
  t = check(t, numel(cases) > 0, '%s holds no cases', cases_file);
  for c = 1:numel(cases)
    k = cases(c);
    [x, id] = call_plugin(k.plugin, k.args);
    if ~isempty(id)
      t = check(t, false, 'case %d (%s): error %s', c, k.label, id);
    else
      t = check(t, same_bits(x, k.expected), ...
                'case %d (%s): %s result differs from the stand-in host''s (%d of %d values)', ...
                c, k.label, mat2str(size(x)), count_differences(x, k.expected), numel(k.expected));
    end
  end
  finish(t);
end

function n = count_differences(x, y)
  if ~isequal(size(x), size(y))
    n = NaN;
  else
    n = nnz(typecast(x(:), 'uint64') ~= typecast(y(:), 'uint64'));
  end
end
