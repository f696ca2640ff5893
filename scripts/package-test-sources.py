#!/usr/bin/env python3
"""Prints, as sources.list lines, the Debian bookworm sources among the apt
source files given (one-line .list and deb822 .sources), so that a fresh
system is made from the same mirror as this machine's and from nothing else."""
import re
import sys


def debian(uri, suite):
    return re.search(r"/debian(-security)?/?$", uri) and suite.startswith("bookworm")


def one_line(text):
    for line in text.splitlines():
        line = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
        if len(line) >= 4 and line[0] == "deb" and debian(line[1], line[2]):
            yield f"deb {line[1]} {line[2]} {' '.join(line[3:])}"


def deb822(text):
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.split()
        if fields.get("enabled", ["yes"])[0] == "no" or "deb" not in fields.get("types", []):
            continue
        for uri in fields.get("uris", []):
            for suite in fields.get("suites", []):
                if debian(uri, suite):
                    yield f"deb {uri} {suite} {' '.join(fields.get('components', []))}"


lines = []
for path in sys.argv[1:]:
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    if path.endswith(".list"):
        lines += one_line(text)
    elif path.endswith(".sources"):
        lines += deb822(text)
print("\n".join(dict.fromkeys(lines)))
