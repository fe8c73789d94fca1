/*
 * Moves the whole contents of an SQLite store into an empty PostgreSQL store inside one PostgreSQL
 * transaction. ReadRows turns each SQLite row into PgParam values. CopyRows replays those rows as
 * parameterised INSERTs that keep the original ids. ContinueAfter then moves each PostgreSQL
 * sequence past both the copied ids and the largest number SQLite's sqlite_sequence records. Any
 * throw between BEGIN and COMMIT leads to ROLLBACK, so no copied row is left behind.
 */
#include "store/store_copy.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <vector>

#include "store/postgres_store.h"
#include "store/sqlite_store.h"

namespace posyvaled {
namespace {

// Reads every row of an SQLite query; each column comes out as a bytea
// parameter when it is text, as a number otherwise, or as NULL.
std::vector<std::vector<PgParam>> ReadRows(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  // A prepare failure, such as a table the file does not have, throws before any row is read.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    throw StoreError(std::string("cannot read the SQLite database: ") + sqlite3_errmsg(db));
  }
  std::vector<std::vector<PgParam>> rows;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // emplace_back returns a reference to the new, empty row, which the column loop fills in
    // select order; that order is what binds to $1, $2 and so on of the INSERT.
    std::vector<PgParam>& row = rows.emplace_back();
    for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
      switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
          row.push_back(PgParam::Null());
          break;
        case SQLITE_INTEGER:
          row.push_back(PgParam::Number(sqlite3_column_int64(stmt, column)));
          break;
        // Every type but NULL and INTEGER is read through sqlite3_column_blob, so text bytes go
        // over unchanged, whatever their encoding. A zero-length value can yield a null pointer,
        // which becomes an empty string_view rather than NULL.
        default: {
          const void* bytes = sqlite3_column_blob(stmt, column);
          int size = sqlite3_column_bytes(stmt, column);
          row.push_back(PgParam::Bytes(
              bytes ? std::string_view(static_cast<const char*>(bytes), size) : std::string_view()));
        }
      }
    }
  }
  // The message is copied before sqlite3_finalize and the throw comes after it, so the statement
  // is released on error too; a step loop that ended with anything but SQLITE_DONE is an error.
  std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (!error.empty()) throw StoreError("cannot read the SQLite database: " + error);
  return rows;
}

// Loads every row first, then runs `insert` once per row with that row as its parameters, and
// returns the number of rows copied. The select's columns and the insert's placeholders must match
// in count and order.
int CopyRows(sqlite3* db, PgConnection& pg, const char* select, const char* insert) {
  std::vector<std::vector<PgParam>> rows = ReadRows(db, select);
  for (const std::vector<PgParam>& row : rows) pg.Run(insert, row);
  return static_cast<int>(rows.size());
}

// The largest number SQLite ever gave out for each AUTOINCREMENT table.
std::map<std::string, long long> Sequences(sqlite3* db) {
  std::map<std::string, long long> sequences;
  // row[1] arrives as a Number parameter whose value std::stoll parses back. A table with no
  // sqlite_sequence entry gets none here, and operator[] at the call site then yields 0 for it.
  for (const std::vector<PgParam>& row : ReadRows(db, "SELECT name, seq FROM sqlite_sequence;")) {
    sequences[row[0].value] = std::stoll(row[1].value);
  }
  return sequences;
}

// Makes the next number of a PostgreSQL sequence come after `largest_used`.
void ContinueAfter(PgConnection& pg, const char* sequence, const char* largest_in_table,
                   long long largest_used) {
  // `largest_in_table` gives one row and one column, NULL on an empty table, which counts as 0.
  PgResult largest = pg.Run(largest_in_table);
  long long value = std::max(largest_used, largest.IsNull(0, 0) ? 0 : largest.Int64(0, 0));
  // setval with two arguments marks the value as used, so the next nextval returns value + 1.
  // Example: SQLite's counter at 12 and the table's largest id at 9 set the sequence to 12, and
  // the next row gets 13. When both are 0 the sequence is left untouched.
  if (value > 0) {
    pg.Run((std::string("SELECT setval('") + sequence + "', $1);").c_str(),
           {PgParam::Number(value)});
  }
}

}  // namespace

