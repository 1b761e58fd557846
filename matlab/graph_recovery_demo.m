function results = graph_recovery_demo(size_name, png_file)
%GRAPH_RECOVERY_DEMO  Recover a planted power-law graph from noisy data.
%   GRAPH_RECOVERY_DEMO plants a weighted graph of 300 nodes grown by
%   preferential attachment, observes it as A = W + E under symmetric noise
%   E at three noise levels, recovers it from A with DEGPROX (given the
%   planted degrees), FLATPROX and RANKPROX (given the planted edge count),
%   prints one table of how well each call recovers the planted edges and
%   degrees, and writes a figure to graph_recovery_demo.png beside this
%   file: the planted graph; DEGPROX's graph at the middle noise level, its
%   wrong and missed edges marked apart; every plug-in's degree
%   distribution there; and every plug-in's precision, recall and F1 at
%   every noise level.
%
%   GRAPH_RECOVERY_DEMO('ci') is the same demo on 60 nodes at two noise
%   levels; it runs in seconds and writes its figure to
%   graph_recovery_demo_ci.png beside this file, leaving the full demo's
%   figure as it was.
%   GRAPH_RECOVERY_DEMO(SIZE, PNG_FILE) writes the figure to PNG_FILE.
%   RESULTS = GRAPH_RECOVERY_DEMO(...) also returns the table's rows.
%
%   Table columns: noise level (standard deviation of the noise; the edge
%   weights lie in [0.5, 1.5)), plug-in, seconds of its one call, edges
%   found (nonzero pairs), precision, recall and F1 of the found edges
%   against the planted ones, whether the call converged (yes or no: every
%   mirrored pair agreed within the plug-in's tolerance at its last sweep,
%   before the pairs are averaged) and how many mirrored pairs did not (0
%   exactly when it converged), both from the plug-in's second result
%   (INFO.converged, INFO.disagreeing_pairs), and the mean
%   absolute difference between each node's found degree (nonzeros in its
%   row off the diagonal) and its planted degree.
%
%   The graph and the noise are drawn from the minimal standard generator
%   (Park-Miller) with a fixed seed, and the plug-ins get a fixed seed, so
%   every run prints the same numbers, but for the times; so does the C++
%   version, examples/graph_recovery_demo.cpp, through the stand-in host.
%
%   Build the plug-ins first (cd matlab; make). The figure is drawn without
%   a display; octave-cli draws it with gnuplot.
%
%   See also DEGPROX, FLATPROX, RANKPROX.

  if nargin < 1 || isempty(size_name)
    size_name = 'full';
  end
  setup = demo_setup(size_name);
  if nargin < 2 || isempty(png_file)
    png_file = fullfile(fileparts(mfilename('fullpath')), setup.png_name);
  end

  gen = new_generator(setup.graph_seed);
  [W, gen] = plant_graph(setup.n, setup.m, gen);
  noise = unit_noise(setup.n, gen);
  planted_degrees = sum(W > 0, 2);
  edge_count = nnz(triu(W, 1));
  print_preamble(setup, planted_degrees, edge_count);

  names = {'degprox', 'flatprox', 'rankprox'};
  rows = cell(numel(names), numel(setup.noise_levels));
  shown = ceil(numel(setup.noise_levels) / 2);
  shown_results = cell(size(names));
  for level = 1:numel(setup.noise_levels)
    sigma = setup.noise_levels(level);
    A = W + sigma * noise;
    for k = 1:numel(names)
      [X, info, seconds] = recover(names{k}, A, setup, planted_degrees, edge_count, sigma);
      rows{k, level} = score(X, info, W, planted_degrees, sigma, names{k}, seconds);
      print_row(rows{k, level});
      if level == shown
        shown_results{k} = X;
      end
    end
  end
  draw_figure(png_file, W, names, shown_results, setup.noise_levels(shown), rows, ...
              setup.noise_levels);
  fprintf('figure: %s\n', png_file);
  if nargout > 0
    results = [rows{:}];
  end
end

