// Drives the installed opencode plugin the way opencode does, with a fake
// CLI that records its arguments. Started by HooksOpencode_test with:
//   PLUGIN       the installed vanto.js (its CLI path points at the fake)
//   MISSING_CLI  the same plugin pointing at a CLI that does not exist
//   CALLS        the file the fake CLI appends one line per call to
//   RECORDED     plugin-events.jsonl recorded from a real opencode
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { pathToFileURL } from "node:url";

const { PLUGIN, MISSING_CLI, CALLS, RECORDED } = process.env;
const { Vanto } = await import(pathToFileURL(PLUGIN).href);

let now = 1_800_000_000_000;
Date.now = () => now;

const readCalls = () =>
  existsSync(CALLS)
    ? readFileSync(CALLS, "utf8").split("\n").filter(Boolean).map((l) => l.split("\x1f").slice(0, -1))
    : [];

// The fake CLI runs detached; wait until it recorded at least `n` calls and
// nothing more arrived for a while, to catch calls that should not happen.
async function calls(n) {
  let last = -1;
  let quiet = 0;
  for (let i = 0; i < 500 && (readCalls().length < n || quiet < 15); i++) {
    const count = readCalls().length;
    quiet = count === last ? quiet + 1 : 0;
    last = count;
    await sleep(20);
  }
  return readCalls();
}

// Calls started together may finish in any order.
const sorted = (list) => [...list].sort((a, b) => (JSON.stringify(a) < JSON.stringify(b) ? -1 : 1));

function reset() {
  writeFileSync(CALLS, "");
}

const completed = (callID, tool, state = {}) => ({
  event: {
    type: "message.part.updated",
    properties: { part: { type: "tool", tool, callID, state: { status: "completed", ...state } } },
  },
});
const edit = (callID, filePath) => completed(callID, "edit", { input: { filePath } });
const idle = { event: { type: "session.idle", properties: { sessionID: "s" } } };

const beat = (folder, { force = false, entities = [] } = {}) => [
  "beat", "--tool", "opencode", "--project-folder", folder, "--source", "opencode-plugin",
  ...(force ? ["--force"] : []),
  ...entities.flatMap((e) => ["--entity", e]),
];

test("edits within a minute are coalesced", async () => {
  reset();
  const p = await Vanto({ worktree: "/w", directory: "/w/sub" });
  await p.event(edit("c1", "/w/a.go"));
  now += 10_000;
  await p.event(edit("c2", "/w/b.go"));
  now += 10_000;
  await p.event(edit("c3", "/w/c.go"));
  assert.deepEqual(await calls(1), [beat("/w", { entities: ["/w/a.go"] })]);
  now += 40_000;
  await p.event(completed("c4", "read", { input: { filePath: "/w/r.go" } }));
  assert.deepEqual(await calls(2), [
    beat("/w", { entities: ["/w/a.go"] }),
    beat("/w", { entities: ["/w/b.go", "/w/c.go"] }),
  ]);
});

test("idle and deleted sessions flush what is pending at once, forced, and nothing else", async () => {
  reset();
  const p = await Vanto({ worktree: "/w" });
  await p.event(edit("c1", "/w/a.go"));
  now += 1000;
  await p.event(edit("c2", "/w/b.go"));
  await p.event(idle);
  await p.event({ event: { type: "session.deleted", properties: {} } });
  now += 1000;
  await p.event(edit("c3", "/w/c.go"));
  await p.event({ event: { type: "session.deleted", properties: {} } });
  now += 120_000;
  await p.event(idle);
  assert.deepEqual(sorted(await calls(3)), sorted([
    beat("/w", { entities: ["/w/a.go"] }),
    beat("/w", { force: true, entities: ["/w/b.go"] }),
    beat("/w", { force: true, entities: ["/w/c.go"] }),
  ]));
});

test("a sub-agent's child session is no prompt, whatever agent a typed prompt names", async () => {
  reset();
  const p = await Vanto({ worktree: "/w" });
  const created = (id, parentID) => ({
    event: { type: "session.created", properties: { sessionID: id, info: { id, directory: "/w", ...(parentID ? { parentID } : {}) } } },
  });
  await p.event(created("parent"));
  await p["chat.message"]({ sessionID: "parent" }, { parts: [] });
  now += 61_000;
  await p.event(created("child", "parent"));
  await p["chat.message"]({ sessionID: "child", agent: "general" }, { parts: [] });
  now += 61_000;
  await p["chat.message"]({ sessionID: "child", agent: "general" }, { parts: [] });
  await p["chat.message"]({ sessionID: "parent", agent: "plan" }, { parts: [] });
  assert.deepEqual(await calls(2), [beat("/w"), beat("/w")]);
});

