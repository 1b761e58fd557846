function [fig, guard] = offscreen_figure(width, height)
%OFFSCREEN_FIGURE  An invisible figure printed WIDTH by HEIGHT inches, and a
%   GUARD whose clearing closes it. octave-cli has only gnuplot to draw
%   with: its notice that the toolkit is discouraged says nothing about the
%   figure, and is off until GUARD is cleared.
  old_state = [];
  if exist('OCTAVE_VERSION', 'builtin')
    old_state = warning('off', 'Octave:gnuplot-graphics');
  end
  fig = figure('Visible', 'off', 'PaperUnits', 'inches', 'PaperPosition', [0, 0, width, height]);
  guard = onCleanup(@() release(fig, old_state));
end

function release(fig, old_state)
  close(fig);
  if ~isempty(old_state)
    warning(old_state);
  end
end