% The demo's sizes and parameters, one place for both.
function setup = demo_setup(size_name)
  % Noise sd from a tenth of the mean edge weight, where every plug-in
  % finds nearly every edge, to 0.4, where the largest noise entries pass
  % the smallest weights and recovery breaks down.
  switch size_name
    case 'full'
      setup.n = 300;
      setup.noise_levels = [0.1, 0.2, 0.4];
      setup.png_name = 'graph_recovery_demo.png';
    case 'ci'
      setup.n = 60;
      setup.noise_levels = [0.1, 0.4];
      setup.png_name = 'graph_recovery_demo_ci.png';
    otherwise
      error('graph_recovery_demo:badSize', 'size must be ''full'' or ''ci'', not ''%s''', ...
            size_name);
  end
  setup.m = 2;  % links per new node: minimum degree 2, mean about 4
  setup.graph_seed = 2026;
  % The charges are beta/rho; rho alone changes only the dual steps, and
  % the result barely: 1.
  setup.rho = 1;
  % beta is the charge at a node's own degree rank, 3 noise sd: above all
  % but about 0.1 % of the noise entries, below most edge weights. The best
  % F1 of all three plug-ins lies near it.
  setup.beta_per_noise = 3;
  % exponent 1: charges fall toward rank 1 and grow past the degree rank
  % like log(k+1). Higher exponents gain a little with the true degrees and
  % lose much with wrong ones.
  setup.exponent = 1;
  % alpha 2.5: between the planted tail (about 3) and the flatter laws
  % that suit low noise; rankprox knows nothing of the graph but the edge
  % count, which it is given exactly.
  setup.alpha = 2.5;
  setup.solver_seed = 7;
end

function print_preamble(setup, degrees, edge_count)
  fprintf('Graph recovery: n = %d nodes, %d planted edges (preferential attachment, m = %d)\n', ...
          setup.n, edge_count, setup.m);
  fprintf('planted degrees: min %d, mean %.2f, max %d; edge weights uniform in [0.5, 1.5)\n', ...
          min(degrees), sum(degrees) / setup.n, max(degrees));
  fprintf('noise: symmetric, sum of 12 uniforms (about Gaussian), sd = noise level\n');
  fprintf(['rho = %g, beta = %g x noise, degprox: planted degrees, exponent %g; ' ...
           'rankprox: alpha %g, edge_count %d; seed %d\n'], setup.rho, setup.beta_per_noise, ...
          setup.exponent, setup.alpha, edge_count, setup.solver_seed);
  fprintf('%-6s %-9s %12s %6s %9s %7s %7s %9s %11s %10s\n', 'noise', 'plug-in', ...
          'time/call(s)', 'edges', 'precision', 'recall', 'F1', 'converged', 'disagreeing', ...
          'degree_MAE');
end

function print_row(row)
  answers = {'no', 'yes'};
  fprintf('%-6.2f %-9s %12.3g %6d %9.4f %7.4f %7.4f %9s %11d %10.4f\n', row.noise, ...
          row.plugin, row.seconds, row.edges, row.precision, row.recall, row.f1, ...
          answers{row.converged + 1}, row.disagreeing, row.degree_mae);
end

% One call on A, B = 0: its result as an n-by-n matrix, its second result
% (what the solve did) and its time.
function [X, info, seconds] = recover(name, A, setup, degrees, edge_count, sigma)
  n = setup.n;
  B = zeros(n);
  beta = setup.beta_per_noise * sigma;
  started = tic;
  switch name
    case 'degprox'
      [x, info] = degprox(A, B, degrees, [], n, setup.rho, beta, setup.exponent, ...
                          setup.solver_seed);
    case 'flatprox'
      [x, info] = flatprox(A, B, degrees, [], n, setup.rho, beta, setup.exponent, ...
                           setup.solver_seed);
    case 'rankprox'
      [x, info] = rankprox(A, B, n, setup.alpha, setup.rho, beta, edge_count, ...
                           setup.solver_seed);
  end
  seconds = toc(started);
  X = reshape(x, n, n);
end

