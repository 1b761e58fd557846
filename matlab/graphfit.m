function [Theta, info] = graphfit(S, varargin)
%GRAPHFIT  Sparse Gaussian graphical model: a sparse precision matrix from a covariance.
%   THETA = GRAPHFIT(S) estimates the precision matrix of a Gaussian model
%   from its N-by-N sample covariance S by solving
%
%     minimize over THETA > 0:  -log det THETA + trace(S * THETA) + ALPHA * g(THETA)
%
%   with g the penalty of FLATPROX (the graphical lasso: the sum of the
%   off-diagonal magnitudes, each pair counted twice), DEGPROX or RANKPROX
%   on the off-diagonal entries; the diagonal is not penalized. THETA is a
%   full double matrix whose exact zeros off the diagonal are the absent
%   edges of the conditional-independence graph. ALPHA is chosen along a
%   path of 20 values by the extended BIC, which needs the sample count
%   ('Samples'), or given ('Alpha').
%
%   The fit is ADMM: an eigenvalue step on THETA, one plug-in call for the
%   sparse copy Z (the penalty's proximal step), a dual step, with the
%   penalty parameter RHO balanced between the residuals. THETA is Z.
%   doc/graphical_model.md describes the algorithm, which the Python front
%   end (degree_prox.GraphicalModel) shares.
%
%   [THETA, INFO] = GRAPHFIT(...) also returns a struct: ITERATIONS (of the
%   chosen ALPHA's ADMM, all rounds of it), PRIMAL_RESIDUAL and
%   DUAL_RESIDUAL (at its last iteration), CONVERGED (true when they met
%   the tolerance), ROUNDS (of estimated degrees or edge count at the
%   chosen ALPHA; 0 for the priors that estimate nothing), ALPHA (the
%   chosen value), RHO (at the end of its fit), OPERATOR_CONVERGED (the
%   CONVERGED report of its last plug-in call), PATH (a struct array, one
%   element per ALPHA fitted, from the largest down, with fields ALPHA,
%   EDGES, ITERATIONS, CONVERGED, ROUNDS and EBIC (NaN without the sample
%   count), or INSTABILITY where 'Select' is 'stability' along a path),
%   EIG_SECONDS and OPERATOR_SECONDS (the time of the whole call spent in
%   the fits' eigendecompositions and in plug-in calls), REFIT_SECONDS and
%   REFIT_ITERATIONS (the extended BIC's refits: their eigendecompositions
%   are not in EIG_SECONDS).
%
%   Options follow S as name-value pairs, in any order, names in any case
%   (char vectors, not MATLAB strings):
%
%   'Prior'        the penalty g: 'flat' (default; FLATPROX), 'degrees'
%                  (DEGPROX toward the given 'Degrees'), 'estimated'
%                  (DEGPROX toward degrees D taken from the fit itself: a
%                  flat fit at the first ALPHA gives the first D, then
%                  fits with the degree prior and their degrees D'
%                  alternate until sum |D' - D| <= 0.05 max(sum D, 1) or
%                  'DegreeRounds' fits; each round but the last runs at
%                  most 20 iterations, and one whose D' settles unconverged
%                  goes on with D to the stopping rule; the next ALPHA
%                  starts from the last D') or 'rank' (RANKPROX toward
%                  power-law degrees)
%   'Alpha'        one penalty ALPHA (finite, not negative): no path
%   'Alphas'       the path: a count (default 20) of values log-spaced
%                  from ALPHA_MAX = max |S(i,j)|, i ~= j (where the flat
%                  fit is diagonal), down to 'AlphaRatio' * ALPHA_MAX; or
%                  a vector of the values themselves. Fitted from the
%                  largest down, each fit starting from the one before.
%   'AlphaRatio'   the path's smallest value over its largest (0.05)
%   'Degrees'      for 'degrees': the N target degrees, each 0 to N
%   'Exponent'     for 'degrees' and 'estimated': DEGPROX's exponent (1)
%   'PowerLaw'     for 'rank': RANKPROX's ALPHA, the power law (2.5)
%   'EdgeCount'    for 'rank': RANKPROX's EDGE_COUNT; without it, estimated
%                  from the fit as 'estimated' estimates the degrees
%                  (settled where |E' - E| <= 0.05 max(E, 1))
%   'Attractive'   true: every off-diagonal entry of THETA is <= 0 (all
%                  partial correlations positive); default false
%   'Select'       how ALPHA is chosen along the path: 'ebic' (default;
%                  least extended BIC, -2*loglik + |E| log(Samples) +
%                  4 EbicGamma |E| log(N), |E| the fit's edges, loglik
%                  that of the unpenalized refit on the fit's support
%                  (Inf where the fit is not positive definite); the path
%                  stops early, see 'PathPatience') or 'stability'
%                  (StARS: the smallest ALPHA whose edges are stable across
%                  subsamples of 'Data', along the whole path; with one
%                  'Alpha', nothing is selected and S alone will do)
%   'Samples'      the number of samples behind S, needed for 'ebic'
%   'Data'         the samples themselves, one per row; needed for
%                  'stability'. S may then be [], and is then their
%                  covariance (centred, divided by the number of rows).
%   'EbicGamma'    gamma of the extended BIC (0.25)
%   'PathPatience' under 'ebic', the path stops once the EBIC of this many
%                  fitted values in a row is above the least so far: the
%                  denser fits below cost the most and are never chosen
%                  (3; 0 or Inf fits the whole path)
%   'StabilitySubsamples'  subsamples for 'stability' (20)
%   'StabilityThreshold'   the instability allowed for 'stability', in
%                  (0, 0.5] (0.05)
%   'DegreeRounds' for 'estimated' and an estimated 'EdgeCount': the most
%                  fits with the degree prior at one ALPHA (5)
%   'Rho'          the starting RHO (2; at least 2 for the degree priors)
%   'Tol'          relative tolerance of the residuals (1e-4; at least
%                  5e-4 for the degree priors, whose plug-ins are exact to
%                  about that; the absolute one is Tol / 100 per row)
%   'MaxIter'      ADMM iterations at most, per fit (500)
%   'Seed'         plug-in call k of this call (k = 0, 1, ...) is seeded
%                  with mod(Seed + k, 2^32), and the subsamples are drawn
%                  from it: the same inputs give the same bits (0)
%   'Threads'      handed to every plug-in call (1; 0 for every core)
%
%   Errors have identifiers graphfit:<mnemonic>: notSquare, notSymmetric,
%   notFinite, notPositiveSemidefinite and badCovariance (S), noCovariance
%   (S empty without 'Data'), notOptionName, noOptionValue,
%   repeatedOption and unknownOption (the options' form), unknownPrior,
%   unknownSelect, badAlpha, badOption (a value out of its range),
%   noDegrees and badDegrees, badData, badSamples, noData ('stability'
%   along a path without 'Data'), noSamples ('ebic' along a path without 'Samples' or
%   'Data'), notBuilt (a plug-in that the prior calls is not built or not
%   on the path).
%
%   The plug-ins must be built first: in Octave or MATLAB, run make in
%   this folder (cd matlab; make).
%
%   Example:
%     X = randn(200, 10);
%     [Theta, info] = graphfit(cov(X, 1), 'Samples', 200);
%     [Theta, info] = graphfit([], 'Data', X, 'Prior', 'estimated', 'Attractive', true);
%
%   See also FLATPROX, DEGPROX, RANKPROX, GRAPHFIT_DEMO.

  opts = parse_options(varargin);
  [S, opts] = covariance_of(S, opts);
  opts = check_requirements(opts, size(S, 1));
  require_plugins(opts);

  ctx.seed = opts.seed;
  ctx.calls = 0;
  ctx.eig_seconds = 0;
  ctx.operator_seconds = 0;
  ctx.refit_seconds = 0;
  ctx.refit_iterations = 0;

  if ~isempty(opts.alpha)
    alphas = opts.alpha;
  elseif isscalar(opts.alphas) && opts.alphas_is_count
    alphas = log_spaced(alpha_max(S), opts.alpha_ratio, opts.alphas);
  else
    alphas = sort(opts.alphas(:), 'descend').';
  end

  if isempty(opts.alpha) && strcmp(opts.select, 'stability')
    [instability, ctx] = stability_path(opts.data, alphas, opts, ctx);
    [fits, ctx] = fit_path(S, alphas, opts, ctx, [], 0);
    path = path_of(fits, alphas);
    for a = 1:numel(fits)
      path(a).instability = instability(a);
    end
    chosen = find(instability <= opts.stability_threshold, 1, 'last');
    if isempty(chosen)
      chosen = 1;
    end
  else
    [fits, ctx] = fit_path(S, alphas, opts, ctx, opts.samples, opts.path_patience);
    path = path_of(fits, alphas);
    [path.ebic] = fits.ebic;
    [~, chosen] = min([path.ebic]);
  end

  fit = fits(chosen);
  Theta = fit.Z;
  Theta(Theta == 0) = 0;  % no -0 among the absent edges
  info.iterations = fit.iterations;
  info.primal_residual = fit.primal_residual;
  info.dual_residual = fit.dual_residual;
  info.converged = fit.converged;
  info.rounds = fit.rounds;
  info.alpha = alphas(chosen);
  info.rho = fit.rho;
  info.operator_converged = fit.operator_converged;
  info.path = path;
  info.eig_seconds = ctx.eig_seconds;
  info.operator_seconds = ctx.operator_seconds;
  info.refit_seconds = ctx.refit_seconds;
  info.refit_iterations = ctx.refit_iterations;
end

% The report of each value fitted, from the largest down.
function path = path_of(fits, alphas)
  path = struct('alpha', num2cell(alphas(1:numel(fits))), 'edges', {fits.edges}, ...
                'iterations', {fits.iterations}, 'converged', {fits.converged}, ...
                'rounds', {fits.rounds});
end

% ---------------------------------------------------------------------------
% Options

function opts = parse_options(args)
  names = {'Prior', 'Alpha', 'Alphas', 'AlphaRatio', 'Degrees', 'Exponent', 'PowerLaw', ...
           'EdgeCount', 'Attractive', 'Select', 'Samples', 'Data', 'EbicGamma', ...
           'StabilitySubsamples', 'StabilityThreshold', 'PathPatience', 'DegreeRounds', ...
           'Rho', 'Tol', 'MaxIter', 'Seed', 'Threads'};
  values = {'flat', [], 20, 0.05, [], 1, 2.5, [], false, 'ebic', [], [], 0.25, 20, 0.05, ...
            3, 5, 2, 1e-4, 500, 0, 1};
  given = false(size(names));
  for k = 1:2:numel(args)
    name = args{k};
    if ~ischar(name) || (~isempty(name) && size(name, 1) ~= 1)
      error('graphfit:notOptionName', ...
            'argument %d must be an option name (a char vector), got a %s', k + 1, ...
            class(name));
    end
    index = find(strcmpi(name, names));
    if isempty(index)
      error('graphfit:unknownOption', 'argument %d (''%s'') is not an option: the options are %s', ...
            k + 1, name, strjoin(strcat('''', names, ''''), ', '));
    end
    if k == numel(args)
      error('graphfit:noOptionValue', 'option ''%s'' (argument %d) has no value', ...
            names{index}, k + 1);
    end
    if given(index)
      error('graphfit:repeatedOption', 'option ''%s'' is given twice', names{index});
    end
    given(index) = true;
    values{index} = args{k + 1};
  end
  v = cell2struct(values(:), names(:), 1);

  opts.prior = choice(v.Prior, 'Prior', {'flat', 'degrees', 'estimated', 'rank'}, ...
                      'graphfit:unknownPrior');
  opts.select = choice(v.Select, 'Select', {'ebic', 'stability'}, 'graphfit:unknownSelect');

  if given(strcmp(names, 'Alpha')) && given(strcmp(names, 'Alphas'))
    error('graphfit:badAlpha', 'give ''Alpha'' (one value) or ''Alphas'' (a path), not both');
  end
  opts.alpha = [];
  if given(strcmp(names, 'Alpha'))
    if ~real_scalar(v.Alpha) || ~isfinite(v.Alpha) || v.Alpha < 0
      error('graphfit:badAlpha', '''Alpha'' must be a finite number, not negative, got %s', ...
            shown(v.Alpha));
    end
    opts.alpha = double(v.Alpha);
  end
  opts.alphas = double(v.Alphas);
  opts.alphas_is_count = real_scalar(v.Alphas) && whole(v.Alphas) && v.Alphas >= 1;
  if ~opts.alphas_is_count && (~isnumeric(v.Alphas) || ~isreal(v.Alphas) || ...
                               isempty(v.Alphas) || ~isvector(v.Alphas) || ...
                               any(~isfinite(v.Alphas(:))) || any(v.Alphas(:) < 0))
    error('graphfit:badAlpha', ['''Alphas'' must be a count (a whole number, at least 1) ' ...
          'or a vector of finite values, not negative, got %s'], shown(v.Alphas));
  end
  if ~real_scalar(v.AlphaRatio) || ~(v.AlphaRatio > 0 && v.AlphaRatio <= 1)
    error('graphfit:badAlpha', '''AlphaRatio'' must be in (0, 1], got %s', shown(v.AlphaRatio));
  end
  opts.alpha_ratio = double(v.AlphaRatio);

  opts.degrees = v.Degrees;
  opts.exponent = number(v.Exponent, 'Exponent', -Inf, Inf, false);
  opts.power_law = number(v.PowerLaw, 'PowerLaw', -Inf, Inf, false);
  opts.edge_count = [];
  if ~isempty(v.EdgeCount)
    opts.edge_count = number(v.EdgeCount, 'EdgeCount', 0, 2^31 - 1, true);
  end
  if ~(islogical(v.Attractive) || isnumeric(v.Attractive)) || ~isscalar(v.Attractive) || ...
     ~(v.Attractive == 0 || v.Attractive == 1)
    error('graphfit:badOption', '''Attractive'' must be true or false, got %s', ...
          shown(v.Attractive));
  end
  opts.attractive = logical(v.Attractive);
  opts.samples = [];
  if ~isempty(v.Samples)
    opts.samples = number(v.Samples, 'Samples', 1, Inf, true);
  end
  opts.data = v.Data;
  opts.ebic_gamma = number(v.EbicGamma, 'EbicGamma', 0, Inf, false);
  opts.stability_subsamples = number(v.StabilitySubsamples, 'StabilitySubsamples', 1, Inf, true);
  opts.stability_threshold = number(v.StabilityThreshold, 'StabilityThreshold', 0, 0.5, false);
  if opts.stability_threshold == 0
    error('graphfit:badOption', '''StabilityThreshold'' must be above 0, got 0');
  end
  % 0 and Inf both fit the whole path.
  if ~(real_scalar(v.PathPatience) && v.PathPatience >= 0 && ...
       (isinf(v.PathPatience) || whole(v.PathPatience)))
    error('graphfit:badOption', '''PathPatience'' must be a whole number from 0, or Inf, got %s', ...
          shown(v.PathPatience));
  end
  opts.path_patience = double(v.PathPatience);
  if isinf(opts.path_patience)
    opts.path_patience = 0;
  end
  opts.degree_rounds = number(v.DegreeRounds, 'DegreeRounds', 1, Inf, true);
  opts.rho = number(v.Rho, 'Rho', 0, Inf, false);
  if opts.rho == 0
    error('graphfit:badOption', '''Rho'' must be positive, got 0');
  end
  opts.tol = number(v.Tol, 'Tol', 0, Inf, false);
  if opts.tol == 0
    error('graphfit:badOption', '''Tol'' must be positive, got 0');
  end
  opts.max_iter = number(v.MaxIter, 'MaxIter', 1, Inf, true);
  opts.seed = number(v.Seed, 'Seed', 0, 2^32 - 1, true);
  opts.threads = number(v.Threads, 'Threads', 0, 256, true);
end

% VALUE, a name of NAMES in any case, as it stands in NAMES.
function name = choice(value, option, names, identifier)
  if ischar(value) && size(value, 1) <= 1
    index = find(strcmpi(value, names));
    if ~isempty(index)
      name = names{index};
      return;
    end
  end
  error(identifier, '''%s'' must be one of %s, got %s', option, ...
        strjoin(strcat('''', names, ''''), ', '), shown(value));
end

% A real numeric scalar from LOW to HIGH, finite, whole where asked, as a double.
function x = number(value, option, low, high, whole_only)
  ok = real_scalar(value) && isfinite(value) && value >= low && value <= high;
  if ok && whole_only
    ok = whole(value);
  end
  if ~ok
    kind = 'a finite number';
    if whole_only
      kind = 'a whole number';
    end
    error('graphfit:badOption', '''%s'' must be %s from %g to %g, got %s', option, kind, ...
          low, high, shown(value));
  end
  x = double(value);
end

function ok = real_scalar(value)
  ok = isnumeric(value) && isreal(value) && isscalar(value);
end

function ok = whole(value)
  ok = double(value) == round(double(value));
end

% VALUE as a short text for a message.
function text = shown(value)
  if ischar(value) && size(value, 1) <= 1
    text = ['''' value ''''];
  elseif (isnumeric(value) || islogical(value)) && isscalar(value)
    text = num2str(double(value));
  else
    text = sprintf('a %s %s', mat2str(size(value)), class(value));
  end
end

% ---------------------------------------------------------------------------
% The covariance and what each choice needs

% S checked and made exactly symmetric, or the covariance of 'Data' where S
% is empty; opts.samples from 'Data' where it is given.
function [S, opts] = covariance_of(S, opts)
  if ~isempty(opts.data)
    X = opts.data;
    if ~isnumeric(X) || ~isreal(X) || ndims(X) ~= 2 || size(X, 1) < 2
      error('graphfit:badData', ['''Data'' must be a real numeric matrix of samples, one ' ...
            'per row, at least 2 rows, got %s'], shown(X));
    end
    X = full(double(X));
    if any(~isfinite(X(:)))
      error('graphfit:badData', '''Data'' holds NaN or Inf entries');
    end
    if ~isempty(opts.samples) && opts.samples ~= size(X, 1)
      error('graphfit:badSamples', '''Samples'' is %d but ''Data'' has %d rows', ...
            opts.samples, size(X, 1));
    end
    opts.data = X;
    opts.samples = size(X, 1);
    if isempty(S)
      S = sample_covariance(X);
    end
  end
  if isempty(S)
    error('graphfit:noCovariance', 'S is empty: give a covariance, or the samples as ''Data''');
  end
  if ~(isnumeric(S) || islogical(S)) || ~isreal(S) || ndims(S) ~= 2
    error('graphfit:badCovariance', 'S must be a real numeric matrix, got %s', shown(S));
  end
  if size(S, 1) ~= size(S, 2)
    error('graphfit:notSquare', 'S must be square, got %d-by-%d', size(S, 1), size(S, 2));
  end
  S = full(double(S));
  if any(~isfinite(S(:)))
    error('graphfit:notFinite', 'S holds %d NaN or Inf entries', nnz(~isfinite(S)));
  end
  n = size(S, 1);
  scale = max(abs(S(:)));
  asymmetry = max(max(abs(S - S.')));
  if asymmetry > 1e-10 * scale
    error('graphfit:notSymmetric', 'S must be symmetric: max |S - S''| is %g, max |S| %g', ...
          asymmetry, scale);
  end
  S = (S + S.') / 2;
  e = eig(S);
  if min(e) < -100 * n * eps(max(abs(e)))
    error('graphfit:notPositiveSemidefinite', ...
          'S must be positive semidefinite: its least eigenvalue is %g', min(e));
  end
  if ~isempty(opts.data) && size(opts.data, 2) ~= n
    error('graphfit:badData', '''Data'' has %d columns, S is %d-by-%d', ...
          size(opts.data, 2), n, n);
  end
end

% The covariance of the rows of X, centred, divided by their count.
function S = sample_covariance(X)
  X = bsxfun(@minus, X, sum(X, 1) / size(X, 1));
  S = (X.' * X) / size(X, 1);
  S = (S + S.') / 2;
end

function opts = check_requirements(opts, n)
  path_fitted = isempty(opts.alpha);
  if strcmp(opts.prior, 'degrees')
    d = opts.degrees;
    if isempty(d)
      error('graphfit:noDegrees', 'the prior ''degrees'' needs ''Degrees'', one per node');
    end
    if ~isnumeric(d) || ~isreal(d) || ~isvector(d) || numel(d) ~= n
      error('graphfit:badDegrees', '''Degrees'' must be a vector of %d values, got %s', n, ...
            shown(d));
    end
    d = double(d(:));
    if any(~isfinite(d)) || any(d < 0) || any(d > n)
      error('graphfit:badDegrees', '''Degrees'' must lie from 0 to n = %d', n);
    end
    opts.degrees = d;
  end
  if path_fitted && strcmp(opts.select, 'stability') && isempty(opts.data)
    error('graphfit:noData', ['''Select'', ''stability'' draws subsamples of the samples, ' ...
          'not of a covariance: give them as ''Data'' (or one ''Alpha'')']);
  end
  if path_fitted && strcmp(opts.select, 'ebic') && isempty(opts.samples)
    error('graphfit:noSamples', ['''Select'', ''ebic'' needs the number of samples: give ' ...
          '''Samples'' (or ''Data''), or one ''Alpha''']);
  end
end

% Each plug-in the prior calls, called once on one node; any failure is
% graphfit:notBuilt.
function require_plugins(opts)
  switch opts.prior
    case 'flat'
      needed = {'flatprox'};
    case 'degrees'
      needed = {'degprox'};
    case 'estimated'
      needed = {'flatprox', 'degprox'};
    case 'rank'
      needed = {'rankprox'};
      if isempty(opts.edge_count)
        needed = {'flatprox', 'rankprox'};
      end
  end
  for k = 1:numel(needed)
    try
      if strcmp(needed{k}, 'rankprox')
        rankprox(0, 0, 1, 2.5, 1, 0, 0, 0);
      else
        feval(needed{k}, 0, 0, 1, [], 1, 1, 0, 1, 0);
      end
    catch err
      here = fileparts(mfilename('fullpath'));
      error('graphfit:notBuilt', ['the prior ''%s'' calls %s, which fails (%s): build the ' ...
            'plug-ins (cd(''%s''); make) and put them on the path'], opts.prior, needed{k}, ...
            err.message, here);
    end
  end
end

% ---------------------------------------------------------------------------
% The path

function a = alpha_max(S)
  n = size(S, 1);
  off = abs(S);
  off(1:n + 1:end) = 0;
  a = max([off(:); 0]);
end

% COUNT values from TOP down to RATIO * TOP, evenly spaced in log.
function alphas = log_spaced(top, ratio, count)
  if count == 1
    alphas = top;
  else
    alphas = top * ratio .^ ((0:count - 1) / (count - 1));
  end
end

% The fits of S at every ALPHA, from the first (largest) on, each started
% from the one before: its THETA, Z, U and RHO, and its degree estimate.
% With SAMPLES, each fit's extended BIC; with PATIENCE above 0 as well, the
% path stops once PATIENCE fits in a row have an EBIC above the least so
% far (the denser fits below cost the most and are never chosen): FITS
% holds the values fitted.
function [fits, ctx] = fit_path(S, alphas, opts, ctx, samples, patience)
  state = initial_state(S, opts.rho);
  fits = struct('Z', cell(1, numel(alphas)), 'edges', [], 'iterations', [], ...
                'converged', [], 'rounds', [], 'primal_residual', [], 'dual_residual', [], ...
                'rho', [], 'operator_converged', [], 'ebic', []);
  least = Inf;
  rises = 0;  % fitted values in a row whose EBIC is above the least so far
  for a = 1:numel(alphas)
    [state, run, ctx] = fit_alpha(S, alphas(a), state, opts, ctx);
    fits(a).Z = state.Z;
    fits(a).edges = edge_count_of(state.Z);
    fits(a).iterations = run.iterations;
    fits(a).converged = run.converged;
    fits(a).rounds = run.rounds;
    fits(a).primal_residual = run.primal_residual;
    fits(a).dual_residual = run.dual_residual;
    fits(a).rho = state.rho;
    fits(a).operator_converged = run.operator_converged;
    fits(a).ebic = NaN;
    if isempty(samples)
      continue;
    end
    [fits(a).ebic, ctx] = ebic(S, state, samples, opts, ctx);
    if a == 1 || fits(a).ebic < least
      least = fits(a).ebic;
      rises = 0;
    elseif fits(a).ebic > least
      rises = rises + 1;
    else
      rises = 0;
    end
    if patience > 0 && rises >= patience
      fits = fits(1:a);
      break;
    end
  end
end

% Theta = Z = diag(1 ./ diag(S)), 1 where diag(S) is 0; U = 0.
function state = initial_state(S, rho)
  d = diag(S);
  d(d == 0) = 1;
  state.Theta = diag(1 ./ d);
  state.Z = state.Theta;
  state.U = zeros(size(S));
  state.rho = rho;
  state.estimate = [];  % degrees or edge count carried between values, where estimated
end

% One ALPHA: one ADMM, or for an estimated prior, a flat fit (where no
% estimate is carried over) and up to DegreeRounds fits with the estimated
% degrees D (or edge count), each round's fit giving the next D'. A round
% but the last runs at most ROUND_ITER iterations: its D is to be replaced.
% The rounds end when D' is within ROUND_SETTLE of D; if that round stopped
% at the cap unconverged, ADMM goes on with D to its stopping rule. The
% last fit's D' is carried to the next ALPHA.
function [state, run, ctx] = fit_alpha(S, alpha, state, opts, ctx)
  round_iter = 20;
  estimated = strcmp(opts.prior, 'estimated') || ...
              (strcmp(opts.prior, 'rank') && isempty(opts.edge_count));
  if ~estimated
    prior = prior_of(opts, opts.prior, []);
    [state, run, ctx] = admm(S, alpha, prior, state, opts, ctx, Inf);
    run.rounds = 0;
    return;
  end
  iterations = 0;
  estimate = state.estimate;
  if isempty(estimate)
    [state, run, ctx] = admm(S, alpha, prior_of(opts, 'flat', []), state, opts, ctx, Inf);
    iterations = run.iterations;
    estimate = estimate_of(opts.prior, state.Z);
  end
  for round = 1:opts.degree_rounds
    last = round == opts.degree_rounds;
    cap = round_iter;
    if last
      cap = Inf;
    end
    prior = prior_of(opts, opts.prior, estimate);
    [state, run, ctx] = admm(S, alpha, prior, state, opts, ctx, cap);
    iterations = iterations + run.iterations;
    update = estimate_of(opts.prior, state.Z);
    settled = is_settled(update, estimate);
    if settled && ~run.converged
      [state, run, ctx] = admm(S, alpha, prior, state, opts, ctx, Inf);
      iterations = iterations + run.iterations;
      update = estimate_of(opts.prior, state.Z);
    end
    if settled || last
      break;
    end
    estimate = update;
  end
  state.estimate = update;
  run.iterations = iterations;
  run.rounds = round;
end

% The estimate moved by at most 5% of its total (degrees) or of itself
% (edge count), at least 1.
function settled = is_settled(update, estimate)
  settled = sum(abs(update - estimate)) <= 0.05 * max(sum(estimate), 1);
end

% The degrees of Z (nonzero off-diagonal entries in each row), each raised
% to at least their mean rounded half up and to at least 1: no node is held
% to the few edges a sparse fit found for it. For 'rank', its edge count.
function estimate = estimate_of(prior, Z)
  if strcmp(prior, 'rank')
    estimate = edge_count_of(Z);
  else
    nonzero = Z ~= 0;
    nonzero(1:size(Z, 1) + 1:end) = false;
    counts = sum(nonzero, 2);
    estimate = max(counts, max(floor(mean(counts) + 0.5), 1));
  end
end

function count = edge_count_of(Z)
  count = nnz(triu(Z ~= 0, 1));
end

% What one ADMM hands to the plug-in: its name and the arguments that set
% the penalty, and the least RHO it runs at.
function prior = prior_of(opts, name, estimate)
  prior.kind = name;
  prior.exponent = opts.exponent;
  prior.power_law = opts.power_law;
  switch name
    case 'flat'
      prior.rho_min = 1e-3;
    case 'degrees'
      prior.degrees = opts.degrees;
      prior.rho_min = 2;
    case 'estimated'
      prior.kind = 'degrees';
      prior.degrees = estimate;
      prior.rho_min = 2;
    case 'rank'
      prior.edge_count = opts.edge_count;
      if isempty(prior.edge_count)
        prior.edge_count = estimate;
      end
      prior.rho_min = 2;
  end
end

% ---------------------------------------------------------------------------
% ADMM

% At most min(CAP, MaxIter) iterations from STATE.
function [state, run, ctx] = admm(S, alpha, prior, state, opts, ctx, cap)
  n = size(S, 1);
  rho_max = 1e6;
  % The starting RHO brought into range, the scaled dual U = Y / RHO with it.
  rho = min(max(state.rho, prior.rho_min), rho_max);
  Theta = state.Theta;
  Z = state.Z;
  U = state.U * (state.rho / rho);
  % A degree prior's Z-step is only as exact as its plug-in, whose mirrored
  % pairs agree to about 5e-4 relative: a tighter tolerance would wait on
  % the plug-in's noise.
  eps_rel = opts.tol;
  if ~strcmp(prior.kind, 'flat')
    eps_rel = max(opts.tol, 5e-4);
  end
  eps_abs = opts.tol / 100;
  converged = false;
  operator_converged = false;
  r = NaN;
  s = NaN;
  for t = 1:min(cap, opts.max_iter)
    [Theta, ~, seconds] = theta_step(S, Z, U, rho);
    ctx.eig_seconds = ctx.eig_seconds + seconds;

    % Z-step: one plug-in call on the magnitudes (or, attractive, on -V).
    V = Theta + U;
    V = (V + V.') / 2;
    Z_prev = Z;
    [Z, operator_converged, ctx] = proximal_step(V, alpha, rho, prior, opts, ctx);

    U = U + Theta - Z;
    r = norm(Theta - Z, 'fro');
    s = rho * norm(Z - Z_prev, 'fro');
    eps_pri = n * eps_abs + eps_rel * max(norm(Theta, 'fro'), norm(Z, 'fro'));
    eps_dual = n * eps_abs + eps_rel * rho * norm(U, 'fro');
    if r <= eps_pri && s <= eps_dual
      converged = true;
      break;
    end
    if t >= 2
      [rho, U] = balanced(rho, U, r, s, prior.rho_min);
    end
  end
  state.Theta = Theta;
  state.Z = Z;
  state.U = U;
  state.rho = rho;
  run.iterations = t;
  run.converged = converged;
  run.primal_residual = r;
  run.dual_residual = s;
  run.operator_converged = operator_converged;
end

% Theta-step: the minimizer of -log det + tr(S Theta) + rho/2 |Theta - (Z - U)|^2
% shares the eigenvectors of rho (Z - U) - S. theta = (d + sqrt(d^2 + 4 rho)) / (2 rho),
% written without cancellation where d < 0; LOG_DET is log det Theta,
% SECONDS the eigendecomposition's time.
function [Theta, log_det, seconds] = theta_step(S, Z, U, rho)
  M = rho * (Z - U) - S;
  started = tic;
  [Q, D] = eig((M + M.') / 2);
  seconds = toc(started);
  d = diag(D);
  root = sqrt(d .^ 2 + 4 * rho);
  theta = (d + root) / (2 * rho);
  negative = d < 0;
  theta(negative) = 2 ./ (root(negative) - d(negative));
  Theta = bsxfun(@times, Q, theta.') * Q.';
  Theta = (Theta + Theta.') / 2;
  log_det = sum(log(theta));
end

% Residual balancing: RHO doubled where the primal residual R is over ten
% times the dual S, halved where S is over ten times R, kept in [RHO_MIN,
% 1e6]; the scaled dual U = Y / RHO rescaled with it.
function [rho, U] = balanced(rho, U, r, s, rho_min)
  if r > 10 * s
    new_rho = min(2 * rho, 1e6);
  elseif s > 10 * r
    new_rho = max(rho / 2, rho_min);
  else
    new_rho = rho;
  end
  U = U * (rho / new_rho);
  rho = new_rho;
end

% Z = argmin (alpha/rho) g(Z) + 1/2 |Z - V|^2 off the diagonal, Z_ii = V_ii.
% The plug-ins act on max(0, A + B): both signs go through |V| and take
% V's signs back; attractive goes through -V, whose max(0, .) drops the
% positive entries, and comes back negated.
function [Z, converged, ctx] = proximal_step(V, alpha, rho, prior, opts, ctx)
  n = size(V, 1);
  if opts.attractive
    A = -V;
  else
    A = abs(V);
  end
  B = zeros(n);
  seed = mod(ctx.seed + ctx.calls, 2^32);
  ctx.calls = ctx.calls + 1;
  started = tic;
  switch prior.kind
    case 'flat'
      [x, report] = flatprox(A, B, ones(n, 1), [], n, rho, alpha, 1, seed, ...
                             'Threads', opts.threads);
    case 'degrees'
      [x, report] = degprox(A, B, prior.degrees, [], n, rho, alpha, prior.exponent, seed, ...
                            'Threads', opts.threads);
    case 'rank'
      [x, report] = rankprox(A, B, n, prior.power_law, rho, alpha, prior.edge_count, seed, ...
                             'Threads', opts.threads);
  end
  ctx.operator_seconds = ctx.operator_seconds + toc(started);
  converged = logical(report.converged);
  P = reshape(x, n, n);
  if opts.attractive
    Z = -P;
  else
    Z = sign(V) .* P;
  end
  Z(1:n + 1:end) = diag(V);
  Z = (Z + Z.') / 2;
end

% ---------------------------------------------------------------------------
% Choosing alpha

% -2 loglik + |E| log N + 4 gamma |E| log n, with |E| the edges of the fit
% Z (STATE.Z) and loglik that of the refit on Z's support; Inf where Z is
% not positive definite.
function [value, ctx] = ebic(S, state, samples, opts, ctx)
  [~, failed] = chol(state.Z);
  if failed
    value = Inf;
    return;
  end
  n = size(S, 1);
  [loglik, ctx] = refit_loglik(S, state, opts, ctx);
  loglik = samples / 2 * loglik;
  edges = edge_count_of(state.Z);
  value = -2 * loglik + edges * log(samples) + 4 * opts.ebic_gamma * edges * log(n);
end

% log det W - tr(S W) of the unpenalized fit W on the support of STATE.Z
% (its edges and the diagonal): the ADMM above with the Z-step a mask,
% started from STATE with the dual zeroed on the support (off it the
% penalized fit's dual is the refit's start), RHO at least 1e-3, the
% tolerance 10 Tol, at most 100 iterations. W is the masked iterate where
% it is positive definite, else Theta. Shrinkage makes the penalized fit's
% own likelihood too low for the extended BIC, the denser the more so.
function [loglik, ctx] = refit_loglik(S, state, opts, ctx)
  n = size(S, 1);
  keep = state.Z ~= 0;
  keep(1:n + 1:end) = true;
  rho = state.rho;
  U = state.U;
  U(keep) = 0;
  W = state.Z;
  tol = 10 * opts.tol;
  started = tic;
  for t = 1:100
    [T, log_det] = theta_step(S, W, U, rho);
    W_prev = W;
    V = T + U;
    W = zeros(n);
    W(keep) = V(keep);
    W = (W + W.') / 2;
    U = U + T - W;
    r = norm(T - W, 'fro');
    s = rho * norm(W - W_prev, 'fro');
    if r <= n * tol / 100 + tol * max(norm(T, 'fro'), norm(W, 'fro')) && ...
       s <= n * tol / 100 + tol * rho * norm(U, 'fro')
      break;
    end
    if t >= 2
      [rho, U] = balanced(rho, U, r, s, 1e-3);
    end
  end
  ctx.refit_seconds = ctx.refit_seconds + toc(started);
  ctx.refit_iterations = ctx.refit_iterations + t;
  [R, failed] = chol(W);
  if failed
    W = T;
  else
    log_det = 2 * sum(log(diag(R)));
  end
  loglik = log_det - sum(sum(S .* W));
end

% StARS: the path on StabilitySubsamples subsamples of b rows of X drawn
% without replacement; D(alpha) = mean over pairs of 2 p (1 - p), p an
% edge's share of the subsamples that select it, made nondecreasing from
% the largest alpha down.
function [instability, ctx] = stability_path(X, alphas, opts, ctx)
  N = size(X, 1);
  n = size(X, 2);
  b = max(2, min(floor(10 * sqrt(N)), floor(0.8 * N)));
  state = mod(opts.seed, 2147483646) + 1;  % the generator's state lies in 1..2^31-2
  selected = zeros(n * n, numel(alphas));
  upper = find(triu(true(n), 1));
  for m = 1:opts.stability_subsamples
    [rows_drawn, state] = subsample(N, b, state);
    [fits, ctx] = fit_path(sample_covariance(X(rows_drawn, :)), alphas, opts, ctx, [], 0);
    for a = 1:numel(alphas)
      selected(:, a) = selected(:, a) + (fits(a).Z(:) ~= 0);
    end
  end
  p = selected(upper, :) / opts.stability_subsamples;
  if isempty(upper)
    instability = zeros(1, numel(alphas));
  else
    instability = mean(2 * p .* (1 - p), 1);
  end
  instability = cummax(instability);
end

% B of the rows 1..N, drawn without replacement (the first B steps of a
% Fisher-Yates shuffle), in increasing order.
function [picked, state] = subsample(N, b, state)
  [u, state] = minimal_standard_uniforms(state, b);
  order = 1:N;
  for i = 1:b
    j = i + min(floor(u(i) * (N - i + 1)), N - i);
    swap = order(i);
    order(i) = order(j);
    order(j) = swap;
  end
  picked = sort(order(1:b));
end
