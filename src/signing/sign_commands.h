// The two commands of the visible signature: `signature_frame` keeps the frame the user drew,
// `sign_annotated_copy` turns the page's bytes into a signed, verified copy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fonts/font_catalog.h"
#include "signing/placement.h"
#include "app/commands.h"
#include "base/result.h"
#include "signing/signature_revision.h"

namespace tarvix {

// The records its commands' arguments are read into, and its commands.
struct SignatureFrameArgs {
  std::optional<signing::Placement> frame;  // missing or null: no frame
};
Result<SignatureFrameArgs, std::string> read_signature_frame_args(const Arguments& arguments);

namespace commands {

inline constexpr Command<SignatureFrameArgs> signature_frame{"signature_frame", Runs::Main, false,
                                                             read_signature_frame_args};
inline constexpr Command<NoArgs> sign_annotated_copy{"sign_annotated_copy", Runs::Task, true, read_no_args};

}  // namespace commands

}  // namespace tarvix

namespace tarvix::signing {

// The free-text redraw that every save of the annotating page goes through: new bytes, nothing
// (the bytes stay as they are), or the text to show. It may show a warning of its own.
using FreeTextRedraw =
    std::function<Result<std::optional<std::vector<std::uint8_t>>, std::string>(App&, std::span<const std::uint8_t>)>;

struct SignCommandSources {
  FreeTextRedraw apply_pending_free_texts;  // unset: the bytes go on unchanged
  std::function<std::optional<fonts::FontCatalog>()> open_fonts;
};

// Local time now with the local offset from UTC, rounded to a quarter of an hour.
SigningTime local_time_with_offset();
// The offset for a difference local minus UTC in seconds: 15 x the quarters, halves away from zero.
std::int32_t offset_minutes_from_seconds(std::int64_t seconds);

// `template` with {jour}, {mois}, {annee}, {heure} and {minute} filled in.
std::string stamp_date_line(std::string_view pattern, const SigningTime& time);

void register_sign_commands(CommandRegistry& registry, SignCommandSources sources);

}  // namespace tarvix::signing
