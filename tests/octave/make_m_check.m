function make_m_check(source_dir, out_dir, plugin_dir, table_file)
% MAKE_M_CHECK  Builds the plug-ins with matlab/make.m into OUT_DIR and checks
%   that each built copy gives, on one problem with a fixed seed, bit for bit
%   the result of the copy in PLUGIN_DIR, and raises the same error
%   identifier on a bad call. Then runs make again: with nothing changed it
%   leaves every plug-in as it is and says so, it rebuilds just the one made
%   older than its sources, and with '-force' all of them. The plug-ins
%   expected are those of the C++ list, TABLE_FILE (plugin_table).
  t = new_tally('make_m_check');
  names = {plugin_table(table_file).name};
  if exist(out_dir, 'dir')
    for k = 1:numel(names)
      stale = fullfile(out_dir, [names{k} '.mex']);
      if exist(stale, 'file')
        delete(stale);
      end
    end
  end
  % The help files beside the plug-ins, as in matlab/ after "cd matlab; make".
  if ~exist(out_dir, 'dir')
    mkdir(out_dir);
  end
  for k = 1:numel(names)
    copyfile(fullfile(source_dir, 'matlab', [names{k} '.m']), out_dir);
  end
  copyfile(fullfile(source_dir, 'matlab', 'private'), fullfile(out_dir, 'private'));
  here = pwd();
  restore = onCleanup(@() cd(here));
  built = false;
  try
    cd(out_dir);
    which(names{1});  % the folder is listed before the plug-ins exist
    % Before make, each name calls its help file, which says to build it.
    for k = 1:numel(names)
      id = '';
      text = '';
      try
        feval(names{k}, 1, 2);
      catch err
        id = err.identifier;
        text = err.message;
      end
      t = check(t, strcmp(id, [names{k} ':notBuilt']) && ...
                   ~isempty(strfind(text, 'is not built: run make in')), ...
                '%s before make: error %s "%s"', names{k}, id, text);
    end
    cd(fullfile(source_dir, 'matlab'));
    make(out_dir);
    built = true;
  catch err
    fprintf('make failed: %s (%s)\n', err.message, err.identifier);
  end
  t = check(t, built, 'make(''%s'') raised an error', out_dir);
  % In the same session, each name must now call the plug-in, not its help file.
  cd(out_dir);
  for k = 1:numel(names)
    [~, ~, kind] = fileparts(which(names{k}));
    t = check(t, strcmp(kind, '.mex'), 'after make, %s names its %s file', names{k}, kind);
  end
  cd(here);
  rand('state', 5);
  for k = 1:numel(names)
    name = names{k};
    file = fullfile(out_dir, [name '.mex']);
    t = check(t, exist(file, 'file') == 3, '%s was not built', file);
    if exist(file, 'file') ~= 3
      continue;
    end
    [good, bad, bad_id] = sample_calls(name);
    [want, want_bad, t] = run_copy(t, name, plugin_dir, good, bad);
    [got, got_bad, t] = run_copy(t, name, out_dir, good, bad);
    t = check(t, ~isempty(want) && same_bits(got, want), ...
              '%s from make.m differs from the CMake build', name);
    t = check(t, strcmp(want_bad, bad_id) && strcmp(got_bad, bad_id), ...
              '%s bad call: CMake build "%s", make.m build "%s", expected %s', name, ...
              want_bad, got_bad, bad_id);
  end

  % Each row: label, a plug-in first made older than its sources ('' none),
  % make's arguments, the plug-ins make must build (the others it must leave
  % untouched and name as up to date). The plug-in is aged rather than its
  % source touched, to leave the project's files alone.
  aged = fullfile(out_dir, 'rankprox.mex');
  reruns = {'nothing changed',                     '',   {out_dir},           {};
            'rankprox.mex older than its sources', aged, {out_dir},           {'rankprox'};
            '-force',                              '',   {out_dir, '-force'}, names};
  for r = 1:rows(reruns)
    [label, older, args, rebuilt] = reruns{r, :};
    if ~isempty(older)
      system(sprintf('touch -m -d @1000000000 "%s"', older));
    end
    t = check_rerun(t, label, fullfile(source_dir, 'matlab'), args, out_dir, names, rebuilt);
  end
  finish(t);
end

% Runs make(ARGS{:}) from FOLDER and checks that it built exactly the
% plug-ins in REBUILT: each of them said "building" and was written anew,
% each other one was named up to date and kept its time and bytes.
function t = check_rerun(t, label, folder, args, out_dir, names, rebuilt)
  before = snapshot(out_dir, names);
  here = pwd();
  cd(folder);
  [text, ok] = make_text(args);
  cd(here);
  fprintf('%s:\n%s', label, text);
  t = check(t, ok, '%s: make raised an error', label);
  after = snapshot(out_dir, names);
  t = check_make_output(t, label, text, names, '.mex', before, after, rebuilt);
end

function files = snapshot(out_dir, names)
  files = plugin_files(out_dir, names, '.mex');
end

% Calls the copy of NAME in FOLDER: Octave caches functions by name, so the
% other copy is cleared and the folder made current before the call.
function [x, bad_id, t] = run_copy(t, name, folder, good, bad)
  clear(name);
  cd(folder);
  want = fullfile(folder, [name '.mex']);
  t = check(t, strcmp(which(name), want), '%s resolves to %s, not %s', name, which(name), want);
  [x, id] = call_plugin(name, good);
  t = check(t, isempty(id), '%s in %s: error %s', name, folder, id);
  [~, bad_id] = call_plugin(name, bad);
  clear(name);
end

function [good, bad, bad_id] = sample_calls(name)
  n = 9;
  A = rand(n) - 0.3;
  B = 0.5 * rand(n) - 0.2;
  if strcmp(name, 'rankprox')
    good = {A, B, n, 1.5, 1, 0.2, 20, 4242};
    bad = with_arg(good, 7, -1);
    bad_id = 'rankprox:badCount';
  else
    good = {A, B, floor(rand(n, 1) * (n + 1)), [], n, 1, 0.2, 1.5, 4242};
    bad = with_arg(good, 5, NaN);
    bad_id = [name ':badNodeCount'];
  end
end