% Found edges are the nonzero pairs of X. Precision counts as 0 when
% nothing is found. F1 = 2 tp / (found + planted), the harmonic mean of
% precision and recall. Convergence and the disagreeing pairs are the
% plug-in's own report.
function row = score(X, info, W, planted_degrees, sigma, name, seconds)
  row.noise = sigma;
  row.plugin = name;
  row.seconds = seconds;
  n = size(X, 1);
  upper = triu(true(n), 1);
  found = X ~= 0 & upper;
  planted = W > 0 & upper;
  hits = nnz(found & planted);
  row.edges = nnz(found);
  row.precision = hits / max(row.edges, 1);
  row.recall = hits / nnz(planted);
  row.f1 = 2 * hits / (row.edges + nnz(planted));
  row.converged = logical(info.converged);
  row.disagreeing = info.disagreeing_pairs;
  row.degree_mae = sum(abs(found_degrees(X) - planted_degrees)) / n;
end

function degrees = found_degrees(X)
  nonzero = X ~= 0;
  nonzero(1:size(X, 1) + 1:end) = false;
  degrees = sum(nonzero, 2);
end

% Preferential attachment: nodes 1 to m+1 start as a clique; each later
% node links to m distinct earlier nodes, each drawn with probability
% proportional to its degree (uniformly from the list of edge ends), a
% repeat drawn again. Edge weights are uniform in [0.5, 1.5), drawn in the
% order the edges were made.
function [W, gen] = plant_graph(n, m, gen)
  clique = min(n, m + 1);
  edges = zeros(0, 2);
  for j = 2:clique
    for i = 1:j - 1
      edges(end + 1, :) = [i, j]; %#ok<AGROW>
    end
  end
  ends = reshape(edges.', 1, []);
  for node = clique + 1:n
    picked = zeros(1, m);
    count = 0;
    while count < m
      [u, gen] = uniforms(gen, 1);
      other = ends(floor(u * numel(ends)) + 1);
      if ~any(picked(1:count) == other)
        count = count + 1;
        picked(count) = other;
      end
    end
    edges = [edges; picked.', repmat(node, m, 1)]; %#ok<AGROW>
    ends = [ends, reshape([picked; repmat(node, 1, m)], 1, [])]; %#ok<AGROW>
  end
  [u, gen] = uniforms(gen, size(edges, 1));
  W = zeros(n);
  W(sub2ind([n, n], edges(:, 1), edges(:, 2))) = 0.5 + u;
  W = W + W.';
end

% Symmetric noise of standard deviation 1 with a zero diagonal: for each
% pair i < j, in column order, the sum of 12 uniforms less 6, added one by
% one in the order drawn.
function noise = unit_noise(n, gen)
  upper = find(triu(true(n), 1));
  [u, gen] = uniforms(gen, 12 * numel(upper)); %#ok<ASGLU>
  u = reshape(u, 12, []);
  e = u(1, :);
  for k = 2:12
    e = e + u(k, :);
  end
  noise = zeros(n);
  noise(upper) = e - 6;
  noise = noise + noise.';
end

% The minimal standard generator, s <- 16807 s mod (2^31 - 1), u = s / (2^31 - 1),
% in doubles where every step is exact. Draws are made in blocks from the
% powers 16807^k mod (2^31 - 1), k = 1..1024: s_(t+k) = 16807^k s_t mod
% (2^31 - 1), which is the same sequence as one step at a time.
function gen = new_generator(seed)
  gen.s = seed;
  gen.powers = zeros(1024, 1);
  power = 1;
  for k = 1:numel(gen.powers)
    power = reduce(16807 * power);
    gen.powers(k) = power;
  end
end

function [u, gen] = uniforms(gen, count)
  s = zeros(count, 1);
  done = 0;
  while done < count
    block = min(count - done, numel(gen.powers));
    s(done + (1:block)) = times_mod(gen.powers(1:block), gen.s);
    gen.s = s(done + block);
    done = done + block;
  end
  u = s / 2147483647;
end

% x * y mod (2^31 - 1) for whole numbers below 2^31, y split at 2^16 so
% that no product reaches 2^47.
function r = times_mod(x, y)
  high = floor(y / 65536);
  low = y - high * 65536;
  r = reduce(reduce(reduce(x * high) * 65536) + reduce(x * low));
end

% v mod (2^31 - 1) for whole numbers 0 <= v < 2^47: v / (2^31 - 1) rounds
% to a double whose floor is the exact quotient there.
function r = reduce(v)
  r = v - floor(v / 2147483647) * 2147483647;
end

% Four panels, two by two: the planted graph; degprox's graph at one noise
% level, the found planted edges faint and the false and missed ones bold
% on top; the degree distributions of the planted graph and of every
% plug-in's graph there, as nodes per degree bin; and every plug-in's
% precision, recall and F1 at every noise level, one small panel each.
function draw_figure(png_file, W, names, shown, sigma, rows, noise_levels)
  if exist('OCTAVE_VERSION', 'builtin')
    % octave-cli has only gnuplot to draw with; its notice that the toolkit
    % is discouraged says nothing about this figure.
    old_state = warning('off', 'Octave:gnuplot-graphics');
    restore = onCleanup(@() warning(old_state));
  end
  fig = figure('Visible', 'off', 'PaperUnits', 'inches', 'PaperPosition', [0, 0, 11, 10]);
  closer = onCleanup(@() close(fig));
  planted = triu(W > 0, 1);
  % One colour and marker per plug-in in the panels that show all three,
  % where each plug-in's points are also set apart sideways, degprox left
  % and rankprox right, so that equal ones stay visible.
  style = struct('colour', {[0, 0.45, 0.70], [0.84, 0.37, 0], [0, 0.62, 0.45]}, ...
                 'marker', {'o', 's', '^'});
  marker_size = 7;
  % Left and bottom edges of the panels, and their width and height, as
  % parts of the figure.
  left = [0.06, 0.55];
  bottom = [0.55, 0.06];
  width = 0.41;
  height = 0.39;

  subplot('Position', [left(1), bottom(1), width, height]);
  draw_pairs(planted, [0, 0, 0], '.', 6);
  title(sprintf('planted: %d edges', nnz(planted)));
  xlabel('a dot at row i, column j: an edge between nodes i and j');

  subplot('Position', [left(2), bottom(1), width, height]);
  found = triu(shown{1} ~= 0, 1);
  draw_pairs(found & planted, [0.62, 0.76, 0.90], '.', 8);
  hold on;
  draw_pairs(planted & ~found, [0, 0, 0], 'o', 4);
  draw_pairs(found & ~planted, [0.85, 0.05, 0.05], 's', 4, true);
  hold off;
  title(sprintf('degprox, noise %.2f: %d right, %d wrong, %d missed', sigma, ...
                nnz(found & planted), nnz(found & ~planted), nnz(planted & ~found)));
  xlabel('light blue dot: right, red square: wrong, black circle: missed');

  subplot('Position', [left(1), bottom(2), width, height]);
  draw_degree_bins(sum(W > 0, 2), cellfun(@found_degrees, shown, 'UniformOutput', false), ...
                   names, style, marker_size);
  title(sprintf('degree distributions, noise %.2f', sigma));

  % Precision, recall and F1 side by side on one scale, the lowest value
  % of the three setting its floor.
  measures = {'precision', 'recall', 'f1'};
  headings = {'precision', 'recall', 'F1'};
  lowest = 1;
  for p = 1:numel(names)
    for q = 1:numel(measures)
      lowest = min([lowest, cellfun(@(row) row.(measures{q}), rows(p, :))]);
    end
  end
  limits = [max(0, floor(10 * lowest) / 10 - 0.02), 1.02];
  gap = 0.02;
  small_width = (width - 2 * gap) / 3;
  dodge = 0.008;  % in noise sd
  spread = max(noise_levels) - min(noise_levels);
  for q = 1:numel(measures)
    subplot('Position', [left(2) + (q - 1) * (small_width + gap), bottom(2), small_width, height]);
    handles = zeros(1, numel(names));
    for p = 1:numel(names)
      values = cellfun(@(row) row.(measures{q}), rows(p, :));
      handles(p) = plot(noise_levels + (p - 2) * dodge, values, '-', ...
                        'Color', style(p).colour, 'LineWidth', 2, 'Marker', style(p).marker, ...
                        'MarkerSize', marker_size, 'MarkerFaceColor', style(p).colour);
      hold on;
    end
    hold off;
    axis([min(noise_levels) - 0.15 * spread, max(noise_levels) + 0.15 * spread, limits]);
    set(gca, 'XTick', noise_levels);
    grid on;
    set(gca, 'GridColor', [0.8, 0.8, 0.8], 'GridAlpha', 1);
    title(headings{q});
    if q == 1
      ylabel('precision, recall and F1 of the found edges');
      legend(handles, names, 'Location', 'southwest');
    else
      set(gca, 'YTickLabel', {});
    end
    if q == 2
      xlabel(sprintf('noise sd (plug-ins %.3g apart sideways, degprox left)', dodge));
    end
  end
  print(fig, '-dpng', '-r100', png_file);
end

% The nodes in each degree bin, 0-1, 2, 3, 4-5, then bins growing by half,
% on a log scale: the planted graph's as grey bars, each plug-in's as a
% marker over them, side by side; a count of 0 has no marker.
function draw_degree_bins(planted, found, names, style, marker_size)
  most = max([planted; vertcat(found{:})]);
  starts = [0, 2, 3, 4];
  while starts(end) <= most
    starts(end + 1) = ceil(1.5 * starts(end)); %#ok<AGROW>
  end
  bins = numel(starts) - 1;
  count = @(degrees) arrayfun(@(b) nnz(degrees >= starts(b) & degrees < starts(b + 1)), ...
                              1:bins);
  planted_count = count(planted);
  found_count = cell2mat(cellfun(count, found(:), 'UniformOutput', false));
  floor_at = 0.6;  % below one node, where the bars start
  kept = planted_count > 0;
  x = 1:bins;
  fill([x(kept) - 0.42; x(kept) + 0.42; x(kept) + 0.42; x(kept) - 0.42], ...
       [repmat(floor_at, 2, nnz(kept)); repmat(planted_count(kept), 2, 1)], ...
       [0.82, 0.82, 0.82], 'EdgeColor', [0.6, 0.6, 0.6]);
  hold on;
  handles = zeros(1, numel(names) + 1);
  % The legend's sample of the bars: a grey square.
  handles(1) = plot(NaN, NaN, 's', 'Color', [0.6, 0.6, 0.6], 'MarkerFaceColor', ...
                    [0.82, 0.82, 0.82], 'MarkerSize', 12);
  for p = 1:numel(names)
    shown_count = found_count(p, :);
    shown_count(shown_count == 0) = NaN;
    handles(p + 1) = plot(x + (p - 2) * 0.26, shown_count, style(p).marker, 'Color', ...
                          style(p).colour, 'MarkerFaceColor', style(p).colour, ...
                          'MarkerSize', marker_size);
  end
  hold off;
  set(gca, 'YScale', 'log');
  % The last bin is labelled up to the largest degree.
  labels = arrayfun(@(b) bin_label(starts(b), min(starts(b + 1) - 1, most)), 1:bins, ...
                    'UniformOutput', false);
  top = 2 * max([planted_count, found_count(:).', 1]);
  % Plain numbers on the log scale, where gnuplot would write 3x10^1.
  ticks = [1, 3, 10, 30, 100, 300, 1000, 3000, 10000];
  ticks = ticks(ticks <= top);
  set(gca, 'XTick', x, 'XTickLabel', labels, 'YTick', ticks, ...
      'YTickLabel', arrayfun(@(t) sprintf('%d', t), ticks, 'UniformOutput', false));
  axis([0.4, bins + 0.6, floor_at, top]);
  legend(handles, [{'planted'}, names], 'Location', 'northeast');
  xlabel('degree (plug-ins side by side, degprox left; no marker: no node)');
  ylabel('nodes');
end

function label = bin_label(low, high)
  if low == high
    label = sprintf('%d', low);
  else
    label = sprintf('%d-%d', low, high);
  end
end

% Each pair (i, j) of MASK as a marker at column j, row i, with the rows
% running down as in a matrix; filled when asked.
function draw_pairs(mask, colour, marker, marker_size, filled)
  [i, j] = find(mask | mask.');
  if nargin > 4 && filled
    face = colour;
  else
    face = 'none';
  end
  plot(j, i, marker, 'Color', colour, 'MarkerSize', marker_size, 'MarkerFaceColor', face);
  n = size(mask, 1);
  axis([0.5, n + 0.5, 0.5, n + 0.5]);
  axis ij;
  axis square;
end
