function cross_host_check(cases_file, plugin_dir, table_file, family)
% CROSS_HOST_CHECK  Replays the cases that cross_host_cases recorded through
%   the stand-in host against the plug-ins Octave loads from PLUGIN_DIR; each
%   result and its report must equal the recorded ones bit for bit. The
%   cases must cover every plug-in of FAMILY in the table TABLE_FILE
%   (plugin_table), and no other.
  addpath(plugin_dir);
  cases = read_cases(cases_file);
  [~, suite] = fileparts(cases_file);
  t = new_tally(suite);
  t = check(t, numel(cases) > 0, '%s holds no cases', cases_file);
  t = check_coverage(t, {cases.plugin}, {plugin_table(table_file, family).name}, family);
  for c = 1:numel(cases)
    k = cases(c);
    [x, id, info] = call_plugin(k.plugin, k.args, 2);
    if ~isempty(id)
      t = check(t, false, 'case %d (%s): error %s', c, k.label, id);
    else
      t = check(t, same_bits(x, k.expected), ...
                'case %d (%s): %s result differs from the stand-in host''s (%d of %d values)', ...
                c, k.label, mat2str(size(x)), count_differences(x, k.expected), numel(k.expected));
      report = [info.passes, double(info.converged), info.largest_disagreement, ...
                info.disagreeing_pairs, info.largest_gap, info.threads];
      t = check(t, same_bits(report, k.report), ...
                'case %d (%s): report %s, the stand-in host''s %s', c, k.label, ...
                mat2str(report), mat2str(k.report));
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

function t = check_coverage(t, recorded, listed, family)
  for name = listed
    t = check(t, any(strcmp(recorded, name{1})), 'no case of the %s plug-in %s', family, ...
              name{1});
  end
  for name = unique(recorded)
    t = check(t, any(strcmp(listed, name{1})), 'cases of %s, not a %s plug-in of the list', ...
              name{1}, family);
  end
end
