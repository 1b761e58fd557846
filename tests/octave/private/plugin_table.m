function plugins = plugin_table(path, family)
% PLUGIN_TABLE  The plug-ins that plugin_table wrote to PATH, in the list's
%   order, as a struct array with fields name, family, degrees_matter and
%   exponent_matters; with FAMILY ('given_degree' or 'rank_driven'), those
%   of that family alone. An error where a line is not of the table's form,
%   or where none is left.
  lines = regexp(fileread(path), '[^\n]+', 'match');
  plugins = struct('name', {}, 'family', {}, 'degrees_matter', {}, 'exponent_matters', {});
  for r = 1:numel(lines)
    row = regexp(lines{r}, '^(\w+) (given_degree|rank_driven) ([01]) ([01])$', 'tokens', 'once');
    if isempty(row)
      error('plugin_table:format', '%s: line %d "%s" is not a plug-in', path, r, lines{r});
    end
    if nargin < 2 || strcmp(row{2}, family)
      plugins(end + 1) = struct('name', row{1}, 'family', row{2}, ...
                                'degrees_matter', strcmp(row{3}, '1'), ...
                                'exponent_matters', strcmp(row{4}, '1'));
    end
  end
  if isempty(plugins)
    error('plugin_table:empty', '%s names no plug-in of the family asked for', path);
  end
end
