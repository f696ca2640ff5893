#include "app/core/store/Migrations.hpp"

#include <optional>
#include <string>
#include <vector>

#include "app/core/Log.hpp"
#include "app/core/sampling/Characters.hpp"
#include "app/core/sampling/PathNames.hpp"
#include "app/core/sampling/Titles.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

constexpr const char* kAgentGlyphKey = "backfill_agent_glyph_v1";
constexpr const char* kIdleAllowanceKey = "backfill_idle_allowance_v1";
constexpr const char* kProjectByAgentKey = "backfill_project_by_agent_v1";
constexpr const char* kAttributionFallbacksKey = "backfill_attribution_fallbacks_v1";

void markDone(Database& db, Clock& clock, const char* key) {
  db.dbSetMeta(key, std::to_string(static_cast<int64_t>(clock.wall())));
}

// Runs `update` once per item in one transaction: all of them or, when any
// fails, none, with the reason logged under `label`. A backfill marks itself
// done only after this succeeded, so that the next start tries it again.
template <typename Item, typename Bind>
bool updateAll(Database& db, const std::vector<Item>& items, std::string_view sql,
               std::string_view label, Bind bind) {
  std::string err;
  common::Transaction tx(db.db());
  bool ok = tx.begin(&err);
  if (ok) {
    common::Stmt u(db.db(), sql);
    ok = u.ok();
    if (!ok) err = u.error();
    for (size_t i = 0; ok && i < items.size(); ++i) {
      u.reset();
      bind(u, items[i]);
      if (u.step() != SQLITE_DONE) {
        ok = false;
        err = u.error();
      }
    }
  }
  if (ok) ok = tx.commit(&err);
  if (!ok) log(std::string(label) + ": SQL error: " + (err.empty() ? "unknown" : err));
  return ok;
}

}  // namespace

ExecCount dbExecCounted(Database& db, std::string_view sql, std::string_view label) {
  common::Stmt q(db.db(), sql);
  int rc = q.ok() ? q.step() : SQLITE_ERROR;
  while (rc == SQLITE_ROW) rc = q.step();
  if (rc != SQLITE_DONE) {
    std::string message = q.error();
    if (message.empty()) message = "unknown";
    log(std::string(label) + ": SQL error: " + message);
    return {0, true};
  }
  return {db.db().changes(), false};
}

void migrateAgentGlyphs(Database& db, Clock& clock) {
  if (db.dbGetMeta(kAgentGlyphKey)) return;
  std::vector<int64_t> chosen;
  {
    common::Stmt q(db.db(),
                   "SELECT id, app, title, tool, counted, agent_active FROM heartbeat WHERE title "
                   "<> '' ORDER BY id;");
    if (!q.ok()) return;
    std::optional<std::string> prevApp;
    AgentState prev;
    while (q.step() == SQLITE_ROW) {
      std::string app = q.text(1);
      AgentState state = agentState(q.text(2));
      bool agentTool = agentNames().count(lowercased(q.text(3))) > 0;
      bool alreadyAgent = q.int64(4) == 1 && q.int64(5) == 1;
      // The spinner moved between two samples of the same window: the agent
      // was working even if nobody touched the machine.
      if (agentTool && !alreadyAgent && prevApp && *prevApp == app && state.glyph && prev.glyph &&
          *state.glyph != *prev.glyph && state.normalized == prev.normalized)
        chosen.push_back(q.int64(0));
      prevApp = std::move(app);
      prev = std::move(state);
    }
  }
  if (!chosen.empty() &&
      !updateAll(db, chosen,
                 "UPDATE heartbeat SET counted = 1, agent_active = 1, synced = 0 WHERE id = ?;",
                 "backfill_agent_glyph", [](common::Stmt& u, int64_t id) { u.bind(1, id); }))
    return;
  markDone(db, clock, kAgentGlyphKey);
  log("backfill: " + std::to_string(chosen.size()) +
      " rows re-judged as agent activity from recorded spinner frames");
}

void migrateIdleAllowance(Database& db, Clock& clock) {
  if (db.dbGetMeta(kIdleAllowanceKey)) return;
  ExecCount r = dbExecCounted(db,
                              "UPDATE heartbeat SET counted = 1, synced = 0\n"
                              " WHERE counted = 0 AND source IS NULL AND duration_ms > 0\n"
                              "   AND idle_seconds + duration_ms / 1000 <= "
                              "900"
                              ";",
                              "backfill_idle_allowance");
  if (r.failed) return;
  markDone(db, clock, kIdleAllowanceKey);
  if (r.changed > 0)
    log("backfill: " + std::to_string(r.changed) +
        " rows re-judged as present under the 15-minute idle allowance");
}

