#pragma once

#include <string>

namespace posyvaled {

// What a copy moved.
struct CopyCounts {
  int accounts = 0;
  int items = 0;
  int presents = 0;
  int postcards = 0;
  int news = 0;
  int board_posts = 0;
  int reports = 0;
};

// Copies every account, item, present, postcard, news entry, board post and report
// of an SQLite database into an empty PostgreSQL database, keeping user
// numbers, item ids, card ids, news ids and post ids, in one transaction. New numbers in PostgreSQL continue after the
// largest the SQLite database ever gave out. Throws StoreError, copying
// nothing, when the PostgreSQL database already has accounts.
CopyCounts CopySqliteToPostgres(const std::string& sqlite_path, const std::string& postgres_uri);

}  // namespace posyvaled
