#include "lib/app_state.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

TEST(AppState, StartsEmpty) {
  const auto start = Clock::now();
  AppState state(start);
  EXPECT_EQ(state.started_at, start);
  EXPECT_FALSE(state.load_started_at.get().has_value());
  EXPECT_FALSE(state.current_document.get().has_value());
  EXPECT_EQ(state.redaction_zone_count.get(), 0u);
  EXPECT_TRUE(state.pending_free_texts.get().empty());
  EXPECT_EQ(state.text_session.get(), nullptr);
  const auto tabs = state.tab_list.get();
  EXPECT_FALSE(tabs.active.has_value());
  EXPECT_TRUE(tabs.tabs.empty());
  EXPECT_EQ(tabs.last_id, 0u);
  EXPECT_EQ(state.revision.get(), 0u);
  EXPECT_FALSE(state.bar_metrics.get().has_value());
  EXPECT_FALSE(state.pending_open.get().has_value());
  EXPECT_FALSE(state.signature_frame.get().has_value());
  EXPECT_FALSE(state.ready_logged.get());
  EXPECT_EQ(state.editor_kind.get(), 255);
  EXPECT_FALSE(state.editor_unsaved.get());
}

TEST(AppState, PageLoadResetsTheEditorCellsButNotPendingFreeTexts) {
  AppState state(Clock::now());
  state.editor_kind.set(0);
  state.signature_frame.set(signing::Placement{1, 10, 10, 100, 50});
  state.editor_unsaved.set(true);
  state.redaction_zone_count.set(4);
  state.pending_free_texts.set({freetext::FreeText{1, {0, 0, 10, 10}, "note", std::nullopt}});

  state.reset_for_page_load(EditorKind::Redact);

  EXPECT_EQ(editor_kind_from_byte(state.editor_kind.get()), EditorKind::Redact);
  EXPECT_FALSE(state.signature_frame.get().has_value());
  EXPECT_FALSE(state.editor_unsaved.get());
  EXPECT_EQ(state.redaction_zone_count.get(), 0u);
  EXPECT_EQ(state.pending_free_texts.get().size(), 1u);
}

TEST(AppState, EditorKindFromByte) {
  struct Case {
    std::uint8_t byte;
    EditorKind kind;
  };
  const Case cases[] = {{0, EditorKind::Annotate}, {1, EditorKind::Redact},   {2, EditorKind::EditLines},
                        {3, EditorKind::None},     {254, EditorKind::None},   {255, EditorKind::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.byte));
    EXPECT_EQ(editor_kind_from_byte(c.byte), c.kind);
  }
}

TEST(AppState, RevisionOnlyGoesUp) {
  AppState state(Clock::now());
  EXPECT_EQ(state.bump_revision(), 1u);
  EXPECT_EQ(state.bump_revision(), 2u);
  EXPECT_EQ(state.revision.get(), 2u);
}

}  // namespace
}  // namespace tarvix
