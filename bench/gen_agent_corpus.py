#!/usr/bin/env python3
"""Writes synthetic Codex CLI rollouts or Gemini CLI chats in the shapes of
the recorded sessions (tests/fixtures/agents/codex, gemini).

usage: gen_agent_corpus.py codex|gemini|copilot|qwen HOME SIZE_MB

codex: HOME/.codex/sessions/YYYY/MM/DD/rollout-*.jsonl, each thread a
session_meta with its long instructions, turns of a typed prompt, the
environment context, apply_patch calls with their completed file changes
(file contents inside), shell commands with large outputs, token counts and
agent messages; every fourth thread has a sub-agent rollout of its own.
gemini: HOME/.gemini/tmp/<project>/chats/session-*.jsonl, each record of a
tool call written twice (scheduled, then done with its diff and contents),
"$set" lines after records, a "$patch" at the end; sub-agent chats in
chats/<session>/.
copilot: HOME/.copilot/session-state/<id>/events.jsonl, a session.start with
its folder and branch, then turns of hook.start lines (the hooks' payloads),
a typed user.message, assistant messages with tool requests, tool runs with
their arguments and results (file contents, command output), a sub-agent's
lines with its agentId, usage records; a resume appends to the same file.
qwen: HOME/.qwen/projects/<folder>/chats/<session>.jsonl, typed prompts
("real_user"), telemetry and snapshot system lines, assistant lines with
function calls, tool results with their diffs and contents; a background
sub-agent's file under subagents/<session>/.
"""
import json
import os
import random
import sys
import time

rng = random.Random(7)
WORDS = ("the of and to in is for on that with as this by from at be are it an or was "
         "function return const value error file path test build import class self none").split()


def text(n):
    out, size = [], 0
    while size < n:
        w = rng.choice(WORDS)
        if rng.random() < 0.04:
            w += rng.choice(("\n", "\n", "\"x\"", "\t", "é"))
        out.append(w)
        size += len(w) + 1
    return " ".join(out)[:n]