// Both stores live only for this call; SQLite is read through its raw handle, and every write goes
// through the PostgreSQL connection inside the transaction opened below.
CopyCounts CopySqliteToPostgres(const std::string& sqlite_path, const std::string& postgres_uri) {
  // Opening brings an older SQLite file to the current schema first.
  SqliteStore sqlite(sqlite_path);
  PostgresStore postgres(postgres_uri);
  sqlite3* db = sqlite.Database();
  PgConnection& pg = postgres.Connection();

  pg.Run("BEGIN;");
  try {
    // The exclusive lock lasts until COMMIT or ROLLBACK and keeps other sessions from writing
    // accounts, so no account can appear between the emptiness check and the copy.
    pg.Run("LOCK TABLE accounts IN EXCLUSIVE MODE;");
    if (pg.Run("SELECT 1 FROM accounts LIMIT 1;").Rows() != 0) {
      throw StoreError("the PostgreSQL database already has accounts; copy only into an empty one");
    }
    CopyCounts counts;
    // Accounts come first, in user number order; the sixteen selected columns map one to one onto
    // $1 to $16.
    counts.accounts = CopyRows(
        db,
        pg,
        "SELECT user_number, login_id, password_hash, handle_name, appearance, last_x, last_y,"
        " last_map, profile_text, points, health, recovery_email, recovery_token_hash,"
        " recovery_expires_at, banned_until, last_bonus_day FROM accounts ORDER BY user_number;",
        "INSERT INTO accounts (user_number, login_id, password_hash, handle_name, appearance,"
        " last_x, last_y, last_map, profile_text, points, health, recovery_email,"
        " recovery_token_hash, recovery_expires_at, banned_until, last_bonus_day)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16);");
    counts.items = CopyRows(db, pg, "SELECT item_id, user_number, item_code FROM inventory;",
                            "INSERT INTO inventory (item_id, user_number, item_code)"
                            " VALUES ($1, $2, $3);");
    counts.presents = CopyRows(db, pg, "SELECT item_id, item_code, x, y, map FROM presents;",
                               "INSERT INTO presents (item_id, item_code, x, y, map)"
                               " VALUES ($1, $2, $3, $4, $5);");
    // SQLite keeps delivered as an integer; the select turns it into 0 or 1, and the insert casts
    // $7 through integer to boolean.
    counts.postcards = CopyRows(
        db, pg,
        "SELECT card_id, sender, recipient, subject, message, sent_at, delivered != 0"
        " FROM postcards;",
        "INSERT INTO postcards (card_id, sender, recipient, subject, message, sent_at, delivered)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7::integer::boolean);");
    counts.news = CopyRows(db, pg, "SELECT news_id, posted_at, text FROM news;",
                           "INSERT INTO news (news_id, posted_at, text) VALUES ($1, $2, $3);");
    counts.board_posts = CopyRows(
        db, pg, "SELECT post_id, user_number, posted_at, text FROM board_posts;",
        "INSERT INTO board_posts (post_id, user_number, posted_at, text) VALUES ($1, $2, $3, $4);");
    counts.reports = CopyRows(
        db, pg, "SELECT report_id, reporter, reported, reason, excerpt, reported_at FROM reports;",
        "INSERT INTO reports (report_id, reporter, reported, reason, excerpt, reported_at)"
        " VALUES ($1, $2, $3, $4, $5, $6);");
    // SQLite's counters can exceed what the tables still hold once rows have been deleted, so they
    // are read separately from the table maxima.
    std::map<std::string, long long> used = Sequences(db);
    ContinueAfter(pg, "accounts_user_number_seq", "SELECT MAX(user_number) FROM accounts;",
                  used["accounts"]);
    // Inventory and presents draw ids from one sequence, so it must pass the larger id in either
    // table; GREATEST skips a NULL side, and SQLite's own counter is read from its inventory
    // entry.
    ContinueAfter(pg, "item_ids",
                  "SELECT GREATEST((SELECT MAX(item_id) FROM inventory),"
                  " (SELECT MAX(item_id) FROM presents));",
                  used["inventory"]);
    ContinueAfter(pg, "postcards_card_id_seq", "SELECT MAX(card_id) FROM postcards;",
                  used["postcards"]);
    ContinueAfter(pg, "news_news_id_seq", "SELECT MAX(news_id) FROM news;", used["news"]);
    ContinueAfter(pg, "board_posts_post_id_seq", "SELECT MAX(post_id) FROM board_posts;",
                  used["board_posts"]);
    ContinueAfter(pg, "reports_report_id_seq", "SELECT MAX(report_id) FROM reports;",
                  used["reports"]);
    // Only the commit makes the copy visible to other sessions; counts are returned only after it
    // has run.
    pg.Run("COMMIT;");
    return counts;
  } catch (...) {
    // Any error, the non-empty target included, undoes every insert of this transaction before the
    // exception is rethrown.
    pg.Run("ROLLBACK;");
    throw;
  }
}

}  // namespace posyvaled
