/*
 * Picks the store's backend from the location text: PostgreSQL for its two URI schemes, SQLite for
 * any other text.
 */
#include "store/open_store.h"

#include "store/postgres_store.h"
#include "store/sqlite_store.h"

namespace posyvaled {

bool IsPostgresUri(std::string_view location) {
  // rfind starting at position 0 can only match at the start, so this is a prefix test.
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> OpenStore(const std::string& location, std::ostream* log) {
  if (IsPostgresUri(location)) return std::make_unique<PostgresStore>(location, log);
  return std::make_unique<SqliteStore>(location);
}

}  // namespace posyvaled
