/*
 * Checks the shared state cells: their start values, what a page load resets, how the stored
 * editor byte is decoded, and the revision counter. WholeState builds AppState together with the
 * fake shell, task pools, journal and feature slices that test_app wires into an App. Slice cells
 * such as tabs, bar, signing and free texts are therefore read through app.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "shell/page_load.h"
#include "support/test_app.h"

namespace tarvix {
namespace {

// The shared cells and every feature's slice, as start-up wires them.
struct WholeState {
  explicit WholeState(Clock::time_point start) : state(start) {}
  AppState state;
  fake::FakeShell shell;
  TaskPools pools;
  Journal journal{""};
  testing::StateSlices slices;
  // app is declared last because members are built in declaration order, so everything test_app
  // receives exists before it runs.
  App app = testing::test_app(state, shell, pools, journal, slices);
};

TEST(AppState, StartsEmpty) {
  const auto start = Clock::now();
  WholeState whole(start);
  AppState& state = whole.state;
  App& app = whole.app;
  EXPECT_EQ(state.started_at, start);
  EXPECT_FALSE(state.requested_load.get().has_value());
  EXPECT_FALSE(state.current_document.get().has_value());
  EXPECT_EQ(state.redaction_zone_count.get(), 0u);
  EXPECT_TRUE(app.free_texts.pending_free_texts.get().empty());
  EXPECT_EQ(state.text_session.get(), nullptr);
  const auto tabs = app.tabs.tab_list.get();
  EXPECT_FALSE(tabs.active.has_value());
  EXPECT_TRUE(tabs.tabs.empty());
  EXPECT_EQ(tabs.last_id, 0u);
  EXPECT_EQ(state.revision.get(), 0u);
  EXPECT_FALSE(app.bar.bar_metrics.get().has_value());
  EXPECT_FALSE(state.pending_open.get().has_value());
  EXPECT_FALSE(app.signing.signature_frame.get().has_value());
  EXPECT_FALSE(state.ready_logged.get());
  // The editor byte starts at 255, which editor_kind_from_byte reads as None.
  EXPECT_EQ(state.editor_kind.get(), 255);
  EXPECT_FALSE(state.editor_unsaved.get());
}

TEST(AppState, PageLoadResetsTheEditorCellsButNotPendingFreeTexts) {
  WholeState whole(Clock::now());
  AppState& state = whole.state;
  App& app = whole.app;
  state.editor_kind.set(0);
  app.signing.signature_frame.set(signing::Placement{1, 10, 10, 100, 50});
  state.editor_unsaved.set(true);
  state.redaction_zone_count.set(4);
  app.free_texts.pending_free_texts.set({freetext::FreeText{1, {0, 0, 10, 10}, "note", std::nullopt}});

  // The load sets the editor kind to Redact and clears the signature frame, the unsaved flag and
  // the zone count, while the note set above stays pending.
  shell::reset_for_page_load(app, EditorKind::Redact);

  EXPECT_EQ(editor_kind_from_byte(state.editor_kind.get()), EditorKind::Redact);
  EXPECT_FALSE(app.signing.signature_frame.get().has_value());
  EXPECT_FALSE(state.editor_unsaved.get());
  EXPECT_EQ(state.redaction_zone_count.get(), 0u);
  EXPECT_EQ(app.free_texts.pending_free_texts.get().size(), 1u);
}

TEST(AppState, EditorKindFromByte) {
  struct Case {
    std::uint8_t byte;
    EditorKind kind;
  };
  // Bytes 0, 1 and 2 name the three editors; 3 and every byte above it give None.
  const Case cases[] = {{0, EditorKind::Annotate}, {1, EditorKind::Redact},   {2, EditorKind::TextEdit},
                        {3, EditorKind::None},     {254, EditorKind::None},   {255, EditorKind::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.byte));
    EXPECT_EQ(editor_kind_from_byte(c.byte), c.kind);
  }
}

TEST(AppState, RevisionOnlyGoesUp) {
  AppState state(Clock::now());
  // bump_revision returns the new value, so the first call on a fresh state gives 1.
  EXPECT_EQ(state.bump_revision(), 1u);
  EXPECT_EQ(state.bump_revision(), 2u);
  EXPECT_EQ(state.revision.get(), 2u);
}

}  // namespace
}  // namespace tarvix
