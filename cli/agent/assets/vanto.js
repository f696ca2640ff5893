// vanto.zarn plugin for opencode, installed by `vanto-cli hooks install`.
// It records the files the agent edits and the moments the user prompts by
// starting `vanto-cli beat` in the background. It never waits for the CLI and
// never lets a failure of it reach opencode: tracking must not break the agent.
import { spawn } from "node:child_process";

const CLI = "__VANTO_ZARN__";
const EDIT_TOOLS = new Set(["edit", "write", "multiedit", "patch", "apply_patch"]);
const MIN_GAP_MS = 60000;

// Outside a git repository opencode passes "/" as the worktree.
const usableFolder = (f) => typeof f === "string" && f !== "" && f !== "/";

// The absolute paths a completed tool part edited.
function editedFiles(part) {
  if (!EDIT_TOOLS.has(part.tool)) return [];
  const state = part.state || {};
  const input = state.input || {};
  const meta = state.metadata || {};
  const found = [input.filePath, input.file_path, meta.filediff && meta.filediff.file];
  // apply_patch lists objects with filePath; other tools may list plain paths.
  for (const f of Array.isArray(meta.files) ? meta.files : []) {
    found.push(f && typeof f === "object" ? f.filePath : f);
  }
  return found.filter((p) => typeof p === "string" && p.startsWith("/"));
}

export const Vanto = async (ctx) => {
  const { project, directory, worktree } = ctx || {};
  const folder =
    [worktree, project && project.worktree].find(usableFolder) ||
    (typeof directory === "string" && directory !== "" ? directory : process.cwd());

  const pending = new Set();
  const seenCalls = new Set();
  // opencode also calls chat.message when a sub-agent's child session opens;
  // session.created announces those children (parentID) just before. The
  // agent name is no test: a typed prompt may name an agent too.
  const children = new Set();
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
      // The CLI could not be started; opencode goes on regardless.
    }
  };

  return {
    "chat.message": async (input) => {
      try {
        if (input && children.has(input.sessionID)) return;
        send(false, true);
      } catch {}
    },
    event: async ({ event } = {}) => {
      try {
        const type = event && event.type;
        if (type === "message.part.updated") {
          const part = event.properties && event.properties.part;
          if (!part || part.type !== "tool" || !part.state || part.state.status !== "completed") return;
          if (seenCalls.has(part.callID)) return;
          seenCalls.add(part.callID);
          for (const f of editedFiles(part)) pending.add(f);
          send(false, false);
        } else if (type === "session.created") {
          const info = (event.properties && event.properties.info) || {};
          if (info.parentID) children.add(info.id ?? event.properties.sessionID);
        } else if (type === "session.idle" || type === "session.deleted") {
          // Most sessions end with nothing pending; a beat then would count
          // as one more prompt.
          if (pending.size > 0) send(true, false);
        }
      } catch {}
    },
  };
};
