// A scripted model on 127.0.0.1 speaking the streaming Messages API, OpenAI's
// Chat Completions and Responses, and the Gemini API, for running the real
// Claude Code, opencode, GitHub Copilot CLI, Qwen Code, Codex CLI and Gemini
// CLI in tests without a network.
//
//   node model-server.mjs SCRIPT.json
//
// Prints the port on its first line of standard output, then serves until
// killed. Every request it answers is appended to $MODEL_LOG when set.
//
// SCRIPT maps a scenario name to the turns the model plays in it. A
// conversation names its scenario in its first user message ("SCENARIO:name");
// the turn played is the number of assistant messages already in it. A turn is
// a list of blocks: {"text": "..."} or {"tool": "Name", "input": {...}}.
// Requests that offer no tools (titles, summaries) get a short text, and so
// does a conversation whose script has run out.
//
// In Chat Completions a resumed conversation carries the earlier one: the
// scenario is the one its last user message naming one names, and the turn
// is counted from there.
import { createServer } from "node:http";
import { readFileSync, appendFileSync } from "node:fs";

const script = JSON.parse(readFileSync(process.argv[2], "utf8"));
const log = process.env.MODEL_LOG;
let ids = 0;

function texts(content) {
  if (typeof content === "string") return [content];
  if (!Array.isArray(content)) return [];
  return content.flatMap((b) =>
    b.type === "text" ? [b.text] : b.type === "tool_result" ? texts(b.content) : [],
  );
}

function turnFor(body) {
  const messages = body.messages || [];
  const tools = Array.isArray(body.tools) && body.tools.length > 0;
  let scenario;
  for (const m of messages) {
    if (m.role !== "user") continue;
    const found = texts(m.content).join("\n").match(/SCENARIO:([\w-]+)/);
    if (found) {
      scenario = found[1];
      break;
    }
  }
  const turns = script[scenario];
  const played = messages.filter((m) => m.role === "assistant").length;
  if (!tools || !turns || played >= turns.length) return { scenario, blocks: [{ text: "Done." }] };
  return { scenario, blocks: turns[played] };
}

function sse(res, type, data) {
  res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
}

function answer(body, res) {
  const { scenario, blocks } = turnFor(body);
  if (log) appendFileSync(log, JSON.stringify({ scenario, model: body.model, blocks }) + "\n");
  const id = `msg_scripted_${++ids}`;
  const usage = { input_tokens: 10, output_tokens: 5, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 };
  const usesTool = blocks.some((b) => b.tool);
  const content = blocks.map((b) =>
    b.tool
      ? { type: "tool_use", id: `toolu_${ids}_${Math.random().toString(16).slice(2, 10)}`, name: b.tool, input: b.input ?? {} }
      : { type: "text", text: b.text },
  );
  const message = { id, type: "message", role: "assistant", model: body.model, content: [], stop_reason: null, stop_sequence: null, usage };
  if (!body.stream) {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ ...message, content, stop_reason: usesTool ? "tool_use" : "end_turn" }));
    return;
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  sse(res, "message_start", { message });
  content.forEach((block, index) => {
    if (block.type === "text") {
      sse(res, "content_block_start", { index, content_block: { type: "text", text: "" } });
      sse(res, "content_block_delta", { index, delta: { type: "text_delta", text: block.text } });
    } else {
      sse(res, "content_block_start", { index, content_block: { ...block, input: {} } });
      sse(res, "content_block_delta", { index, delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) } });
    }
    sse(res, "content_block_stop", { index });
  });
  sse(res, "message_delta", { delta: { stop_reason: usesTool ? "tool_use" : "end_turn", stop_sequence: null }, usage: { output_tokens: 5 } });
  sse(res, "message_stop", {});
  res.end();
}