void migrateProjectByAgent(Database& db, Clock& clock) {
  if (db.dbGetMeta(kProjectByAgentKey)) return;
  db.db().exec("DROP TABLE IF EXISTS temp.attr;");
  ExecCount pick = dbExecCounted(
      db,
      "CREATE TEMP TABLE attr AS SELECT id, pn, repo, branch FROM ( SELECT h.id AS id, "
      "h2.project_name AS pn, h2.repo AS repo, h2.branch AS branch, ROW_NUMBER() OVER (PARTITION "
      "BY h.id ORDER BY abs(h2.ts - h.ts)) AS rn FROM heartbeat h JOIN heartbeat h2 ON h2.source "
      "= 'claude-transcript' AND h2.project_name IS NOT NULL AND h2.ts BETWEEN h.ts - 900 AND "
      "h.ts + 900 WHERE h.source IS NULL AND h.counted = 1 AND h.project_name IS NULL AND "
      "COALESCE(h.title, '') = '' AND (COALESCE(h.tool, '') <> '' OR lower(h.app) IN "
      "('terminal', 'iterm', 'iterm2', 'warp', 'ghostty', 'alacritty', 'kitty', 'wezterm', "
      "'hyper', 'tabby')) ) WHERE rn = 1;",
      "backfill_project_by_agent (pick)");
  if (pick.failed) return;
  ExecCount apply = dbExecCounted(
      db,
      "UPDATE heartbeat SET project_name = (SELECT pn FROM temp.attr WHERE attr.id = "
      "heartbeat.id), repo = (SELECT repo FROM temp.attr WHERE attr.id = heartbeat.id), project = "
      "COALESCE(project, (SELECT repo FROM temp.attr WHERE attr.id = heartbeat.id)), branch = "
      "COALESCE(branch, (SELECT branch FROM temp.attr WHERE attr.id = heartbeat.id)), inferred = "
      "1, synced = 0 WHERE id IN (SELECT id FROM temp.attr);",
      "backfill_project_by_agent (apply)");
  if (apply.failed) return;
  db.db().exec("DROP TABLE IF EXISTS temp.attr;");
  markDone(db, clock, kProjectByAgentKey);
  if (apply.changed > 0)
    log("backfill: " + std::to_string(apply.changed) +
        " title-less rows attributed to the project of a Claude heartbeat within 15 min (marked "
        "inferred)");
}

void migrateAttributionFallbacks(Database& db, Clock& clock) {
  if (db.dbGetMeta(kAttributionFallbacksKey)) return;
  struct Fix {
    int64_t id;
    std::string name;
    std::optional<std::string> tool, repo;
  };
  std::vector<Fix> fixes;
  {
    common::Stmt q(db.db(),
                   "SELECT id, app, title, tool, project FROM heartbeat WHERE counted = 1 AND "
                   "(project_name IS NULL OR project_name = '') ORDER BY id;");
    if (!q.ok()) return;
    while (q.step() == SQLITE_ROW) {
      std::string app = lowercased(q.text(1));
      std::string project = q.text(4);
      if (app == "powhttp") {
        fixes.push_back({q.int64(0), "powhttp", std::nullopt, std::nullopt});
      } else if (jetBrainsApps().count(app)) {
        if (auto name = jetBrainsProjectName(q.text(2)))
          fixes.push_back({q.int64(0), *name, app, std::nullopt});
      } else if (terminalAppNames().count(app) && !q.text(3).empty() &&
                 common::startsWith(project, "/")) {
        std::string_view folder = lastPathComponent(project);
        if (!folder.empty() && folder != "/")
          fixes.push_back({q.int64(0), std::string(folder), std::nullopt, project});
      }
    }
  }
  if (!fixes.empty() &&
      !updateAll(db, fixes,
                 "UPDATE heartbeat SET project_name = ?, tool = COALESCE(?, tool), repo = "
                 "COALESCE(?, repo), synced = 0 WHERE id = ?;",
                 "backfill_attribution_fallbacks", [](common::Stmt& u, const Fix& f) {
                   u.bind(1, f.name).bind(2, f.tool).bind(3, f.repo).bind(4, f.id);
                 }))
    return;
  markDone(db, clock, kAttributionFallbacksKey);
  if (!fixes.empty())
    log("backfill: " + std::to_string(fixes.size()) +
        " rows got PyCharm/powhttp/terminal directory attribution");
}

void runBackfills(Database& db, Clock& clock) {
  migrateAgentGlyphs(db, clock);
  migrateIdleAllowance(db, clock);
  migrateProjectByAgent(db, clock);
  migrateAttributionFallbacks(db, clock);
}

}  // namespace app
