#include "cli/store/Migrate.hpp"

#include "cli/store/DB.hpp"

namespace cli::store {

int MigrateAttribution(DB& db, std::string* err) {
  // The rules arrive with the event writer; until then there is nothing to redo.
  return 0;
}

}  // namespace cli::store
