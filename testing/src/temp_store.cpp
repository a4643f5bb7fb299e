#include "quenra/testing/temp_store.h"

#include <stdexcept>

#include "quenra/db/database.h"

namespace quenra::testing {

SQLite::Database open_store(const TempDir& dir) {
  auto db = open_database(dir.file("quenra.sqlite"));
  if (!db) throw std::runtime_error("cannot open the store: " + db.error());
  return std::move(db).value();
}

}  // namespace quenra::testing
