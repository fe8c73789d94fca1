#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "store/store.h"

namespace posyvaled {

// True for a store location that names a PostgreSQL database.
bool IsPostgresUri(std::string_view location);

// Opens the store at `location`: a postgresql:// (or postgres://) URI, or
// else the path of an SQLite database file. A PostgreSQL store says in
// `log` when its link to the database was lost and when it is back.
std::unique_ptr<Store> OpenStore(const std::string& location, std::ostream* log = nullptr);

}  // namespace posyvaled
