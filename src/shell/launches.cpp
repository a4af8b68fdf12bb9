#include "shell/launches.h"

#include "files/file_error.h"
#include "files/pdf_file_check.h"
#include "i18n/locale.h"
#include "files/command_line.h"
#include "app/notices.h"
#include "shell/ui_state.h"
#include "viewer/document_opening.h"

namespace tarvix::shell {

namespace {

// In an editing mode a document from outside would throw away the page's work.
bool refuse_in_editing_mode(const App& app) {
  if (!is_editing_mode(current_view_mode(app.state))) return false;
  show_message(app, i18n::current_locale().text(i18n::Message::LeaveEditorFirst), NoticeKind::Information);
  return true;
}

}  // namespace

void handle_file_drop(App& app, const std::vector<std::string>& paths) {
  if (refuse_in_editing_mode(app)) return;
  for (const auto& path : paths) {
    if (files::has_pdf_extension(path)) {
      viewer::open_document(app, path);
      return;
    }
  }
  if (!paths.empty()) files::report_file_error(app, {files::FileErrorKind::NotPdf, paths.front()});
}

void handle_second_launch(App& app, const platform::SecondLaunch& launch) {
  if (platform::Window* window = app.shell.window("main")) window->present();
  const auto documents = files::pdf_arguments(launch.arguments, 1, launch.working_folder);
  if (documents.empty()) return;
  if (refuse_in_editing_mode(app)) return;
  // The document gets its tab only once it is shown: one that cannot be shown (missing, not a PDF,
  // a FIFO, a folder) leaves its notice and no empty tab behind.
  viewer::open_document(app, documents.front());
}

}  // namespace tarvix::shell
