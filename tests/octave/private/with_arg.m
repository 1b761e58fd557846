function args = with_arg(args, varargin)
% WITH_ARG  ARGS with argument K replaced by V, for each pair K, V given.
  for p = 1:2:numel(varargin)
    args{varargin{p}} = varargin{p + 1};
  end
end
