/*
 * Checks how a restart step becomes command-line arguments: tab paths first and in order, then the
 * active-tab index if there is one, then the processes to wait for, then the language. The wait
 * list puts the given process id first and appends the engine's id after a comma when present. The
 * second test feeds those arguments back through the command-line readers to show the new process
 * recovers the same documents, active index and waits.
 */
#include "restart/restart_step.h"

#include <gtest/gtest.h>

#include "files/command_line.h"

namespace tarvix::restart {
namespace {

TEST(RestartArguments, CarryTheTabsTheActiveOneTheWaitAndTheLanguage) {
  struct Case {
    const char* name;
    // Fields in order: tab paths, active index, engine process id, language code.
    RestartStep step;
    std::vector<std::string> expected;
  };
  const std::string latin1_name = "/home/marie/r\xE9sum\xE9.pdf";  // ISO 8859-1 bytes, not UTF-8
  const Case cases[] = {
      {"three tabs, the second active",
       {{"/docs/a.pdf", "/docs/b c.pdf", "/docs/ç.pdf"}, 1, std::nullopt, "ar"},
       {"/docs/a.pdf", "/docs/b c.pdf", "/docs/ç.pdf", "--tarvix-onglet=1", "--tarvix-attendre=4242",
        "--tarvix-langue=ar"}},
      {"no tab", {{}, std::nullopt, std::nullopt, "de"}, {"--tarvix-attendre=4242", "--tarvix-langue=de"}},
      {"tabs but none active", {{"/a.pdf"}, std::nullopt, std::nullopt, "ja"},
       {"/a.pdf", "--tarvix-attendre=4242", "--tarvix-langue=ja"}},
      {"the engine's process is waited for too", {{"/a.pdf"}, 0, 77, "en"},
       {"/a.pdf", "--tarvix-onglet=0", "--tarvix-attendre=4242,77", "--tarvix-langue=en"}},
      {"a name that is not UTF-8 is kept byte for byte", {{latin1_name}, 0, std::nullopt, "fr"},
       {latin1_name, "--tarvix-onglet=0", "--tarvix-attendre=4242", "--tarvix-langue=fr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 4242 is the process id passed in; it always comes first in the wait list.
    EXPECT_EQ(restart_arguments(c.step, 4242), c.expected);
  }
}

// The new process reads back what the old one wrote: same documents, same tab shown, same waits.
TEST(RestartArguments, AreReadBackByTheNewProcess) {
  const RestartStep step{{"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"}, 1, 99, "ar"};
  std::vector<std::string> line{"/usr/bin/tarvix"};
  for (auto& argument : restart_arguments(step, 1234)) line.push_back(argument);
  // Reading starts at index 1, past the executable.
  const auto documents = files::pdf_arguments(line, 1, "/elsewhere");
  ASSERT_EQ(documents.size(), 3u);
  for (std::size_t i = 0; i < documents.size(); ++i) EXPECT_EQ(documents[i].string(), step.tab_paths[i]);
  EXPECT_EQ(files::chosen_document_index(line, documents.size()), 1u);
  EXPECT_EQ(files::waited_process_ids(line), (std::vector<std::uint32_t>{1234, 99}));
}

}  // namespace
}  // namespace tarvix::restart