test("a prompt sends without files once the last send is a minute old", async () => {
  reset();
  const p = await Vanto({ worktree: "/w" });
  await p["chat.message"]({ sessionID: "s" }, { message: {}, parts: [] });
  now += 30_000;
  await p["chat.message"]({ sessionID: "s" }, { message: {}, parts: [] });
  now += 30_000;
  await p["chat.message"]({ sessionID: "s" }, { message: {}, parts: [] });
  assert.deepEqual(await calls(2), [beat("/w"), beat("/w")]);
});

test("only completed calls of editing tools, each call once, absolute paths only", async () => {
  reset();
  const p = await Vanto({ worktree: "/w" });
  await p["chat.message"]({}, {}); // opens a minute in which everything waits for the flush
  const part = (status) => ({
    event: {
      type: "message.part.updated",
      properties: { part: { type: "tool", tool: "write", callID: "w1", state: { status, input: { filePath: "/w/early" } } } },
    },
  });
  await p.event(part("pending"));
  await p.event(part("running"));
  await p.event(completed("b1", "bash", { input: { command: "ls" }, metadata: { files: ["/w/no"] } }));
  await p.event(completed("r1", "read", { input: { filePath: "/w/read.go" } }));
  await p.event({ event: { type: "message.part.updated", properties: { part: { type: "text", text: "hi" } } } });
  await p.event({ event: { type: "file.edited", properties: { file: "/w/x" } } });
  assert.deepEqual(await calls(1), [beat("/w")]);
  await p.event(completed("e1", "edit", { input: { filePath: "rel/path.go" } }));
  await p.event(completed("w1", "write", { input: { file_path: "/w/w.go" } }));
  await p.event(completed("w1", "write", { input: { file_path: "/w/again.go" } }));
  await p.event(completed("m1", "multiedit", { input: { filePath: "/w/m.go" } }));
  await p.event(completed("p1", "patch", { metadata: { files: ["/w/p1.go", "relative", 5] } }));
  await p.event(completed("d1", "edit", { input: {}, metadata: { filediff: { file: "/w/diff.go" } } }));
  await p.event(completed("a1", "apply_patch", {
    input: { patchText: "*** Begin Patch" },
    metadata: { files: [{ filePath: "/w/added.txt", type: "add" }, { filePath: "/w/README.md" }, { relativePath: "x" }] },
  }));
  await p.event(idle);
  assert.deepEqual(sorted(await calls(2)), sorted([
    beat("/w"),
    beat("/w", {
      force: true,
      entities: ["/w/w.go", "/w/m.go", "/w/p1.go", "/w/diff.go", "/w/added.txt", "/w/README.md"],
    }),
  ]));
});

test("the project folder", async () => {
  reset();
  const cases = [
    [{ worktree: "/repo", project: { worktree: "/other" }, directory: "/repo/sub" }, "/repo"],
    [{ worktree: "/", project: { worktree: "/" }, directory: "/plain" }, "/plain"],
    [{ project: { worktree: "/proj" }, directory: "/plain" }, "/proj"],
    [{ worktree: "", directory: "/d" }, "/d"],
    [{}, process.cwd()],
  ];
  for (const [ctx] of cases) {
    const p = await Vanto(ctx);
    await p.event(edit("c1", "/w/a.go"));
  }
  assert.deepEqual(
    (await calls(cases.length)).map((c) => c[4]).sort(),
    cases.map(([, folder]) => folder).sort(),
  );
});

test("a CLI that cannot start never reaches opencode", async () => {
  const failures = [];
  const onError = (e) => failures.push(e);
  process.on("uncaughtException", onError);
  process.on("unhandledRejection", onError);
  try {
    const { Vanto: Broken } = await import(pathToFileURL(MISSING_CLI).href);
    const p = await Broken({ worktree: "/w" });
    await p.event(edit("c1", "/w/a.go"));
    await p.event(idle);
    await p["chat.message"]({}, {});
    await p.event(undefined);
    await p.event({ event: { type: "message.part.updated" } });
    await sleep(200);
  } finally {
    process.off("uncaughtException", onError);
    process.off("unhandledRejection", onError);
  }
  assert.deepEqual(failures, []);
});

test("recorded opencode events give beats for every written file and nothing else", async () => {
  reset();
  let plugin;
  let inits = 0;
  for (const line of readFileSync(RECORDED, "utf8").split("\n").filter(Boolean)) {
    const r = JSON.parse(line);
    now = r.t ?? now;
    if (r.kind === "init") {
      plugin = await Vanto({ directory: r.directory, worktree: r.worktree, project: r.project });
      inits++;
    } else if (r.kind === "chat.message") {
      await plugin["chat.message"](r.input, { parts: r.parts });
    } else if (r.kind === "event") {
      const properties = r.part ? { part: r.part } : r.props ?? {};
      await plugin.event({ event: { type: r.type, properties } });
    }
  }
  assert.equal(inits, 4);
  const got = await calls(1);
  const entities = new Set(got.flatMap((c) => c.filter((_, i) => c[i - 1] === "--entity")));
  assert.deepEqual([...entities].sort(), [
    "/home/dev/src/demo-proj/NOTES.md",
    "/home/dev/src/demo-proj/PATCHED.txt",
    "/home/dev/src/demo-proj/README.md",
    "/home/dev/src/demo-proj/hello.py",
    "/home/dev/src/plain-dir/NOTES.md",
    "/home/dev/src/plain-dir/hello.py",
  ]);
  // One beat for each of the four typed prompts; the sub-agents' child
  // sessions and the sessions going idle add none.
  assert.equal(got.filter((c) => !c.includes("--entity")).length, 4);
  const folders = new Set(got.map((c) => c[4]));
  assert.deepEqual([...folders].sort(), ["/home/dev/src/demo-proj", "/home/dev/src/plain-dir"]);
});