def stamp(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % int((t % 1) * 1000)


def line(o):
    return json.dumps(o, separators=(",", ":"), ensure_ascii=False) + "\n"


def uid():
    return "%08x-%04x-%04x-%04x-%012x" % tuple(rng.getrandbits(b) for b in (32, 16, 16, 16, 48))


def codex_thread(f, t, thread, session, cwd, budget, sub):
    meta = {"session_id": session, "id": thread, "timestamp": stamp(t), "cwd": cwd,
            "originator": "codex_exec", "cli_version": "0.177.4",
            "source": {"subagent": {"thread_spawn": {"parent_thread_id": session}}} if sub else "exec",
            "thread_source": "subagent" if sub else "user",
            "base_instructions": {"text": text(15000)}, "git": {"branch": "main"}}
    if sub:
        meta["parent_thread_id"] = session
    f.write(line({"timestamp": stamp(t), "type": "session_meta", "payload": meta}))
    size = 0
    while size < budget:
        t += rng.uniform(5, 60)
        turn = uid()
        out = [line({"timestamp": stamp(t), "type": "turn_context", "payload": {"turn_id": turn, "cwd": cwd}}),
               line({"timestamp": stamp(t), "type": "response_item", "payload": {
                   "type": "message", "role": "user",
                   "content": [{"type": "input_text", "text": "<environment_context>" + text(300) + "</environment_context>"}],
                   "internal_chat_message_metadata_passthrough": {"turn_id": turn, "content_item_kinds": ["environments.environment_context"],
                                                                  "content_item_metadata": [{"provenance": {"type": "harness"}}]}}}),
               line({"timestamp": stamp(t), "type": "response_item", "payload": {
                   "type": "message", "role": "user", "content": [{"type": "input_text", "text": text(rng.randint(20, 800))}],
                   "internal_chat_message_metadata_passthrough": {"turn_id": turn, "content_item_kinds": ["user.text"],
                                                                  "content_item_metadata": [{"provenance": {"type": "user"}}]}}})]
        for _ in range(rng.randint(2, 8)):
            t += rng.uniform(0.5, 10)
            call = "call_%x" % rng.getrandbits(64)
            if rng.random() < 0.5:
                path = "%s/src/mod%d.py" % (cwd, rng.randint(0, 200))
                body = text(rng.randint(500, 6000))
                out.append(line({"timestamp": stamp(t), "type": "response_item", "payload": {
                    "type": "custom_tool_call", "status": "completed", "call_id": call, "name": "apply_patch",
                    "input": "*** Begin Patch\n*** Update File: " + path + "\n" + body + "\n*** End Patch\n"}}))
                out.append(line({"timestamp": stamp(t), "type": "event_msg", "payload": {
                    "type": "item_completed", "thread_id": thread, "turn_id": turn, "item": {
                        "type": "FileChange", "id": call, "changes": {path: {"type": "update", "unified_diff": body, "move_path": None}},
                        "status": "completed" if rng.random() < 0.95 else "failed", "stdout": "Success.", "stderr": ""}}}))
            else:
                output = text(rng.randint(2000, 60000))
                out.append(line({"timestamp": stamp(t), "type": "response_item", "payload": {
                    "type": "function_call", "name": "exec_command", "arguments": json.dumps({"cmd": "ls"}), "call_id": call}}))
                out.append(line({"timestamp": stamp(t), "type": "event_msg", "payload": {
                    "type": "item_completed", "thread_id": thread, "turn_id": turn, "item": {
                        "type": "CommandExecution", "id": call, "command": ["/bin/bash", "-lc", "ls"],
                        "status": "completed", "aggregated_output": output, "exit_code": 0}}}))
                out.append(line({"timestamp": stamp(t), "type": "response_item", "payload": {
                    "type": "function_call_output", "call_id": call, "output": output}}))
            out.append(line({"timestamp": stamp(t), "type": "event_msg", "payload": {
                "type": "token_count", "info": {"total_token_usage": {"input_tokens": 120, "output_tokens": 30}}}}))
        out.append(line({"timestamp": stamp(t), "type": "response_item", "payload": {
            "type": "message", "role": "assistant", "content": [{"type": "output_text", "text": text(rng.randint(100, 2000))}]}}))
        for l in out:
            f.write(l)
            size += len(l.encode())
    return t


def codex(home, total):
    t, n, written = 1.8e9, 0, 0
    while written < total:
        n += 1
        day = time.strftime("%Y/%m/%d", time.gmtime(t))
        d = os.path.join(home, ".codex", "sessions", day)
        os.makedirs(d, exist_ok=True)
        session = uid()
        cwd = "/home/dev/src/p%d" % (n % 4)
        budget = rng.randint(1, 5) << 20
        path = os.path.join(d, "rollout-%s-%s.jsonl" % (time.strftime("%Y-%m-%dT%H-%M-%S", time.gmtime(t)), session))
        with open(path, "w") as f:
            t = codex_thread(f, t, session, session, cwd, budget, False)
        written += os.path.getsize(path)
        if n % 4 == 0:
            child = uid()
            path = os.path.join(d, "rollout-%s-%s.jsonl" % (time.strftime("%Y-%m-%dT%H-%M-%S", time.gmtime(t)), child))
            with open(path, "w") as f:
                codex_thread(f, t, child, session, cwd, budget // 4, True)
            written += os.path.getsize(path)
        t += 3600


def gemini_chat(f, t, session, budget, sub):
    f.write(line({"sessionId": session, "projectHash": "%064x" % rng.getrandbits(256), "startTime": stamp(t),
                  "lastUpdated": stamp(t), "kind": "subagent" if sub else "main"}))
    f.write(line({"id": uid(), "timestamp": stamp(t), "type": "user",
                  "content": [{"text": "<session_context>\n" + text(2000) + "\n</session_context>"}]}))
    size, ids = 0, []
    while size < budget:
        t += rng.uniform(5, 60)
        out = [line({"id": uid(), "timestamp": stamp(t), "type": "user", "content": [{"text": text(rng.randint(20, 800))}]}),
               line({"$set": {"lastUpdated": stamp(t)}})]
        for _ in range(rng.randint(2, 8)):
            t += rng.uniform(0.5, 10)
            rid = uid()
            ids.append(rid)
            tool = rng.choice(("write_file", "replace", "read_file", "run_shell_command"))
            path = "/home/dev/src/demo/src/mod%d.py" % rng.randint(0, 200)
            content = text(rng.randint(500, 8000))
            call = {"id": tool + "_%x" % rng.getrandbits(48), "name": tool, "args": {"file_path": path, "content": content},
                    "status": "scheduled", "timestamp": stamp(t), "description": text(600)}
            record = {"id": rid, "timestamp": stamp(t), "type": "gemini", "content": "", "thoughts": [],
                      "tokens": {"input": 120, "output": 30}, "model": "gemini-2.5-pro"}
            out.append(line(record))
            out.append(line(dict(record, toolCalls=[call])))
            done = dict(call, status="success" if rng.random() < 0.95 else "error", timestamp=stamp(t + 0.2),
                        result=[{"functionResponse": {"id": call["id"], "name": tool, "response": {"output": text(rng.randint(200, 20000))}}}],
                        resultDisplay={"fileDiff": content, "originalContent": text(2000), "newContent": content})
            out.append(line(dict(record, toolCalls=[done])))
            out.append(line({"id": uid(), "timestamp": stamp(t + 0.3), "type": "user",
                             "content": [{"functionResponse": {"id": call["id"], "name": tool, "response": {"output": "ok"}}}]}))
            out.append(line({"$set": {"lastUpdated": stamp(t + 0.3)}}))
        for l in out:
            f.write(l)
            size += len(l.encode())
    f.write(line({"$patch": {"updates": [{"id": i, "content": [{"text": "x"}]} for i in ids[:50]]}}))
    return t


def gemini(home, total):
    t, n, written = 1.8e9, 0, 0
    while written < total:
        n += 1
        project = os.path.join(home, ".gemini", "tmp", "p%d" % (n % 4))
        chats = os.path.join(project, "chats")
        os.makedirs(chats, exist_ok=True)
        with open(os.path.join(project, ".project_root"), "w") as f:
            f.write("/home/dev/src/p%d" % (n % 4))
        session = uid()
        budget = rng.randint(1, 5) << 20
        path = os.path.join(chats, "session-%s-%s.jsonl" % (time.strftime("%Y-%m-%dT%H-%M", time.gmtime(t)), session[:8]))
        with open(path, "w") as f:
            t = gemini_chat(f, t, session, budget, False)
        written += os.path.getsize(path)
        if n % 4 == 0:
            d = os.path.join(chats, session)
            os.makedirs(d, exist_ok=True)
            path = os.path.join(d, uid() + ".jsonl")
            with open(path, "w") as f:
                gemini_chat(f, t, uid(), budget // 4, True)
            written += os.path.getsize(path)
        t += 3600


def copilot_event(kind, t, data, agent=None):
    o = {"type": kind, "data": data, "id": uid(), "timestamp": stamp(t), "parentId": uid()}
    if agent:
        o["agentId"] = agent
    return line(o)


def copilot_session(f, t, session, cwd, budget):
    f.write(copilot_event("session.start", t, {"sessionId": session, "version": 1, "producer": "copilot-agent",
                                               "copilotVersion": "1.0.102", "startTime": stamp(t),
                                               "context": {"cwd": cwd, "gitRoot": cwd, "branch": "main"}}))
    size = 0
    while size < budget:
        t += rng.uniform(5, 60)
        prompt = text(rng.randint(20, 800))
        out = [copilot_event("hook.start", t, {"hookInvocationId": uid(), "hookType": "userPromptSubmitted",
                                               "input": {"sessionId": session, "prompt": prompt,
                                                         "timestamp": int(t * 1000), "cwd": cwd}}),
               copilot_event("user.message", t, {"content": prompt, "transformedContent": text(3000),
                                                 "delivery": "idle", "interactionId": uid()}),
               copilot_event("system.message", t, {"content": text(rng.randint(2000, 12000)), "role": "system"})]
        agent = uid() if rng.random() < 0.25 else None
        if agent:
            out.append(copilot_event("user.message", t, {"content": text(200), "source": "agent-" + session}, agent))
        for _ in range(rng.randint(2, 8)):
            t += rng.uniform(0.5, 10)
            tool = rng.choice(("create", "edit", "view", "bash"))
            path = "%s/src/mod%d.py" % (cwd, rng.randint(0, 200))
            content = text(rng.randint(500, 8000))
            args = {"command": text(80)} if tool == "bash" else {"path": path, "file_text": content}
            out.append(copilot_event("assistant.message", t, {"content": text(rng.randint(100, 2000)),
                                                              "toolRequests": [{"name": tool, "arguments": args}]}, agent))
            out.append(copilot_event("tool.execution_start", t, {"toolName": tool, "arguments": args}, agent))
            edits = [{"path": path, "kind": tool}] if tool in ("create", "edit") else None
            if edits:
                out.append(copilot_event("hook.start", t + 0.1, {"hookType": "postToolUse", "input": {
                    "sessionId": agent or session, "timestamp": int((t + 0.1) * 1000), "cwd": cwd, "toolName": tool,
                    "toolArgs": args, "toolResult": {"resultType": "success"}}}, agent))
            out.append(copilot_event("tool.execution_complete", t + 0.2, {
                "success": rng.random() < 0.95, "fileEdits": edits,
                "result": {"content": text(rng.randint(200, 20000)), "detailedContent": content}}, agent))
            out.append(copilot_event("session.usage_record", t + 0.2, {"usage": {"input": 120, "output": 30}}))
        for l in out:
            f.write(l)
            size += len(l.encode())
    return t


def copilot(home, total):
    t, n, written = 1.8e9, 0, 0
    while written < total:
        n += 1
        session = uid()
        d = os.path.join(home, ".copilot", "session-state", session)
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, "events.jsonl")
        with open(path, "w") as f:
            t = copilot_session(f, t, session, "/home/dev/src/p%d" % (n % 4), rng.randint(1, 5) << 20)
        written += os.path.getsize(path)
        t += 3600


def qwen_file(f, t, session, cwd, budget, sub):
    head = {"sessionId": session, "cwd": cwd, "version": "0.24.4", "gitBranch": "main"}
    if sub:
        head["isSidechain"] = True
    size = 0
    while size < budget:
        t += rng.uniform(5, 60)
        out = []
        user = dict(head, uuid=uid(), parentUuid=uid(), timestamp=stamp(t), type="user",
                    message={"role": "user", "parts": [{"text": text(rng.randint(20, 800))}]})
        if not sub:
            user["provenance"] = "real_user"
        out.append(line(user))
        for _ in range(rng.randint(2, 8)):
            t += rng.uniform(0.5, 10)
            out.append(line(dict(head, uuid=uid(), timestamp=stamp(t), type="system", subtype="ui_telemetry",
                                 provenance="system", systemPayload={"uiEvent": {"text": text(rng.randint(500, 4000))}})))
            tool = rng.choice(("write_file", "edit", "read_file", "run_shell_command"))
            call = "call_%x" % rng.getrandbits(64)
            path = "%s/src/mod%d.py" % (cwd, rng.randint(0, 200))
            content = text(rng.randint(500, 8000))
            out.append(line(dict(head, uuid=uid(), timestamp=stamp(t), type="assistant", message={"role": "model", "parts": [
                {"text": text(rng.randint(100, 1500))},
                {"functionCall": {"id": call, "name": tool, "args": {"file_path": path, "content": content}}}]})))
            result = {"functionResponse": {"id": call, "name": tool, "response": {"output": text(rng.randint(200, 20000))}}}
            o = dict(head, uuid=uid(), timestamp=stamp(t + 0.2), type="tool_result",
                     message={"role": "user", "parts": [result]})
            if not sub:
                o["provenance"] = "tool_result"
                o["toolCallResult"] = {"callId": call, "status": "success" if rng.random() < 0.95 else "error",
                                       "resultDisplay": {"fileDiff": content, "filePath": path,
                                                         "originalContent": text(2000), "newContent": content}}
            out.append(line(o))
        for l in out:
            f.write(l)
            size += len(l.encode())
    return t


def qwen(home, total):
    t, n, written = 1.8e9, 0, 0
    while written < total:
        n += 1
        cwd = "/home/dev/src/p%d" % (n % 4)
        project = os.path.join(home, ".qwen", "projects", cwd.replace("/", "-"))
        os.makedirs(os.path.join(project, "chats"), exist_ok=True)
        session = uid()
        budget = rng.randint(1, 5) << 20
        path = os.path.join(project, "chats", session + ".jsonl")
        with open(path, "w") as f:
            t = qwen_file(f, t, session, cwd, budget, False)
        written += os.path.getsize(path)
        if n % 4 == 0:
            d = os.path.join(project, "subagents", session)
            os.makedirs(d, exist_ok=True)
            path = os.path.join(d, "agent-general-purpose-call_%x.jsonl" % rng.getrandbits(48))
            with open(path, "w") as f:
                qwen_file(f, t, session, cwd, budget // 4, True)
            written += os.path.getsize(path)
        t += 3600


if __name__ == "__main__":
    kind, home, mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
    {"codex": codex, "gemini": gemini, "copilot": copilot, "qwen": qwen}[kind](home, mb << 20)