// OpenAI Responses, as Codex CLI speaks it: the conversation is the request's
// `input`; its scenario is named by the last user message that names one, and
// the turn played is the number of the model's items after that message. A
// turn is one item: {"text"}, {"tool": "apply_patch", "input": PATCH} (a custom
// tool) or {"tool": NAME, "input": {...}} (a function, "namespace" when its
// tool has one, as Codex's sub-agent tools do).
function responsesTurn(body) {
  const input = Array.isArray(body.input) ? body.input : [];
  let scenario, from = 0;
  input.forEach((item, i) => {
    if (item.type !== "message" || item.role !== "user") return;
    const text = (item.content || []).map((c) => c.text || "").join("\n");
    const found = text.match(/SCENARIO:([\w-]+)/);
    if (found) {
      scenario = found[1];
      from = i;
    }
  });
  const played = input
    .slice(from)
    .filter((i) => ["function_call", "custom_tool_call"].includes(i.type) || (i.type === "message" && i.role === "assistant"))
    .length;
  const turns = script[scenario];
  if (!turns || played >= turns.length) return { scenario, blocks: [{ text: "Done." }] };
  return { scenario, blocks: turns[played] };
}

function answerResponses(body, res) {
  const { scenario, blocks } = responsesTurn(body);
  if (log) appendFileSync(log, JSON.stringify({ scenario, model: body.model, blocks }) + "\n");
  const id = `resp_scripted_${++ids}`;
  const call = `call_${ids}_${Math.random().toString(16).slice(2, 10)}`;
  const items = blocks.map((b) =>
    !b.tool
      ? { type: "message", id: `msg_${ids}`, role: "assistant", content: [{ type: "output_text", text: b.text, annotations: [] }] }
      : typeof b.input === "string"
        ? { type: "custom_tool_call", id: `ctc_${call}`, status: "completed", call_id: call, name: b.tool, input: b.input }
        : { type: "function_call", id: `fc_${call}`, status: "completed", call_id: call, name: b.tool,
            ...(b.namespace ? { namespace: b.namespace } : {}), arguments: JSON.stringify(b.input ?? {}) },
  );
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  const event = (type, data) => res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
  event("response.created", { response: { id } });
  items.forEach((item, output_index) => event("response.output_item.done", { output_index, item }));
  event("response.completed", {
    response: { id, usage: { input_tokens: 120, input_tokens_details: null, output_tokens: 30, output_tokens_details: null, total_tokens: 150 } },
  });
  res.end();
}

// The Gemini API, as Gemini CLI speaks it (streamGenerateContent, SSE): the
// conversation is the request's `contents`; its scenario is named by the last
// user text that names one, and the turn played is the number of the model's
// contents after it. A turn is one part: {"text"} or {"tool": NAME, "input": {...}}.
function geminiTurn(body) {
  const contents = Array.isArray(body.contents) ? body.contents : [];
  let scenario, from = 0;
  contents.forEach((c, i) => {
    if (c.role !== "user") return;
    const text = (c.parts || []).map((p) => p.text || "").join("\n");
    const found = text.match(/SCENARIO:([\w-]+)/);
    if (found) {
      scenario = found[1];
      from = i;
    }
  });
  const played = contents.slice(from).filter((c) => c.role === "model").length;
  const turns = script[scenario];
  const tools = Array.isArray(body.tools) && body.tools.length > 0;
  if (!tools || !turns || played >= turns.length) return { scenario, blocks: [{ text: "Done." }] };
  return { scenario, blocks: turns[played] };
}

function answerGemini(body, res, stream) {
  const { scenario, blocks } = geminiTurn(body);
  if (log) appendFileSync(log, JSON.stringify({ scenario, gemini: true, blocks }) + "\n");
  const parts = blocks.map((b) => (b.tool ? { functionCall: { name: b.tool, args: b.input ?? {} } } : { text: b.text }));
  const chunk = {
    candidates: [{ content: { role: "model", parts }, finishReason: "STOP", index: 0 }],
    usageMetadata: { promptTokenCount: 120, candidatesTokenCount: 30, totalTokenCount: 150 },
    modelVersion: body.model || "gemini-2.5-pro",
  };
  if (!stream) {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify(chunk));
    return;
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  res.write(`data: ${JSON.stringify(chunk)}\r\n\r\n`);
  res.end();
}

