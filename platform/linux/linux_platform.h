// The Linux implementation of the platform layer as the program's entry point creates it: the GTK
// shell and the desktop services. Nothing of GTK or WebKit shows through this header.
#pragma once

#include <memory>

#include "platform/certificate_picker.h"
#include "platform/dialogs.h"
#include "platform/platform_services.h"
#include "platform/question_dialogs.h"
#include "platform/printing.h"
#include "platform/program_values.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace tarvix::linux_platform {

struct LinuxPlatform {
  std::unique_ptr<platform::Shell> shell;
  std::unique_ptr<platform::Notices> notices;
  std::unique_ptr<platform::Dialogs> dialogs;
  std::unique_ptr<platform::QuestionDialogs> questions;
  std::unique_ptr<platform::SingleInstanceGuard> guard;  // absent when no socket folder exists
  std::unique_ptr<platform::SettingsStore> settings;     // absent when no configuration folder exists
  std::unique_ptr<platform::ProcessWaiter> waiter;
  std::unique_ptr<platform::CertificatePicker> certificate_picker;
  std::unique_ptr<platform::ExternalOpener> opener;
  std::unique_ptr<platform::Printing> printing;
  std::unique_ptr<platform::ProgramStarter> starter;

  PlatformServices services() const;
};

// Initialises GTK (which may take its own options out of argv) and creates every service for the
// program that `program` describes.
LinuxPlatform create_linux_platform(int& argc, char**& argv, const platform::ProgramValues& program);

}  // namespace tarvix::linux_platform
