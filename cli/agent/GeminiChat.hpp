#pragma once
// Gemini CLI's chats: ~/.gemini/tmp/<project>/chats/session-<time>-<id>.jsonl
// (the home is $GEMINI_CLI_HOME when set), and a sub-agent's chat in
// chats/<parent session>/<child>.jsonl. A chat is JSON lines, but not only
// appended to: a record is written again under its id as a tool call moves
// on (the last copy counts), {"$set": ...} changes the chat's own fields and
// {"$patch": {"updates": [...]}} earlier records. So a chat is read whole and
// its records settled before any of them is taken for a prompt or an edit.
//
// Records carry neither the folder nor the branch: the folder is the
// project's (tmp/<project>/.project_root, or projects.json), and the writer
// detects the branch from it. The first user record of a chat is the
// <session_context> Gemini CLI injects, not a prompt; a sub-agent's prompt
// was delegated.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/agent/AgentPaths.hpp"
#include "cli/store/Event.hpp"

namespace cli::agent {

// Every chat and sub-agent chat under tmp/*/chats, newest first.
std::vector<std::string> GeminiChats();

// The sub-agent chats of the session `sessionId` whose chat is `chat`.
std::vector<std::string> GeminiSubagentChats(const std::string& chat, const std::string& sessionId);

// The events of a chat whose complete lines end past `offset` (the whole
// chat, settled); none when nothing was completed since. `*newOffset` ends at
// the last line feed. At a complete line that is not JSON the read stops with
// `*badLine` set (counted from the chat's start, which `err` names) and no
// events.
bool ReadGeminiChat(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                    int64_t* newOffset, int64_t* badLine, std::string* err);

}  // namespace cli::agent