// The OpenCode 2 plugin, set up with a context that has what OpenCode 2's has:
// hooks registered by name, and the sessions to look up.
const { PLUGIN2, MISSING_CLI2 } = process.env;
const { default: Vanto2 } = await import(pathToFileURL(PLUGIN2).href);

async function opencode2(location, sessions = {}, plugin = Vanto2) {
  const hooks = {};
  const hook = (name, callback) => {
    hooks[name] = callback;
    return Promise.resolve({ dispose: async () => {} });
  };
  await plugin.setup({
    location,
    session: {
      hook,
      get: async ({ sessionID }) => {
        if (!(sessionID in sessions)) throw new Error("Session not found");
        return { id: sessionID, ...sessions[sessionID] };
      },
    },
    tool: { hook },
  });
  return hooks;
}
const after = (id, tool, input, result = {}, status = "completed") => ({
  tool, sessionID: "s", agent: "build", messageID: "m", id, input, status, result,
});

test("2: edits within a minute coalesce, idle flushes only what is pending", async () => {
  reset();
  const h = await opencode2({ directory: "/w/sub", project: { id: "p", directory: "/w" } }, { s: {} });
  await h["execute.after"](after("c1", "write", { path: "/w/a.go", content: "x" }));
  now += 10_000;
  await h["execute.after"](after("c2", "edit", { path: "/w/b.go" }, { output: { files: [{ file: "b.go" }] } }));
  await h["execute.after"](after("c2", "edit", { path: "/w/again.go" }));
  await h["execute.after"](after("c3", "read", { path: "/w/r.go" }));
  await h["execute.after"](after("c4", "write", { path: "/w/failed.go" }, {}, "error"));
  // A patch names its files relative to the session's folder.
  await h["execute.after"](after("c5", "patch", { patchText: "*** Begin Patch" }, {
    metadata: { files: [{ file: "p.go" }, { file: "/abs/q.go" }] },
  }));
  await h["experimental.idle"]({ sessionID: "s", background: [] });
  now += 120_000;
  await h["experimental.idle"]({ sessionID: "s", background: [] });
  assert.deepEqual(sorted(await calls(2)), sorted([
    beat("/w", { entities: ["/w/a.go"] }),
    beat("/w", { force: true, entities: ["/w/b.go", "/w/sub/p.go", "/abs/q.go"] }),
  ]));
});

test("2: typed prompts send, a sub-agent's opening prompt does not", async () => {
  reset();
  const h = await opencode2({ directory: "/plain", project: { id: "global", directory: "/" } }, {
    top: {},
    child: { parentID: "top", agent: "general" },
  });
  await h.prompt({ sessionID: "top", prompt: { text: "hi" }, delivery: "steer" });
  now += 61_000;
  await h.prompt({ sessionID: "child", prompt: { text: "You are a subagent spawned by another session." } });
  now += 61_000;
  await h.prompt({ sessionID: "child", prompt: { text: "again" } });
  await h.prompt({ sessionID: "unknown", prompt: { text: "typed" } });
  assert.deepEqual(await calls(2), [beat("/plain"), beat("/plain")]);
});

test("2: inert where opencode 1.x loads it, silent when the CLI cannot start", async () => {
  reset();
  const failures = [];
  const onError = (e) => failures.push(e);
  process.on("uncaughtException", onError);
  process.on("unhandledRejection", onError);
  try {
    // opencode 1.x's context for plugins of this form lacks sessions and tools.
    await Vanto2.setup({ options: {}, agent: {}, plugin: {} });
    await Vanto2.setup(undefined);
    const { default: Broken } = await import(pathToFileURL(MISSING_CLI2).href);
    const h = await opencode2({}, { s: {} }, Broken);
    await h["execute.after"](after("c1", "write", { path: "/w/a.go" }));
    await h["experimental.idle"]({ sessionID: "s" });
    await h.prompt({ sessionID: "s" });
    await h["execute.after"](undefined);
    await sleep(200);
  } finally {
    process.off("uncaughtException", onError);
    process.off("unhandledRejection", onError);
  }
  assert.deepEqual(failures, []);
  assert.deepEqual(await calls(0), []);
});
