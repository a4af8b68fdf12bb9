// Stands in for the program behind window.__TARVIX__: records every command a page sends,
// answers with scripted replies, and lets a test emit events to the page.

// Runs inside the page (page.addInitScript), before the page's own scripts; self-contained.
function install_fake_backend(setup) {
  const calls = [];
  const replies = new Map(Object.entries(setup.replies ?? {}));
  const listeners = new Map();
  const violations = [];
  const held = [];  // calls whose reply waits for the test: { command, resolve, args }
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
  function answer(reply, args, command) {
    if (reply === undefined) return Promise.resolve(null);
    if ("hold" in reply) return new Promise((resolve) => held.push({ command, args, resolve }));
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
      return answer(next_reply(command), args, command);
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
    // Answers the oldest held call of `command` with `reply` ({ok}|{error}|{bytes}); false when
    // none is held.
    release(command, reply) {
      const at = held.findIndex((call) => call.command === command);
      if (at < 0) return false;
      const [call] = held.splice(at, 1);
      call.resolve(answer(reply, call.args, command));
      return true;
    },
    held_count(command) {
      return held.filter((call) => call.command === command).length;
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event)?.values() ?? [])]) handler({ event, payload });
    },
    listener_count(event) {
      return listeners.get(event)?.size ?? 0;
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

// setup: { replies: {command: reply or [replies in call order]}, where a reply is {ok}|{error}|{bytes},
//          or {hold: true} for a reply the test gives later with `release`;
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

// Answers the oldest held call of `command` once the page has made it.
export async function release(page, command, reply) {
  await page.waitForFunction((c) => window.__tarvixFake.held_count(c) > 0, command);
  return page.evaluate(([c, r]) => window.__tarvixFake.release(c, r), [command, reply]);
}
