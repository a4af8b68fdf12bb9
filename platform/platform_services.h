// The desktop services the program runs on, as a platform hands them to the program.
#pragma once

#include "platform/certificate_picker.h"
#include "platform/dialogs.h"
#include "platform/printing.h"
#include "platform/question_dialogs.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace tarvix {

// The desktop services the program runs on; the guard, settings and waiter may be absent.
struct PlatformServices {
  platform::Shell& shell;
  platform::Notices& notices;
  platform::Dialogs& dialogs;
  platform::SingleInstanceGuard* guard = nullptr;
  platform::SettingsStore* settings = nullptr;
  platform::ProcessWaiter* waiter = nullptr;
  platform::QuestionDialogs* questions = nullptr;
  platform::CertificatePicker* certificate_picker = nullptr;
  platform::ExternalOpener* opener = nullptr;
  platform::Printing* printing = nullptr;
  platform::ProgramStarter* starter = nullptr;
};

}  // namespace tarvix
