#include "platform/linux/linux_platform.h"

#include <gtk/gtk.h>

#include "platform/linux/gtk_certificate_picker.h"
#include "platform/linux/external_opener.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/gtk_question_dialogs.h"
#include "platform/linux/gtk_printing.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/notices.h"
#include "platform/linux/processes.h"
#include "platform/linux/settings_store.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/window_state.h"

namespace tarvix::linux_platform {

PlatformServices LinuxPlatform::services() const {
  PlatformServices services{*shell, *notices, *dialogs};
  services.questions = questions.get();
  services.guard = guard.get();
  services.settings = settings.get();
  services.waiter = waiter.get();
  services.certificate_picker = certificate_picker.get();
  services.opener = opener.get();
  services.printing = printing.get();
  services.starter = starter.get();
  return services;
}

LinuxPlatform create_linux_platform(int& argc, char**& argv, const platform::ProgramValues& program) {
  const std::string origin = program.own_origin;
  const std::string identifier = program.identifier;
  // The desktop ties a window to its launcher and icon by the window's class on X11 and by the
  // program name (the application id) on Wayland: both are the identifier, which names the
  // installed desktop entry. The name goes before gtk_init, which would take argv[0]; the class
  // after it, which sets it to the name with a capital first letter. Windows without a title of
  // their own take the application name.
  g_set_prgname(identifier.c_str());
  g_set_application_name(program.product_name.c_str());
  const auto separator = origin.find("://");
  auto shell =
      std::make_unique<GtkShell>(argc, argv, origin.substr(0, separator), origin.substr(separator + 3), program);
  gdk_set_program_class(identifier.c_str());
  GtkShell* gtk_shell = shell.get();
  auto post = [gtk_shell](std::function<void()> closure) { return gtk_shell->post_to_main_loop(std::move(closure)); };

  LinuxPlatform linux_platform;
  linux_platform.notices = std::make_unique<GtkNotices>(post);
  linux_platform.dialogs = std::make_unique<GtkDialogs>(*shell);
  linux_platform.questions = std::make_unique<GtkQuestionDialogs>(*shell);
  linux_platform.certificate_picker = std::make_unique<GtkCertificatePicker>(*shell);
  if (auto socket = guard_socket_path(identifier); socket.ok()) {
    linux_platform.guard = std::make_unique<UnixSocketGuard>(socket.value(), post);
  }
  if (auto folder = config_folder(identifier)) {
    linux_platform.settings = std::make_unique<FileSettingsStore>(*folder);
    shell->set_window_state_store(std::make_shared<FileWindowStateStore>(*folder));
  }
  linux_platform.waiter = std::make_unique<PidfdProcessWaiter>();
  linux_platform.opener = std::make_unique<GioExternalOpener>();
  linux_platform.printing = std::make_unique<GtkPrinting>(*shell);
  linux_platform.starter = std::make_unique<SpawnProgramStarter>();
  linux_platform.shell = std::move(shell);
  return linux_platform;
}

}  // namespace tarvix::linux_platform
