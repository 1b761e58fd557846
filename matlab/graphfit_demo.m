function results = graphfit_demo(png_file, n)
%GRAPHFIT_DEMO  Learn a scale-free graph from Gaussian samples with every prior of GRAPHFIT.
%   GRAPHFIT_DEMO grows a tree of 60 nodes by preferential attachment (a
%   few hubs, many leaves), makes it an attractive Gaussian model (every
%   partial correlation along an edge positive), draws 60 samples from it,
%   and fits their covariance with GRAPHFIT under each prior: 'flat' (the
%   graphical lasso), 'degrees' (given the true degrees), 'estimated'
%   (degrees from the fit) and 'rank' (power-law degrees, the edge count
%   estimated), each along GRAPHFIT's path of 20 penalties with the
%   extended BIC's choice, 'Attractive' on. It prints a table of the
%   chosen penalty, the edges found, their precision, recall and F1
%   against the true edges and the seconds of each fit, and writes a
%   figure to graphfit_demo.png beside this file: the true graph beside
%   each prior's graph, the nodes on a circle, right edges in blue, wrong
%   ones in red, missed ones in grey.
%
%   GRAPHFIT_DEMO(PNG_FILE) writes the figure to PNG_FILE.
%   GRAPHFIT_DEMO(PNG_FILE, N) is the same demo on N nodes and N samples.
%   RESULTS = GRAPHFIT_DEMO(...) also returns the table's rows, and the
%   true and fitted precision matrices.
%
%   The model: the edges get weights w uniform in [0.5, 1), and the
%   precision is the weighted graph's Laplacian plus a ridge of 0.1,
%   diag(W * 1) + 0.1 I - W (positive definite, off-diagonal entries
%   negative), rescaled so that the covariance has unit variances. An
%   edge's partial correlation is then w_ij / sqrt((s_i + 0.1) (s_j + 0.1)),
%   s the weighted degrees: strong between nodes of few edges, weak at the
%   hubs. The graph, the weights and the samples are drawn from the minimal
%   standard generator (Park-Miller) with a fixed seed, the same in MATLAB
%   and Octave, and GRAPHFIT gets a fixed seed, so every run prints the
%   same numbers but for the times.
%
%   Build the plug-ins first (cd matlab; make). It runs in a few seconds,
%   most of them in the 'degrees', 'estimated' and 'rank' fits. The figure
%   is drawn without a display; octave-cli draws it with gnuplot.
%
%   See also GRAPHFIT, GRAPH_RECOVERY_DEMO.

  if nargin < 1 || isempty(png_file)
    png_file = fullfile(fileparts(mfilename('fullpath')), 'graphfit_demo.png');
  end
  if nargin < 2 || isempty(n)
    n = 60;
  end
  samples = n;
  links = 1;        % each new node links to one earlier node: a scale-free tree
  state = 2026;     % the generator's seed
  seed = 7;         % GRAPHFIT's seed
  weights = [0.5, 1];  % the range of the edge weights
  ridge = 0.1;         % the Laplacian's ridge: the smaller, the stronger the correlations

  [adjacency, state] = preferential_attachment(n, links, state);
  degrees = sum(adjacency, 2);
  [precision, state] = laplacian_model(adjacency, weights, ridge, state);
  [X, state] = gaussian_samples(precision, samples, state); %#ok<ASGLU>
  S = covariance(X);
  truth = triu(adjacency ~= 0, 1);
  partial = -precision ./ sqrt(diag(precision) * diag(precision).');
  fprintf(['graphfit demo: %d nodes, %d edges (preferential attachment, %d link a node), ' ...
           'degrees %d to %d; %d samples; partial correlations %.3f to %.3f\n'], ...
          n, nnz(truth), links, min(degrees), max(degrees), samples, min(partial(truth)), ...
          max(partial(truth)));
  fprintf('every prior along a path of 20 penalties, chosen by the extended BIC, attractive\n');
  fprintf('%-10s %8s %6s %9s %7s %7s %8s\n', 'prior', 'alpha', 'edges', 'precision', ...
          'recall', 'F1', 'seconds');

  priors = {'flat', 'degrees', 'estimated', 'rank'};
  rows = struct('prior', priors, 'alpha', [], 'edges', [], 'precision', [], 'recall', [], ...
                'f1', [], 'seconds', []);
  fitted = cell(size(priors));
  for p = 1:numel(priors)
    options = {'Prior', priors{p}, 'Samples', samples, 'Attractive', true, 'Seed', seed};
    if strcmp(priors{p}, 'degrees')
      options = [options, {'Degrees', degrees}]; %#ok<AGROW>
    end
    started = tic;
    [Theta, info] = graphfit(S, options{:});
    rows(p).seconds = toc(started);
    found = triu(Theta ~= 0, 1);
    hits = nnz(found & truth);
    rows(p).alpha = info.alpha;
    rows(p).edges = nnz(found);
    rows(p).precision = hits / max(nnz(found), 1);
    rows(p).recall = hits / nnz(truth);
    rows(p).f1 = 2 * hits / (nnz(found) + nnz(truth));
    fitted{p} = Theta;
    fprintf('%-10s %8.4f %6d %9.3f %7.3f %7.3f %8.2f\n', rows(p).prior, rows(p).alpha, ...
            rows(p).edges, rows(p).precision, rows(p).recall, rows(p).f1, rows(p).seconds);
  end
  draw_figure(png_file, truth, priors, fitted, rows);
  fprintf('figure: %s\n', png_file);
  if nargout > 0
    results.rows = rows;
    results.precision = precision;
    results.fitted = cell2struct(fitted(:), priors(:), 1);
  end
end

% Nodes 1 to LINKS + 1 start as a clique; each later node links to LINKS
% distinct earlier nodes, each drawn with probability proportional to its
% degree (uniformly from the list of edge ends), a repeat drawn again.
function [adjacency, state] = preferential_attachment(n, links, state)
  clique = min(n, links + 1);
  adjacency = zeros(n);
  adjacency(1:clique, 1:clique) = 1 - eye(clique);
  [i, j] = find(triu(adjacency, 1));
  ends = [i; j].';
  for node = clique + 1:n
    picked = zeros(1, 0);
    while numel(picked) < links
      [u, state] = minimal_standard_uniforms(state, 1);
      other = ends(floor(u * numel(ends)) + 1);
      if ~any(picked == other)
        picked(end + 1) = other; %#ok<AGROW>
      end
    end
    adjacency(node, picked) = 1;
    adjacency(picked, node) = 1;
    ends = [ends, picked, repmat(node, 1, links)]; %#ok<AGROW>
  end
end

% The precision diag(W * 1) + RIDGE I - W, W the ADJACENCY weighted by
% uniforms in WEIGHTS (drawn in the order of the pairs i < j, column by
% column), rescaled as D P D with D = sqrt(diag(inv(P))) so that its
% inverse has unit variances.
function [precision, state] = laplacian_model(adjacency, weights, ridge, state)
  n = size(adjacency, 1);
  pairs = find(triu(adjacency, 1));
  [u, state] = minimal_standard_uniforms(state, numel(pairs));
  W = zeros(n);
  W(pairs) = weights(1) + (weights(2) - weights(1)) * u;
  W = W + W.';
  P = diag(sum(W, 2) + ridge) - W;
  scale = sqrt(diag(inv(P)));
  precision = P .* (scale * scale.');
  precision = (precision + precision.') / 2;
end

% COUNT samples, one per row, of the zero-mean Gaussian with precision P:
% x = R \ z for P = R' R and z standard normal (Box-Muller), so that
% cov(x) = inv(R) inv(R)' = inv(P).
function [X, state] = gaussian_samples(P, count, state)
  n = size(P, 1);
  [u, state] = minimal_standard_uniforms(state, 2 * n * count);
  z = sqrt(-2 * log(u(1:2:end))) .* cos(2 * pi * u(2:2:end));
  R = chol(P);
  X = (R \ reshape(z, n, count)).';
end

% The covariance of the rows of X, centred, divided by their count.
function S = covariance(X)
  X = bsxfun(@minus, X, sum(X, 1) / size(X, 1));
  S = X.' * X / size(X, 1);
  S = (S + S.') / 2;
end

% Two rows of three panels: the true graph, each prior's graph (right
% edges blue, wrong ones red and bold, missed ones grey and dashed), and
% the precision, recall and F1 of every prior.
function draw_figure(png_file, truth, priors, fitted, rows)
  [fig, guard] = offscreen_figure(13, 8.5); %#ok<ASGLU>
  n = size(truth, 1);
  angle = 2 * pi * (0:n - 1).' / n;
  xy = [cos(angle), sin(angle)];
  blue = [0, 0.45, 0.70];
  red = [0.85, 0.05, 0.05];
  grey = [0.65, 0.65, 0.65];

  subplot(2, 3, 1);
  draw_edges(xy, truth, [0, 0, 0], '-', 1);
  draw_nodes(xy);
  title(sprintf('true graph: %d edges', nnz(truth)));

  for p = 1:numel(priors)
    subplot(2, 3, p + 1);
    found = triu(fitted{p} ~= 0, 1);
    draw_edges(xy, truth & ~found, grey, '--', 1);
    hold on;
    draw_edges(xy, found & truth, blue, '-', 1);
    draw_edges(xy, found & ~truth, red, '-', 2);
    draw_nodes(xy);
    hold off;
    title(sprintf('%s: %d right, %d wrong, %d missed (F1 %.2f)', priors{p}, ...
                  nnz(found & truth), nnz(found & ~truth), nnz(truth & ~found), rows(p).f1));
  end

  subplot(2, 3, 6);
  scores = [[rows.precision]; [rows.recall]; [rows.f1]].';
  bar(scores);
  set(gca, 'XTick', 1:numel(priors), 'XTickLabel', priors);
  axis([0.4, numel(priors) + 0.6, 0, 1.05]);
  legend({'precision', 'recall', 'F1'}, 'Location', 'southoutside', 'Orientation', 'horizontal');
  title('edges found against the true graph');
  print(fig, '-dpng', '-r100', png_file);
end

% The pairs of MASK as line segments between the nodes at XY.
function draw_edges(xy, mask, colour, style, width)
  [i, j] = find(mask);
  x = [xy(i, 1), xy(j, 1), NaN(numel(i), 1)].';
  y = [xy(i, 2), xy(j, 2), NaN(numel(i), 1)].';
  plot([x(:); NaN], [y(:); NaN], style, 'Color', colour, 'LineWidth', width);
  hold on;
end

function draw_nodes(xy)
  plot(xy(:, 1), xy(:, 2), 'o', 'Color', [0, 0, 0], 'MarkerFaceColor', [0, 0, 0], ...
       'MarkerSize', 3);
  hold off;
  axis([-1.1, 1.1, -1.1, 1.1]);
  axis square;
  axis off;
end
