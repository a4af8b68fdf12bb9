/*
 * Produces the three texts that link pages to the command channel: the interface script with its
 * endpoint and length-header name filled in, the origin of a command's caller read from its
 * request headers, and the script that delivers one event through the interface's _emit. The
 * interface defines window.__TARVIX__ only once, as a frozen object that cannot be rewritten or
 * redefined. Event scripts do nothing on pages where it is absent.
 */
#include "shell/page_interface.h"

#include "base/json.h"

namespace tarvix::shell {

namespace {

// Bodies of error replies are a JSON string: the text the page's call fails with.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__TARVIX__) return;
  const endpoint = @ENDPOINT@;
  const listeners = new Map();
  let nextListener = 1;

  async function invoke(command, args) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const headers = { 'Content-Type': raw ? 'application/octet-stream' : 'application/json' };
    // The program sizes its buffer for the whole body at once instead of growing it read by read.
    if (raw) headers[@LENGTH_HEADER@] = String(args.byteLength);
    const init = { method: 'POST', headers, body: raw ? args : JSON.stringify(args === undefined ? {} : args) };
    let response;
    try {
      response = await fetch(endpoint + encodeURIComponent(command), init);
    } catch (failure) {
      throw String((failure && failure.message) || failure);
    }
    const type = response.headers.get('Content-Type') || '';
    if (!response.ok) {
      const text = await response.text();
      try { throw JSON.parse(text); } catch (parsed) { throw typeof parsed === 'string' ? parsed : text; }
    }
    if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
    return response.json();
  }

  function listen(event, handler) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => { const set = listeners.get(event); if (set) set.delete(id); });
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set.values())) {
      try { handler({ event, payload }); } catch (failure) { console.error(failure); }
    }
  }

  Object.defineProperty(window, '__TARVIX__', {
    value: Object.freeze({ invoke, listen, _emit: emit }),
    writable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace

std::string page_interface_script(std::string_view own_origin) {
  std::string script(kScript);
  // Both values go in as JSON string literals, so they are quoted and escaped for the script.
  const std::string endpoint = to_json_text(std::string(own_origin) + std::string(kCommandPathPrefix));
  // 10 and 15 are the lengths of "@ENDPOINT@" and "@LENGTH_HEADER@"; each placeholder appears
  // exactly once in the script.
  script.replace(script.find("@ENDPOINT@"), 10, endpoint);
  const std::string length_header = to_json_text(std::string(kBodyLengthHeader));
  script.replace(script.find("@LENGTH_HEADER@"), 15, length_header);
  return script;
}

std::string caller_origin(std::string_view origin_header, std::string_view referer_header) {
  if (!origin_header.empty()) return std::string(origin_header);
  const auto scheme_end = referer_header.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return "null";
  const auto path_start = referer_header.find_first_of("/?#", scheme_end + 3);
  const auto origin = referer_header.substr(0, path_start);
  if (origin.size() == scheme_end + 3) return "null";  // no host
  return std::string(origin);
}

// The payload is pasted in unchanged, so the caller must pass valid JSON text.
std::string event_script(std::string_view event, std::string_view payload_json) {
  return "window.__TARVIX__ && window.__TARVIX__._emit(" + to_json_text(std::string(event)) + ", " +
         std::string(payload_json) + ");";
}

}  // namespace tarvix::shell
