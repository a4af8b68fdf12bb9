// Every feature's slice of the program's state, and an App built on them: what start-up wires
// together, for tests that build an App of their own.
#pragma once

#include "app/app.h"
#include "freetext/free_text.h"
#include "shell/bar_metrics.h"
#include "signing/placement.h"
#include "tabs/tab_list.h"

namespace tarvix::testing {

struct StateSlices {
  tabs::TabsState tabs;
  shell::ShellState bar;
  signing::SigningState signing;
  freetext::FreeTextState free_texts;
};

inline App test_app(AppState& state, platform::Shell& shell, TaskPools& pools, const Journal& journal,
                    StateSlices& slices) {
  return App{state, shell, pools, journal, slices.tabs, slices.bar, slices.signing, slices.free_texts};
}

}  // namespace tarvix::testing
