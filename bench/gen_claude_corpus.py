#!/usr/bin/env python3
"""Writes a synthetic ~/.claude/projects tree of Claude Code transcripts.

usage: gen_claude_corpus.py OUT_DIR SIZE_MB [--giant]

The mix follows what real sessions hold: most bytes are large tool results
(file reads, command output) and bookkeeping lines; between them typed prompts,
Write/Edit results, assistant turns, sidechain (sub-agent) lines and sub-agent
transcripts under <session>/subagents/. With --giant, one transcript also holds
lines of 8 and 16 MiB (parsed) and one of 20 MiB (skipped unparsed).
"""
import json
import os
import random
import sys

rng = random.Random(42)
WORDS = ("the of and to in is for on that with as this by from at be are it an or was "
         "function return const value error file path test build import class self none").split()


# Real transcripts (see the agent fixtures) hold about 0.7% backslashes, from
# the line breaks, quotes and tabs of code and command output, and 0.2% bytes
# outside ASCII (Claude Code writes them unescaped); so does the text here.
SPECIAL = ("\n",) * 10 + ("\"x\"", "\t", "é", "→")


def text(n):
    out = []
    size = 0
    while size < n:
        w = rng.choice(WORDS)
        if rng.random() < 0.037:
            w += rng.choice(SPECIAL)
        out.append(w)
        size += len(w) + 1
    return " ".join(out)[:n]


def stamp(t):
    whole = int(t)
    ms = int((t - whole) * 1000)
    import time
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(whole)) + ".%03dZ" % ms


def base(kind, t, session, cwd, sidechain=False):
    return {"parentUuid": None, "isSidechain": sidechain, "userType": "external", "cwd": cwd,
            "sessionId": session, "version": "2.1.348", "gitBranch": "main", "type": kind,
            "uuid": "%032x" % rng.getrandbits(128), "timestamp": stamp(t)}


def session_lines(session, cwd, t, budget, sidechain=False):
    """Yields (line, t) until `budget` bytes were produced."""
    produced = 0
    while produced < budget:
        r = rng.random()
        t += rng.uniform(0.5, 20)
        if r < 0.06 and not sidechain:
            o = base("user", t, session, cwd)
            o["message"] = {"role": "user", "content": text(rng.randint(20, 600))}
        elif r < 0.30:
            o = base("assistant", t, session, cwd, sidechain)
            path = "%s/src/mod%d.py" % (cwd, rng.randint(0, 300))
            o["message"] = {"id": "msg_x", "type": "message", "role": "assistant", "model": "m",
                            "content": [{"type": "text", "text": text(rng.randint(50, 1500))},
                                        {"type": "tool_use", "id": "toolu_x", "name": rng.choice(["Read", "Write", "Edit", "Bash"]),
                                         "input": {"file_path": path, "content": text(rng.randint(100, 4000))}}],
                            "usage": {"input_tokens": 100, "output_tokens": 50}}
        elif r < 0.45:
            o = base("user", t, session, cwd, sidechain)
            path = "%s/src/mod%d.py" % (cwd, rng.randint(0, 300))
            o["message"] = {"role": "user", "content": [{"tool_use_id": "toolu_x", "type": "tool_result", "content": "ok"}]}
            o["toolUseResult"] = {"type": rng.choice(["create", "update"]), "filePath": path,
                                  "content": text(rng.randint(200, 8000)),
                                  "structuredPatch": [{"oldStart": 1, "lines": [text(80) for _ in range(5)]}]}
        elif r < 0.75:
            # A big tool result: a file read or command output.
            o = base("user", t, session, cwd, sidechain)
            body = text(rng.randint(5000, 120000))
            o["message"] = {"role": "user", "content": [{"tool_use_id": "toolu_x", "type": "tool_result", "content": body}]}
            o["toolUseResult"] = {"type": "text", "file": {"filePath": "%s/README.md" % cwd, "content": body, "numLines": 100}}
        else:
            o = {"type": rng.choice(["attachment", "api-request", "queue-operation", "system"]),
                 "sessionId": session, "timestamp": stamp(t), "attachment": {"content": text(rng.randint(100, 20000))}}
        line = json.dumps(o, separators=(",", ":"), ensure_ascii=False) + "\n"
        produced += len(line)
        yield line


def giant(size, session, cwd, path):
    o = base("user", 1.8e9, session, cwd)
    o["toolUseResult"] = {"filePath": path, "content": ""}
    o["message"] = {"role": "user", "content": [{"type": "tool_result", "content": ""}]}
    s = json.dumps(o, separators=(",", ":"))
    pad = size - len(s) - 1
    return s.replace('"content":""}', '"content":"' + "x" * pad + '"}', 1) + "\n"


def main():
    out, size_mb = sys.argv[1], int(sys.argv[2])
    target = size_mb << 20
    written = 0
    n = 0
    t = 1.7e9
    while written < target:
        proj = "-home-dev-src-proj%d" % (n % 7)
        cwd = "/home/dev/src/proj%d" % (n % 7)
        session = "%08x-0000-4000-8000-%012x" % (n, n)
        d = os.path.join(out, proj)
        os.makedirs(d, exist_ok=True)
        budget = rng.randint(2, 30) << 20
        with open(os.path.join(d, session + ".jsonl"), "w") as f:
            for line in session_lines(session, cwd, t, budget):
                f.write(line)
                written += len(line)
        if n % 3 == 0:
            sd = os.path.join(d, session, "subagents")
            os.makedirs(sd, exist_ok=True)
            with open(os.path.join(sd, "agent-%x.jsonl" % n), "w") as f:
                for line in session_lines(session, cwd, t, budget // 4, sidechain=True):
                    f.write(line)
                    written += len(line)
        t += 86400
        n += 1
    if "--giant" in sys.argv:
        d = os.path.join(out, "-home-dev-src-giant")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "giant-session.jsonl"), "w") as f:
            for mb in (8, 16, 20):
                f.write(giant((mb << 20) - (1 if mb == 16 else 0), "giant-session", "/home/dev/src/giant", "/home/dev/src/giant/%dmb.txt" % mb))
    print("%s: %d sessions, %d MiB" % (out, n, written >> 20))


main()
