// The `redact_document` command: paints the page's shapes into a new copy of the current
// document, writes it where the user chose, and shows it for reading.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

#include <span>

#include "cover/redaction.h"
#include "cover/shape.h"
#include "app/commands.h"
#include "base/result.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct RedactArgs {
  std::vector<cover::Shape> shapes;
  // The key of the document the shapes were drawn on (`ui_state`'s); missing or null: not known,
  // and the redaction is refused like one of a file rewritten since.
  std::optional<std::string> key;
};
Result<RedactArgs, std::string> read_redact_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<RedactArgs> redact_document{"redact_document", Runs::Task, false, read_redact_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::cover {

// Whether nothing was done to a file between two of its statuses: writing into it, cutting it
// short, setting its times or unlinking it (another file saved over its name) changes its size,
// its modification time or its status-change time. Reading it changes none of them.
bool same_version(const struct stat& before, const struct stat& after);

// The job on the original open as `original`, whose status `opened` matched the page's key:
// `write_redaction_copy` of its first `opened.st_size` bytes, then refused as a rewritten original
// unless the file is still that version. The kernel copies the file after the key was checked,
// so whatever another program wrote into it meanwhile would otherwise be in the copy.
Result<Done, CopyFailure> write_redaction_copy_of_version(int original, const struct stat& opened,
                                                          std::span<const Shape> shapes, int out_fd);

void register_redact_command(CommandRegistry& registry);

}  // namespace tarvix::cover
