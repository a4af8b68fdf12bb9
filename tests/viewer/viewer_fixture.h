// An App on the fake platform with a reading memory, window `main` and a hand-answered viewer,
// for the exchanges between the core and the built-in viewer.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "reading/memory.h"
#include "support/app_fixture.h"
#include "support/scratch_folder.h"
#include "viewer/fake_viewer_frame.h"
#include "viewer/viewer_bridge.h"

namespace tarvix::testing {

class ViewerFixture : public AppFixture {
 protected:
  ViewerFixture() : memory_(std::nullopt, reading::LoadedMemory{}, journal_), bridge_(app_, &frame_) {
    app_.memory = &memory_;
    make_main_window();
  }

  // A real PDF file named `name`, so that showing it passes the file check.
  std::filesystem::path document(const std::string& name) {
    const auto path = folder_.path() / name;
    std::filesystem::copy_file(std::string(TARVIX_SOURCE_DIR) + "/tests/fixtures/files/one_page.pdf", path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // The document is read in the viewer: reading mode, a new viewer-session generation.
  std::uint64_t show(const std::string& path) {
    state_.current_document.set(std::filesystem::path(path));
    return memory_.begin_document(path).generation;
  }

  std::optional<std::uint32_t> last_page() const { return memory_.session().last_page; }
  std::optional<std::string> cached_session() const { return memory_.session().devtools_session; }

  reading::Memory memory_;
  FakeViewerFrame frame_;
  viewer::ViewerBridge bridge_;
  ScratchFolder folder_{"viewer"};
};

}  // namespace tarvix::testing