// --- Chat Completions (GitHub Copilot CLI, Qwen Code)

function chatTexts(content) {
  if (typeof content === "string") return [content];
  if (!Array.isArray(content)) return [];
  return content.flatMap((p) => (p && typeof p.text === "string" ? [p.text] : []));
}

function chatTurnFor(body) {
  const messages = body.messages || [];
  const tools = Array.isArray(body.tools) && body.tools.length > 0;
  let scenario;
  let from = 0;
  messages.forEach((m, i) => {
    if (m.role !== "user") return;
    const found = chatTexts(m.content).join("\n").match(/SCENARIO:([\w-]+)/);
    if (found) {
      scenario = found[1];
      from = i;
    }
  });
  const turns = script[scenario];
  const played = messages.slice(from).filter((m) => m.role === "assistant").length;
  if (!tools || !turns || played >= turns.length) return { scenario, blocks: [{ text: "Done." }] };
  return { scenario, blocks: turns[played] };
}

function chatAnswer(body, res) {
  const { scenario, blocks } = chatTurnFor(body);
  if (log) appendFileSync(log, JSON.stringify({ scenario, model: body.model, blocks }) + "\n");
  const id = `chatcmpl-scripted-${++ids}`;
  const created = Math.floor(Date.now() / 1000);
  const text = blocks.filter((b) => b.text).map((b) => b.text).join("");
  const calls = blocks
    .filter((b) => b.tool)
    .map((b, index) => ({
      index,
      id: `call_${ids}_${index}_${Math.random().toString(16).slice(2, 10)}`,
      type: "function",
      function: { name: b.tool, arguments: JSON.stringify(b.input ?? {}) },
    }));
  const finish = calls.length > 0 ? "tool_calls" : "stop";
  const usage = { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 };
  if (!body.stream) {
    const message = { role: "assistant", content: text || null };
    if (calls.length > 0) message.tool_calls = calls.map(({ index, ...c }) => c);
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ id, object: "chat.completion", created, model: body.model,
      choices: [{ index: 0, message, finish_reason: finish }], usage }));
    return;
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  const chunk = (delta, finish_reason = null, extra = {}) =>
    res.write(`data: ${JSON.stringify({ id, object: "chat.completion.chunk", created, model: body.model,
      choices: [{ index: 0, delta, finish_reason }], ...extra })}\n\n`);
  chunk({ role: "assistant", content: "" });
  if (text) chunk({ content: text });
  if (calls.length > 0) chunk({ tool_calls: calls });
  chunk({}, finish, { usage });
  res.write("data: [DONE]\n\n");
  res.end();
}

const server = createServer((req, res) => {
  let data = "";
  req.on("data", (c) => (data += c));
  req.on("end", () => {
    const path = req.url.split("?")[0];
    if (req.method === "POST" && path.endsWith("/messages/count_tokens")) {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ input_tokens: 10 }));
    } else if (req.method === "POST" && path.endsWith("/chat/completions")) {
      let body = {};
      try {
        body = JSON.parse(data);
      } catch {}
      chatAnswer(body, res);
    } else if (req.method === "POST" && /:(stream)?[gG]enerateContent$/.test(path)) {
      let body = {};
      try {
        body = JSON.parse(data);
      } catch {}
      answerGemini(body, res, path.endsWith(":streamGenerateContent"));
    } else if (req.method === "POST" && path.endsWith(":countTokens")) {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ totalTokens: 10 }));
    } else if (req.method === "POST" && path.endsWith("/responses")) {
      let body = {};
      try {
        body = JSON.parse(data);
      } catch {}
      answerResponses(body, res);
    } else if (req.method === "POST" && path.endsWith("/messages")) {
      let body = {};
      try {
        body = JSON.parse(data);
      } catch {}
      answer(body, res);
    } else {
      if (log) appendFileSync(log, JSON.stringify({ unexpected: `${req.method} ${req.url}` }) + "\n");
      res.writeHead(404, { "content-type": "application/json" });
      res.end(JSON.stringify({ type: "error", error: { type: "not_found_error", message: "not scripted" } }));
    }
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
