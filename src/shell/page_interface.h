// The page interface that the program injects into each of its own pages before their scripts
// run: window.__TARVIX__ with invoke (commands over fetch to the own origin) and listen (events).
#pragma once

#include <string>
#include <string_view>

namespace tarvix::shell {

// The script, for pages served from `own_origin`; commands go to `<own_origin>/ipc/<name>`.
std::string page_interface_script(std::string_view own_origin);

// The URL path prefix under which command calls arrive.
inline constexpr std::string_view kCommandPathPrefix = "/ipc/";

// The request header in which the script names the length of a raw body. A hint for sizing the
// buffer that takes it, never trusted as the length: a page can write any number there.
inline constexpr std::string_view kBodyLengthHeader = "Tarvix-Body-Length";

// The origin of the page that sent a command request. The engine sets Origin on cross-origin
// requests and leaves it out on same-origin ones, where the Referer (which a page can only point
// at its own URLs) names the page. Neither header: "null", which no rule accepts.
std::string caller_origin(std::string_view origin_header, std::string_view referer_header);

// The script that hands an event to the page's listeners (the payload is JSON text).
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace tarvix::shell
