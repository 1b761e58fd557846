#pragma once

// The test plug-ins of this folder, each loaded once per test program.

#include "mex_loader.h"

inline const mexhost::Plugin& echo_plugin() {
  static const mexhost::Plugin plugin(ECHO_PLUGIN);
  return plugin;
}

inline const mexhost::Plugin& fail_plugin() {
  static const mexhost::Plugin plugin(FAIL_PLUGIN);
  return plugin;
}

inline const mexhost::Plugin& report_plugin() {
  static const mexhost::Plugin plugin(REPORT_PLUGIN);
  return plugin;
}
