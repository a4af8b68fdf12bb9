// What a platform takes from the program to set itself up: who the program is, its own origin,
// how its pages reach it and the scripts of its embedded pages. The program fills it before the
// platform exists; the platform keeps it for as long as it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::platform {

struct ProgramValues {
  std::string own_origin;    // "tarvix-app://localhost"
  std::string identifier;    // names the instance socket, the configuration folder and the window class
  std::string product_name;
  // The URL path prefix under which command calls arrive.
  std::string command_path_prefix;
  // The request header in which a page names the length of a raw body: a hint for sizing the
  // buffer, never the length itself.
  std::string body_length_header;
  // The origin of the page that sent a command request, from its Origin and Referer headers.
  std::function<std::string(std::string_view origin_header, std::string_view referer_header)> caller_origin;
  // The script that hands an event with its JSON payload to a page's listeners.
  std::function<std::string(std::string_view event, std::string_view payload_json)> event_script;
  // The bytes of one embedded asset (leading "/"); none when the build left it out.
  std::function<std::optional<std::vector<std::uint8_t>>(std::string_view path)> embedded_asset;
};

}  // namespace tarvix::platform
