function check_admm_example(plugin_dir)
% CHECK_ADMM_EXAMPLE  Runs matlab/admm_example with the plug-ins of
%   PLUGIN_DIR and fails unless its ADMM settled, recovered the planted
%   graph (precision 0.95 and recall 0.9 or more) with a better F1 than the
%   one call beside it, and its noise estimate lies within 10 % of the
%   planted sd, 0.2.
  use_plugins(plugin_dir);
  r = admm_example();
  failures = {};
  if r.iterations >= 300
    failures{end + 1} = sprintf('ADMM did not settle in %d iterations', r.iterations);
  end
  if r.precision < 0.95 || r.recall < 0.9
    failures{end + 1} = sprintf('precision %.3f, recall %.3f', r.precision, r.recall);
  end
  if r.f1 <= r.one_call_f1
    failures{end + 1} = sprintf('F1 %.3f, one call %.3f', r.f1, r.one_call_f1);
  end
  if abs(r.sigma_hat - 0.2) > 0.02
    failures{end + 1} = sprintf('noise estimate %.4f, planted 0.2', r.sigma_hat);
  end
  if ~isempty(failures)
    error('check_admm_example:failed', '%s', strjoin(failures, '; '));
  end
  fprintf('admm_example: ok\n');
end
