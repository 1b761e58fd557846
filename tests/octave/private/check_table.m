function t = check_table(t, plugin, cases)
% CHECK_TABLE  Runs each row {label, args, expected} of CASES through PLUGIN.
%   expected is an error mnemonic (the identifier must be plugin:mnemonic) or
%   an n to mean success with an (n*n)-by-1 double result.
  for r = 1:rows(cases)
    [label, args, expected] = cases{r, :};
    [x, id] = call_plugin(plugin, args);
    if ischar(expected)
      want = [plugin ':' expected];
      t = check(t, strcmp(id, want), '%s, %s: expected error %s, got %s', plugin, label, ...
                want, describe_outcome(x, id));
    else
      t = check(t, isempty(id) && isa(x, 'double') && isequal(size(x), [expected^2, 1]), ...
                '%s, %s: expected a %d-by-1 result, got %s', plugin, label, expected^2, ...
                describe_outcome(x, id));
    end
  end
end

function text = describe_outcome(x, id)
  if isempty(id)
    text = sprintf('a %s %s result', mat2str(size(x)), class(x));
  else
    text = ['error ' id];
  end
end
