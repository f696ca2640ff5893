// vanto.zarn plugin for OpenCode 2, installed by `vanto-cli hooks install`.
// It records the files the agent edits and the moments the user prompts by
// starting `vanto-cli beat` in the background. It never waits for the CLI and
// never lets a failure of it reach OpenCode: tracking must not break the agent.
import { spawn } from "node:child_process";
import { join } from "node:path";

const CLI = "__VANTO_ZARN__";
const EDIT_TOOLS = new Set(["write", "edit", "patch", "apply_patch", "multiedit"]);
const MIN_GAP_MS = 60000;

// Outside a git repository a project may stand for the whole disk.
const usableFolder = (f) => typeof f === "string" && f !== "" && f !== "/";
const list = (v) => (Array.isArray(v) ? v : []);

// The paths a completed call of an editing tool wrote: `path` for write and
// edit, the files a patch lists (relative to the session's folder).
function editedFiles(call, base) {
  if (!EDIT_TOOLS.has(call.tool)) return [];
  const input = call.input || {};
  const result = call.result || {};
  const found = [input.path, input.filePath, input.file_path];
  if (call.tool === "patch" || call.tool === "apply_patch") {
    for (const holder of [result.output, result.metadata]) {
      for (const f of list(holder && holder.files)) {
        found.push(f && typeof f === "object" ? f.file ?? f.filePath : f);
      }
    }
  }
  return found
    .filter((p) => typeof p === "string" && p !== "")
    .map((p) => (p.startsWith("/") ? p : join(base, p)));
}

export default {
  id: "vanto.zarn",
  setup: async (ctx) => {
    // opencode 1.x loads plugins of this form too, with a context that has
    // none of these; there the 1.x plugin records the work.
    if (!ctx || !ctx.session || !ctx.session.hook || !ctx.tool || !ctx.tool.hook) return;
    const location = ctx.location || {};
    const project = location.project || {};
    const directory = usableFolder(location.directory) ? location.directory : process.cwd();
    const folder = usableFolder(project.directory) ? project.directory : directory;

    const pending = new Set();
    const seenCalls = new Set();
    const parents = new Map(); // session id -> is a sub-agent's child session
    let lastSend = 0;

    const send = (force, prompt) => {
      const now = Date.now();
      if (!force) {
        if (now - lastSend < MIN_GAP_MS) return;
        if (pending.size === 0 && !prompt) return;
      }
      const files = [...pending];
      pending.clear();
      lastSend = now;
      const args = ["beat", "--tool", "opencode", "--project-folder", folder, "--source", "opencode-plugin"];
      if (force) args.push("--force");
      for (const f of files) args.push("--entity", f);
      try {
        const child = spawn(CLI, args, { detached: true, stdio: "ignore" });
        child.on("error", () => {});
        child.unref();
      } catch {
        // The CLI could not be started; OpenCode goes on regardless.
      }
    };

    // OpenCode opens a sub-agent's child session with a prompt of its own
    // through the same hook; only the session tells them apart.
    const isChild = async (sessionID) => {
      if (!parents.has(sessionID)) {
        let child = false;
        try {
          const session = await ctx.session.get({ sessionID });
          child = Boolean(session && session.parentID);
        } catch {}
        parents.set(sessionID, child);
      }
      return parents.get(sessionID);
    };

    await ctx.session.hook("prompt", async (input) => {
      try {
        if (await isChild(input && input.sessionID)) return;
        send(false, true);
      } catch {}
    });
    await ctx.tool.hook("execute.after", (call) => {
      try {
        if (!call || call.status !== "completed" || seenCalls.has(call.id)) return;
        seenCalls.add(call.id);
        for (const f of editedFiles(call, directory)) pending.add(f);
        send(false, false);
      } catch {}
    });
    // Most sessions end with nothing pending; a beat then would count as one
    // more prompt.
    await ctx.session.hook("experimental.idle", () => {
      try {
        if (pending.size > 0) send(true, false);
      } catch {}
    });
  },
};
