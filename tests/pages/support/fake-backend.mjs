// Stands in for the program behind window.__TARVIX__: records every command a page sends,
// answers with scripted replies, and lets a test emit events to the page.

// Runs inside the page (page.addInitScript), before the page's own scripts; self-contained.
function install_fake_backend(setup) {
  const calls = [];
  const replies = new Map(Object.entries(setup.replies ?? {}));
  const listeners = new Map();
  const violations = [];
  let next_listener = 0;

  // A list of replies answers one call each, in order; its last reply answers every later call.
  function next_reply(command) {
    const reply = replies.get(command);
    if (!Array.isArray(reply)) return reply;
    return reply.length > 1 ? reply.shift() : reply[0];
  }
  // A bytes reply stands for a file, as `editor_document` serves one: a call with a key asks for
  // its length, or with `from` and `length` too, for those bytes of it.
  function file_part(bytes, args) {
    const all = new Uint8Array(bytes);
    if (args?.key === undefined || args?.key === null) return Promise.resolve(all.buffer);
    if (args.from === undefined) return Promise.resolve({ length: all.length });
    return Promise.resolve(all.slice(args.from, args.from + args.length).buffer);
  }
  // A held reply waits until the test releases it: the page meanwhile is as the user finds it
  // while a dialog of the program is open.
  const held = [];
  function answer(reply, args) {
    if (reply === undefined) return Promise.resolve(null);
    if ("held" in reply) return new Promise((resolve) => held.push(resolve));
    if ("error" in reply) return Promise.reject(reply.error);
    if ("bytes" in reply) return file_part(reply.bytes, args);
    return Promise.resolve(reply.ok);
  }

  if (setup.langue !== undefined) window.tarvixLangue = setup.langue;
  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  if (setup.bridge === false) {
    window.__tarvixFake = { calls, violations };
    return;
  }
  window.__TARVIX__ = {
    invoke(command, args) {
      calls.push({ command, args, at: performance.now() });
      return answer(next_reply(command), args);
    },
    listen(event, handler) {
      const id = ++next_listener;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(() => listeners.get(event).delete(id));
    },
  };
  window.__tarvixFake = {
    calls,
    violations,
    set_reply(command, reply) {
      replies.set(command, reply);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event)?.values() ?? [])]) handler({ event, payload });
    },
    listener_count(event) {
      return listeners.get(event)?.size ?? 0;
    },
    // Answers the oldest held call with `value`.
    release(value) {
      held.shift()?.(value);
    },
  };
}

// Describes the recorded calls in plain JSON: bytes become {kind, bytes}.
function describe_calls() {
  const describe = (value) => {
    if (value instanceof ArrayBuffer) return { kind: "ArrayBuffer", bytes: [...new Uint8Array(value)] };
    if (ArrayBuffer.isView(value)) {
      return { kind: value.constructor.name, bytes: [...new Uint8Array(value.buffer, value.byteOffset, value.byteLength)] };
    }
    return value;
  };
  return window.__tarvixFake.calls.map(({ command, args }) => ({ command, args: describe(args) }));
}

// setup: { replies: {command: reply or [replies in call order]}, where a reply is {ok}|{error}|{bytes}
//          |{held} (answered by window.__tarvixFake.release(value));
//          langue; bridge: false to leave it out }
export async function add_fake_backend(page, setup = {}) {
  await page.addInitScript(install_fake_backend, setup);
}

export function recorded_calls(page) {
  return page.evaluate(describe_calls);
}

export async function commands_sent(page, command) {
  return (await recorded_calls(page)).filter((call) => call.command === command);
}

export function emit(page, event, payload) {
  return page.evaluate(([e, p]) => window.__tarvixFake.emit(e, p), [event, payload]);
}

export function wait_for_command(page, command, count = 1) {
  return page.waitForFunction(
    ([c, n]) => window.__tarvixFake.calls.filter((call) => call.command === c).length >= n,
    [command, count],
  );
}
