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
%   distribution there; and every plug-in's precision and recall at every
%   noise level.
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
%   against the planted ones, max|X - X'| of the result X, and the mean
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
      [X, seconds] = recover(names{k}, A, setup, planted_degrees, edge_count, sigma);
      rows{k, level} = score(X, W, planted_degrees, sigma, names{k}, seconds);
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
  fprintf('%-6s %-9s %12s %6s %9s %7s %7s %9s %10s\n', 'noise', 'plug-in', 'time/call(s)', ...
          'edges', 'precision', 'recall', 'F1', 'asymmetry', 'degree_MAE');
end

function print_row(row)
  fprintf('%-6.2f %-9s %12.3g %6d %9.4f %7.4f %7.4f %9.3g %10.4f\n', row.noise, row.plugin, ...
          row.seconds, row.edges, row.precision, row.recall, row.f1, row.asymmetry, ...
          row.degree_mae);
end

function [X, seconds] = recover(name, A, setup, degrees, edge_count, sigma)
  n = setup.n;
  B = zeros(n);
  beta = setup.beta_per_noise * sigma;
  started = tic;
  switch name
    case 'degprox'
      x = degprox(A, B, degrees, [], n, setup.rho, beta, setup.exponent, setup.solver_seed);
    case 'flatprox'
      x = flatprox(A, B, degrees, [], n, setup.rho, beta, setup.exponent, setup.solver_seed);
    case 'rankprox'
      x = rankprox(A, B, n, setup.alpha, setup.rho, beta, edge_count, setup.solver_seed);
  end
  seconds = toc(started);
  X = reshape(x, n, n);
end

% Found edges are the nonzero pairs of X. Precision counts as 0 when
% nothing is found. F1 = 2 tp / (found + planted), the harmonic mean of
% precision and recall.
function row = score(X, W, planted_degrees, sigma, name, seconds)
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
  row.asymmetry = max(max(abs(X - X.')));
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
% plug-in's graph there as P(degree >= k); and every plug-in's precision
% and recall at every noise level.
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
  % One colour and marker per plug-in in the two panels that show all
  % three, where each plug-in's points are also set apart sideways,
  % degprox left and rankprox right, so that equal ones stay visible.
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
  degrees = sum(W > 0, 2);
  [k, share] = tail_share(degrees);
  loglog(k, share, '-', 'Color', [0.65, 0.65, 0.65], 'LineWidth', 6);
  hold on;
  dodge = 1.06;  % a factor in k
  for p = 1:numel(names)
    [k, share] = tail_share(found_degrees(shown{p}));
    loglog(k * dodge^(p - 2), share, style(p).marker, 'Color', style(p).colour, ...
           'MarkerSize', marker_size, 'LineWidth', 1.5);
  end
  hold off;
  legend([{'planted'}, names], 'Location', 'southwest');
  xlabel(sprintf('degree k (plug-ins %d %% apart sideways, degprox left)', ...
                 round(100 * (dodge - 1))));
  ylabel('share of nodes with degree >= k');
  title(sprintf('degree distributions, noise %.2f', sigma));
  axis([0.8, max(2, 1.5 * max(degrees)), 0.5 / size(W, 1), 1.2]);

  subplot('Position', [left(2), bottom(2), width, height]);
  labels = cell(1, 2 * numel(names));
  lowest = 1;
  dodge = 0.008;  % in noise sd
  for p = 1:numel(names)
    x = noise_levels + (p - 2) * dodge;
    precision = cellfun(@(row) row.precision, rows(p, :));
    recall = cellfun(@(row) row.recall, rows(p, :));
    plot(x, precision, '-', 'Color', style(p).colour, 'LineWidth', 2, ...
         'Marker', style(p).marker, 'MarkerSize', marker_size, ...
         'MarkerFaceColor', style(p).colour);
    hold on;
    plot(x, recall, '--', 'Color', style(p).colour, 'LineWidth', 2, ...
         'Marker', style(p).marker, 'MarkerSize', marker_size);
    labels(2 * p - 1:2 * p) = {[names{p} ' precision'], [names{p} ' recall']};
    lowest = min([lowest, precision, recall]);
  end
  hold off;
  legend(labels, 'Location', 'southwest');
  xlabel(sprintf('noise sd (plug-ins %.3g apart sideways, degprox left)', dodge));
  ylabel('precision (solid, filled), recall (dashed, open)');
  title('precision and recall of the found edges');
  spread = max(noise_levels) - min(noise_levels);
  axis([min(noise_levels) - 0.1 * spread, max(noise_levels) + 0.1 * spread, ...
        max(0, floor(10 * lowest) / 10 - 0.02), 1.02]);
  set(gca, 'XTick', noise_levels);
  grid on;
  set(gca, 'GridColor', [0.8, 0.8, 0.8], 'GridAlpha', 1);
  print(fig, '-dpng', '-r100', png_file);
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

function [k, share] = tail_share(degrees)
  k = (1:max(max(degrees), 1)).';
  share = arrayfun(@(d) nnz(degrees >= d), k) / numel(degrees);
  k = k(share > 0);
  share = share(share > 0);
end
