#include "store/sqlite_store.h"

#include <sqlite3.h>

#include <iterator>

namespace posyvaled {
namespace {

// kSchemaSteps[i] brings a database from schema version i to i + 1; a new
// file runs them all, an older file the ones it lacks.
//
// Every table that belongs to a user refers to accounts(user_number).
// AUTOINCREMENT makes user numbers start at 1 and never come back after a
// deletion, so a number always names the same user. Item ids are made the
// same way: an item keeps its id while it moves between an inventory and
// the scene, and no other item ever gets it.
constexpr const char* kSchemaSteps[] = {
    R"sql(
CREATE TABLE accounts (
  user_number   INTEGER PRIMARY KEY AUTOINCREMENT,
  login_id      TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  handle_name   TEXT,
  appearance    INTEGER NOT NULL DEFAULT 0,
  last_x        INTEGER NOT NULL DEFAULT 300,
  last_y        INTEGER NOT NULL DEFAULT 240,
  last_map      INTEGER NOT NULL DEFAULT 0
);
)sql",
    R"sql(
CREATE TABLE inventory (
  item_id     INTEGER PRIMARY KEY AUTOINCREMENT,
  user_number INTEGER NOT NULL REFERENCES accounts(user_number),
  item_code   TEXT NOT NULL
);
CREATE INDEX inventory_by_user ON inventory(user_number);
CREATE TABLE presents (
  item_id   INTEGER PRIMARY KEY,
  item_code TEXT NOT NULL,
  x         INTEGER NOT NULL,
  y         INTEGER NOT NULL,
  map       INTEGER NOT NULL
);
)sql",
    // Profiles and postcards. A new account starts with 500 points and the
    // full health of 10000 (shown to its user as 100). A card stays in the
    // table after delivery, marked delivered.
    R"sql(
ALTER TABLE accounts ADD COLUMN profile_text TEXT NOT NULL DEFAULT '';
ALTER TABLE accounts ADD COLUMN points INTEGER NOT NULL DEFAULT 500;
ALTER TABLE accounts ADD COLUMN health INTEGER NOT NULL DEFAULT 10000;
CREATE TABLE postcards (
  card_id   INTEGER PRIMARY KEY AUTOINCREMENT,
  sender    INTEGER NOT NULL REFERENCES accounts(user_number),
  recipient INTEGER NOT NULL REFERENCES accounts(user_number),
  subject   TEXT NOT NULL,
  message   TEXT NOT NULL,
  sent_at   INTEGER NOT NULL,
  delivered INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX postcards_waiting ON postcards(recipient, delivered);
)sql",
    // The web sites: the operator's news and the message board. Handle
    // names are looked up when a character is made, to keep them unique.
    R"sql(
CREATE TABLE news (
  news_id   INTEGER PRIMARY KEY AUTOINCREMENT,
  posted_at INTEGER NOT NULL,
  text      TEXT NOT NULL
);
CREATE TABLE board_posts (
  post_id     INTEGER PRIMARY KEY AUTOINCREMENT,
  user_number INTEGER NOT NULL REFERENCES accounts(user_number),
  posted_at   INTEGER NOT NULL,
  text        TEXT NOT NULL
);
CREATE INDEX accounts_by_handle ON accounts(handle_name);
)sql",
    // Accounts the users look after themselves and the operator's
    // moderation: a recovery address with the hash of a pending recovery
    // token, a ban, the day of the last daily bonus, and the users' reports.
    R"sql(
ALTER TABLE accounts ADD COLUMN recovery_email TEXT NOT NULL DEFAULT '';
ALTER TABLE accounts ADD COLUMN recovery_token_hash TEXT;
ALTER TABLE accounts ADD COLUMN recovery_expires_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN banned_until INTEGER NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN last_bonus_day INTEGER NOT NULL DEFAULT 0;
CREATE TABLE reports (
  report_id   INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter    INTEGER NOT NULL REFERENCES accounts(user_number),
  reported    INTEGER NOT NULL REFERENCES accounts(user_number),
  reason      TEXT NOT NULL,
  excerpt     TEXT NOT NULL,
  reported_at INTEGER NOT NULL
);
)sql",
    // The sites' form key and the forms' used tokens, shared by every
    // process on the store.
    R"sql(
CREATE TABLE form_key (
  only_row INTEGER PRIMARY KEY CHECK (only_row = 1),
  secret   BLOB NOT NULL
);
CREATE TABLE used_form_tokens (
  token      TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL
);
CREATE INDEX used_form_tokens_expiry ON used_form_tokens (expires_at);
)sql",
};
// The version is the number of steps, so with six steps a fully upgraded file has user_version 6.
// A file already past a step never runs it again, so a change to an existing step reaches only new
// files.
constexpr int kSchemaVersion = static_cast<int>(std::size(kSchemaSteps));

// Owns one prepared statement.
class Statement {
 public:
  // Prepares the one SQL statement in sql, read up to its terminating NUL because the length is
  // -1. A preparation failure throws StoreError with SQLite's message, and the destructor then
  // does not run.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw StoreError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    }
  }
  // Finalizing releases the prepared statement; copying is deleted so each handle is finalized
  // exactly once.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the bytes when they are bound, so the string_view may point
  // at a temporary that is gone before Step().
  void BindText(int index, std::string_view text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
  }
  // A missing value is stored as SQL NULL, which is how an account without a character keeps
  // handle_name empty.
  void BindOptionalText(int index, const std::optional<std::string>& text) {
    if (text) {
      BindText(index, *text);
    } else {
      Check(sqlite3_bind_null(stmt_, index));
    }
  }
  // Any bind failure, such as an index past the statement's parameters, throws through Check.
  void BindInt(int index, int value) { Check(sqlite3_bind_int(stmt_, index, value)); }
  void BindInt64(int index, long long value) { Check(sqlite3_bind_int64(stmt_, index, value)); }

  // SQLITE_ROW while a row is available, SQLITE_DONE at the end.
  int Step() { return sqlite3_step(stmt_); }

  // The bytes are read as a blob so they come back unconverted, and their size is asked for after
  // the pointer so it matches those bytes. A NULL column gives a null pointer and so an empty
  // string, which is why callers test ColumnIsNull where NULL and empty differ.
  std::string ColumnText(int column) {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
  }
  bool ColumnIsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // ColumnInt reads a 32-bit value; ColumnInt64 is used for times and other values stored as
  // 64-bit.
  int ColumnInt(int column) { return sqlite3_column_int(stmt_, column); }
  long long ColumnInt64(int column) { return sqlite3_column_int64(stmt_, column); }

 private:
  // Only bind calls go through here, hence the fixed wording of the message.
  void Check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("cannot bind value: ") + sqlite3_errmsg(db_));
  }

  // db_ is kept only to fetch the error message of a failed bind.
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// sqlite3_exec runs every statement in the string in turn, which the multi-statement schema steps
// need. Its error text is allocated by SQLite and freed here before the throw.
void Execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw StoreError("database error: " + text);
  }
}

// Runs the statements between construction and Commit() as one
// transaction; rolls back when left without Commit().
class Transaction {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, so another process cannot write between a
  // method's check and its write. If another writer holds the lock, the busy timeout decides how
  // long this waits before throwing.
  explicit Transaction(sqlite3* db) : db_(db) { Execute(db_, "BEGIN IMMEDIATE;"); }
  // The rollback's result is ignored so a destructor never throws; it runs on every early return
  // and every exception after BEGIN.
  ~Transaction() {
    if (!committed_) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // committed_ is set only after COMMIT succeeds, so a failed COMMIT still leads to a rollback in
  // the destructor.
  void Commit() {
    Execute(db_, "COMMIT;");
    committed_ = true;
  }

 private:
  sqlite3* db_;
  bool committed_ = false;
};

// Steps a statement that returns no rows.
void RunToEnd(sqlite3* db, Statement& statement, const char* what) {
  // Any result other than SQLITE_DONE, such as a constraint or foreign-key failure, becomes a
  // StoreError naming the action given in what.
  if (statement.Step() != SQLITE_DONE) {
    throw StoreError(std::string("cannot ") + what + ": " + sqlite3_errmsg(db));
  }
}

}  // namespace

// SQLITE_OPEN_CREATE turns a missing file into a new empty database, which CreateSchema then fills
// from step 0.
SqliteStore::SqliteStore(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails, so it is asked for the message and
    // then closed. A null handle means no memory could be had, and closing null does nothing.
    std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw StoreError("cannot open database " + path + ": " + text);
  }
  // The command line may add accounts while the server has the file open.
  sqlite3_busy_timeout(db_, 5000);
  try {
    // Foreign-key enforcement is a per-connection setting that starts off, so it is switched on at
    // each open. Without it the REFERENCES clauses would accept unknown user numbers.
    Execute(db_, "PRAGMA foreign_keys = ON;");
    CreateSchema();
  } catch (...) {
    // A throwing constructor skips the destructor, so the handle is closed here before rethrowing.
    sqlite3_close(db_);
    throw;
  }
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

void SqliteStore::CreateSchema() {
  Transaction transaction(db_);
  // user_version is 0 in a new file. It is read inside the transaction, so a second process
  // upgrading at the same time waits for the lock and then sees the raised version.
  Statement version(db_, "PRAGMA user_version;");
  int current = version.Step() == SQLITE_ROW ? version.ColumnInt(0) : 0;
  // A file written by a server with more steps is refused rather than opened with columns this
  // code does not know.
  if (current > kSchemaVersion) {
    throw StoreError("database schema version " + std::to_string(current) +
                     " is newer than this server knows");
  }
  // Example: a file at version 3 runs steps 3, 4 and 5 and ends at 6. The steps and the new
  // version share one transaction, so a failing step leaves the file at 3.
  for (int step = current; step < kSchemaVersion; ++step) Execute(db_, kSchemaSteps[step]);
  // The write is skipped when nothing ran, so opening an up-to-date file changes nothing.
  if (current != kSchemaVersion) {
    Execute(db_, ("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";").c_str());
  }
  transaction.Commit();
}

// Returns the new user_number, which AUTOINCREMENT makes larger than any number handed out before.
int SqliteStore::AddAccount(const NewAccount& account) {
  Statement insert(db_,
                   "INSERT INTO accounts (login_id, password_hash, handle_name, appearance,"
                   " last_x, last_y, last_map) VALUES (?, ?, ?, ?, ?, ?, ?);");
  insert.BindText(1, account.login_id);
  insert.BindText(2, account.password_hash);
  insert.BindOptionalText(3, account.handle_name);
  insert.BindInt(4, account.appearance);
  insert.BindInt(5, account.x);
  insert.BindInt(6, account.y);
  insert.BindInt(7, account.map);
  int rc = insert.Step();
  // login_id UNIQUE is the only accounts constraint that bound non-null values can break, so a
  // constraint failure is reported as a taken login ID.
  if (rc == SQLITE_CONSTRAINT) {
    throw DuplicateLoginIdError("login ID \"" + account.login_id + "\" is already taken");
  }
  if (rc != SQLITE_DONE) {
    throw StoreError(std::string("cannot add the account: ") + sqlite3_errmsg(db_));
  }
  return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

namespace {

// The column order here matches the indexes FindAccount reads, 0 to 9, so the two change together.
constexpr const char* kAccountColumns =
    "SELECT user_number, login_id, password_hash, handle_name, appearance, last_x, last_y,"
    " last_map, recovery_email, banned_until FROM accounts";

// The account a statement of kAccountColumns finds with one text key.
std::optional<Account> FindAccount(sqlite3* db, const char* condition, std::string_view key) {
  // condition is appended to the shared SELECT so both finders fill Account from the same columns;
  // its single ? takes key.
  Statement select(db, (std::string(kAccountColumns) + condition).c_str());
  select.BindText(1, key);
  int rc = select.Step();
  // Only the first matching row is read. login_id is unique, but handle_name has only a non-unique
  // index, so for a handle name this is the first match.
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    throw StoreError(std::string("cannot read the account: ") + sqlite3_errmsg(db));
  }
  Account account;
  account.user_number = select.ColumnInt(0);
  account.login_id = select.ColumnText(1);
  account.password_hash = select.ColumnText(2);
  // A NULL handle_name means the account has no character yet and leaves the optional empty.
  if (!select.ColumnIsNull(3)) account.handle_name = select.ColumnText(3);
  account.appearance = select.ColumnInt(4);
  account.x = select.ColumnInt(5);
  account.y = select.ColumnInt(6);
  account.map = select.ColumnInt(7);
  account.recovery_email = select.ColumnText(8);
  account.banned_until = select.ColumnInt64(9);
  return account;
}

}  // namespace

std::optional<Account> SqliteStore::FindByLoginId(std::string_view login_id) {
  return FindAccount(db_, " WHERE login_id = ?;", login_id);
}

std::optional<Account> SqliteStore::FindByHandleName(std::string_view handle_name) {
  // A NULL handle_name never equals a bound value, so accounts without a character are never found
  // here.
  return FindAccount(db_, " WHERE handle_name = ?;", handle_name);
}

// An unknown user_number updates no row and raises no error, unlike the bool-returning savers.
void SqliteStore::SavePosition(int user_number, int x, int y, int map) {
  Statement update(db_,
                   "UPDATE accounts SET last_x = ?, last_y = ?, last_map = ? WHERE user_number = ?;");
  update.BindInt(1, x);
  update.BindInt(2, y);
  update.BindInt(3, map);
  update.BindInt(4, user_number);
  RunToEnd(db_, update, "save the position");
}

void SqliteStore::SavePositions(const std::vector<Position>& positions) {
  // One transaction covers the whole batch: either every position is written or, if one throws,
  // none is, and the commit happens once rather than once per row.
  Transaction transaction(db_);
  for (const Position& position : positions) {
    SavePosition(position.user_number, position.x, position.y, position.map);
  }
  transaction.Commit();
}

void SqliteStore::SaveAppearance(int user_number, int appearance) {
  Statement update(db_, "UPDATE accounts SET appearance = ? WHERE user_number = ?;");
  update.BindInt(1, appearance);
  update.BindInt(2, user_number);
  RunToEnd(db_, update, "save the appearance");
}

// Returns nothing both for an unknown user and for an account that has not made a character yet.
std::optional<Profile> SqliteStore::FindProfile(int user_number) {
  Statement select(db_,
                   "SELECT handle_name, profile_text, points, health FROM accounts"
                   " WHERE user_number = ? AND handle_name IS NOT NULL;");
  select.BindInt(1, user_number);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  return Profile{select.ColumnText(0), select.ColumnText(1), select.ColumnInt(2),
                 select.ColumnInt(3)};
}

namespace {

// Runs an UPDATE of one account; true when the account exists.
bool UpdateAccount(sqlite3* db, Statement& update, const char* what) {
  // sqlite3_changes counts the rows changed by this last statement, so false means no row matched
  // the whole WHERE clause. For callers with extra conditions (enough points, bonus day, token)
  // that also covers a failed condition, not only a missing account.
  RunToEnd(db, update, what);
  return sqlite3_changes(db) > 0;
}

}  // namespace

bool SqliteStore::SaveProfileText(int user_number, std::string_view text) {
  Statement update(db_, "UPDATE accounts SET profile_text = ? WHERE user_number = ?;");
  update.BindText(1, text);
  update.BindInt(2, user_number);
  return UpdateAccount(db_, update, "save the profile text");
}

bool SqliteStore::SavePoints(int user_number, int points) {
  Statement update(db_, "UPDATE accounts SET points = ? WHERE user_number = ?;");
  update.BindInt(1, points);
  update.BindInt(2, user_number);
  return UpdateAccount(db_, update, "save the points");
}

bool SqliteStore::SaveHealth(int user_number, int health) {
  Statement update(db_, "UPDATE accounts SET health = ? WHERE user_number = ?;");
  update.BindInt(1, health);
  update.BindInt(2, user_number);
  return UpdateAccount(db_, update, "save the health");
}

// The returned id stays with the item for good. Because of the foreign key, user_number must name
// an account, or StoreError is thrown.
int SqliteStore::AddItem(int user_number, std::string_view item_code) {
  Statement insert(db_, "INSERT INTO inventory (user_number, item_code) VALUES (?, ?);");
  insert.BindInt(1, user_number);
  insert.BindText(2, item_code);
  RunToEnd(db_, insert, "add the item");
  return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

// Ordered by item_id; an unknown user gets an empty vector.
std::vector<Item> SqliteStore::Inventory(int user_number) {
  Statement select(db_,
                   "SELECT item_id, item_code FROM inventory WHERE user_number = ? ORDER BY item_id;");
  select.BindInt(1, user_number);
  std::vector<Item> items;
  while (select.Step() == SQLITE_ROW) items.push_back({select.ColumnInt(0), select.ColumnText(1)});
  return items;
}

// Returns the item only when it exists and belongs to user_number; an item in another user's
// inventory yields nothing.
std::optional<Item> SqliteStore::FindOwnedItem(int user_number, int item_id) {
  Statement select(db_,
                   "SELECT item_code FROM inventory WHERE item_id = ? AND user_number = ?;");
  select.BindInt(1, item_id);
  select.BindInt(2, user_number);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  return Item{item_id, select.ColumnText(0)};
}

// False when the item is not in this user's inventory, including when it was already removed.
bool SqliteStore::RemoveItem(int user_number, int item_id) {
  Statement remove(db_, "DELETE FROM inventory WHERE item_id = ? AND user_number = ?;");
  remove.BindInt(1, item_id);
  remove.BindInt(2, user_number);
  RunToEnd(db_, remove, "remove the item");
  return sqlite3_changes(db_) > 0;
}

// Removal and payment share one transaction, so an item is never removed unpaid or paid for twice,
// and an item that is not owned rolls back with nothing written. MIN clamps in SQLite's 64-bit
// arithmetic: points 2147483000 plus price 1000 give 2147483647.
bool SqliteStore::SellItem(int user_number, int item_id, int price) {
  Transaction transaction(db_);
  if (!RemoveItem(user_number, item_id)) return false;
  Statement update(db_,
                   "UPDATE accounts SET points = MIN(points + ?, 2147483647) WHERE user_number = ?;");
  update.BindInt(1, price);
  update.BindInt(2, user_number);
  RunToEnd(db_, update, "pay for the item");
  transaction.Commit();
  return true;
}

// MAX(health, ...) also means a negative amount never lowers health. Example: health 9500, amount
// 1000 and ceiling 10000 give MIN(10500, 10000) = 10000, and MAX keeps 10000.
void SqliteStore::RaiseHealth(int user_number, int amount, int ceiling) {
  // Health already above the ceiling (set by the operator) is left alone.
  Statement update(db_,
                   "UPDATE accounts SET health = MAX(health, MIN(health + ?, ?))"
                   " WHERE user_number = ?;");
  update.BindInt(1, amount);
  update.BindInt(2, ceiling);
  update.BindInt(3, user_number);
  RunToEnd(db_, update, "raise the health");
}

// Moves an owned item from the inventory into the scene at x, y on map under the same item_id. The
// ownership check, the delete and the insert share one transaction, so the item is never in both
// tables or in neither.
std::optional<Present> SqliteStore::PlacePresent(int user_number, int item_id, int x, int y,
                                                  int map) {
  Transaction transaction(db_);
  std::optional<Item> item = FindOwnedItem(user_number, item_id);
  if (!item) return std::nullopt;
  // Ownership was checked just above in this transaction, so the item id alone is enough here.
  Statement remove(db_, "DELETE FROM inventory WHERE item_id = ?;");
  remove.BindInt(1, item_id);
  RunToEnd(db_, remove, "take the item out of the inventory");
  Statement insert(db_,
                   "INSERT INTO presents (item_id, item_code, x, y, map) VALUES (?, ?, ?, ?, ?);");
  insert.BindInt(1, item_id);
  insert.BindText(2, item->item_code);
  insert.BindInt(3, x);
  insert.BindInt(4, y);
  insert.BindInt(5, map);
  RunToEnd(db_, insert, "place the present");
  transaction.Commit();
  return Present{*item, x, y, map};
}

// No ownership is checked, so any user may pick up any present. The item goes back into an
// inventory under its old id, because item_id is set explicitly instead of letting AUTOINCREMENT
// issue a new one.
std::optional<Item> SqliteStore::PickUpPresent(int user_number, int item_id) {
  Transaction transaction(db_);
  Statement select(db_, "SELECT item_code FROM presents WHERE item_id = ?;");
  select.BindInt(1, item_id);
  // A present already picked up is gone, so a second pickup of the same id returns nothing.
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  Item item{item_id, select.ColumnText(0)};
  Statement remove(db_, "DELETE FROM presents WHERE item_id = ?;");
  remove.BindInt(1, item_id);
  RunToEnd(db_, remove, "remove the present");
  Statement insert(db_,
                   "INSERT INTO inventory (item_id, user_number, item_code) VALUES (?, ?, ?);");
  insert.BindInt(1, item_id);
  insert.BindInt(2, user_number);
  insert.BindText(3, item.item_code);
  RunToEnd(db_, insert, "put the present into the inventory");
  transaction.Commit();
  return item;
}

// Every present in the scene, on all maps, ordered by item_id.
std::vector<Present> SqliteStore::Presents() {
  Statement select(db_, "SELECT item_id, item_code, x, y, map FROM presents ORDER BY item_id;");
  std::vector<Present> presents;
  while (select.Step() == SQLITE_ROW) {
    presents.push_back({{select.ColumnInt(0), select.ColumnText(1)},
                        select.ColumnInt(2),
                        select.ColumnInt(3),
                        select.ColumnInt(4)});
  }
  return presents;
}

// Because of the foreign keys, sender and recipient must both be existing accounts, or StoreError
// is thrown.
int SqliteStore::AddPostcard(const NewPostcard& card) {
  Statement insert(db_,
                   "INSERT INTO postcards (sender, recipient, subject, message, sent_at)"
                   " VALUES (?, ?, ?, ?, ?);");
  insert.BindInt(1, card.sender);
  insert.BindInt(2, card.recipient);
  insert.BindText(3, card.subject);
  insert.BindText(4, card.message);
  insert.BindInt64(5, card.sent_at);
  RunToEnd(db_, insert, "store the postcard");
  return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

// Served by the postcards_waiting index on (recipient, delivered); a failed step gives 0 rather
// than an error.
int SqliteStore::WaitingPostcardCount(int recipient) {
  Statement count(db_, "SELECT COUNT(*) FROM postcards WHERE recipient = ? AND delivered = 0;");
  count.BindInt(1, recipient);
  return count.Step() == SQLITE_ROW ? count.ColumnInt(0) : 0;
}

// Undelivered cards in sending order, each with the sender's handle name; a sender without a
// character gives an empty name. Reading does not mark them delivered; MarkPostcardDelivered does
// that for each card.
std::vector<Postcard> SqliteStore::WaitingPostcards(int recipient) {
  Statement select(db_,
                   "SELECT p.card_id, p.sender, a.handle_name, p.subject, p.message, p.sent_at"
                   " FROM postcards p JOIN accounts a ON a.user_number = p.sender"
                   " WHERE p.recipient = ? AND p.delivered = 0 ORDER BY p.card_id;");
  select.BindInt(1, recipient);
  std::vector<Postcard> cards;
  while (select.Step() == SQLITE_ROW) {
    cards.push_back({select.ColumnInt(0), select.ColumnInt(1), select.ColumnText(2),
                     select.ColumnText(3), select.ColumnText(4), select.ColumnInt64(5)});
  }
  return cards;
}

// An unknown card_id changes nothing and raises no error.
void SqliteStore::MarkPostcardDelivered(int card_id) {
  Statement update(db_, "UPDATE postcards SET delivered = 1 WHERE card_id = ?;");
  update.BindInt(1, card_id);
  RunToEnd(db_, update, "mark the postcard delivered");
}

// Parameters are bound in the order the SQL names them, recipient first. Only cards from sender
// still waiting for recipient are counted.
int SqliteStore::WaitingPostcardCountFrom(int sender, int recipient) {
  Statement count(db_,
                  "SELECT COUNT(*) FROM postcards WHERE recipient = ? AND sender = ? AND delivered = 0;");
  count.BindInt(1, recipient);
  count.BindInt(2, sender);
  return count.Step() == SQLITE_ROW ? count.ColumnInt(0) : 0;
}

// Only delivered cards sent strictly before sent_before are removed; waiting cards stay whatever
// their age. Returns how many rows were deleted.
int SqliteStore::DeleteDeliveredPostcards(long long sent_before) {
  Statement remove(db_, "DELETE FROM postcards WHERE delivered = 1 AND sent_at < ?;");
  remove.BindInt64(1, sent_before);
  RunToEnd(db_, remove, "delete delivered postcards");
  return sqlite3_changes(db_);
}

// Reads the login ID first and then reuses FindByLoginId, so the Account is filled by the one
// column mapping in FindAccount.
std::optional<Account> SqliteStore::FindByUserNumber(int user_number) {
  Statement select(db_, "SELECT login_id FROM accounts WHERE user_number = ?;");
  select.BindInt(1, user_number);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  return FindByLoginId(select.ColumnText(0));
}

// The first query fails both for an unknown user and for one who already has a character, and both
// give kAlreadyHasCharacter. The handle check and the update share an IMMEDIATE transaction, so
// two accounts cannot both claim the same free handle; the early returns roll back with nothing
// written.
CharacterResult SqliteStore::CreateCharacter(int user_number, std::string_view handle_name,
                                              int appearance) {
  Transaction transaction(db_);
  Statement without(db_, "SELECT 1 FROM accounts WHERE user_number = ? AND handle_name IS NULL;");
  without.BindInt(1, user_number);
  if (without.Step() != SQLITE_ROW) return CharacterResult::kAlreadyHasCharacter;
  Statement taken(db_, "SELECT 1 FROM accounts WHERE handle_name = ?;");
  taken.BindText(1, handle_name);
  if (taken.Step() == SQLITE_ROW) return CharacterResult::kHandleTaken;
  Statement update(db_, "UPDATE accounts SET handle_name = ?, appearance = ? WHERE user_number = ?;");
  update.BindText(1, handle_name);
  update.BindInt(2, appearance);
  update.BindInt(3, user_number);
  RunToEnd(db_, update, "create the character");
  transaction.Commit();
  return CharacterResult::kCreated;
}

// Clearing recovery_token_hash makes any pending recovery token stop working once the password
// changes. Returns false when no account has this login ID.
bool SqliteStore::SavePasswordHash(std::string_view login_id, std::string_view password_hash) {
  Statement update(db_,
                   "UPDATE accounts SET password_hash = ?, recovery_token_hash = NULL"
                   " WHERE login_id = ?;");
  update.BindText(1, password_hash);
  update.BindText(2, login_id);
  return UpdateAccount(db_, update, "save the password");
}

// The ownership check, the charge and the new item share one transaction, so points are never
// taken without the item, or the other way round.
PurchaseResult SqliteStore::BuyItem(int user_number, std::string_view item_code, int price,
                                     int* item_id, bool once) {
  Transaction transaction(db_);
  if (once) {
    // With once set, an item counts as owned when it is in the inventory or equals the current
    // appearance read as text: appearance 12 and item_code "12" give kAlreadyOwned. ?1 and ?2 each
    // appear twice but are bound once.
    Statement owned(db_,
                    "SELECT 1 FROM accounts WHERE user_number = ?1 AND (CAST(appearance AS TEXT) = ?2"
                    " OR EXISTS (SELECT 1 FROM inventory WHERE user_number = ?1 AND item_code = ?2));");
    owned.BindInt(1, user_number);
    owned.BindText(2, item_code);
    if (owned.Step() == SQLITE_ROW) return PurchaseResult::kAlreadyOwned;
  }
  // The points >= price condition puts the balance check and the charge in one statement: points
  // 300 and price 500 change no row.
  Statement pay(db_,
                "UPDATE accounts SET points = points - ? WHERE user_number = ? AND points >= ?;");
  pay.BindInt(1, price);
  pay.BindInt(2, user_number);
  pay.BindInt(3, price);
  if (!UpdateAccount(db_, pay, "take the price")) {
    // A charge that changed no row has two causes, told apart by whether the account exists.
    return FindByUserNumber(user_number) ? PurchaseResult::kNotEnoughPoints
                                         : PurchaseResult::kNoAccount;
  }
  int new_item = AddItem(user_number, item_code);
  transaction.Commit();
  // item_id may be null; it is written only after the commit has succeeded.
  if (item_id) *item_id = new_item;
  return PurchaseResult::kBought;
}

// Only accounts with a character are listed, newest first, since AUTOINCREMENT user numbers rise
// with each new account.
std::vector<Member> SqliteStore::NewestMembers(int count) {
  Statement select(db_,
                   "SELECT user_number, handle_name, appearance FROM accounts"
                   " WHERE handle_name IS NOT NULL ORDER BY user_number DESC LIMIT ?;");
  select.BindInt(1, count);
  std::vector<Member> members;
  while (select.Step() == SQLITE_ROW) {
    members.push_back({select.ColumnInt(0), select.ColumnText(1), select.ColumnInt(2)});
  }
  return members;
}

int SqliteStore::AddNews(long long posted_at, std::string_view text) {
  Statement insert(db_, "INSERT INTO news (posted_at, text) VALUES (?, ?);");
  insert.BindInt64(1, posted_at);
  insert.BindText(2, text);
  RunToEnd(db_, insert, "add the news");
  return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

bool SqliteStore::RemoveNews(int news_id) {
  Statement remove(db_, "DELETE FROM news WHERE news_id = ?;");
  remove.BindInt(1, news_id);
  RunToEnd(db_, remove, "remove the news");
  return sqlite3_changes(db_) > 0;
}

// Newest by posted_at; items posted at the same time are ordered by news_id, the later one first.
std::vector<NewsItem> SqliteStore::LatestNews(int count) {
  Statement select(db_,
                   "SELECT news_id, posted_at, text FROM news"
                   " ORDER BY posted_at DESC, news_id DESC LIMIT ?;");
  select.BindInt(1, count);
  std::vector<NewsItem> news;
  while (select.Step() == SQLITE_ROW) {
    news.push_back({select.ColumnInt(0), select.ColumnInt64(1), select.ColumnText(2)});
  }
  return news;
}

int SqliteStore::AddBoardPost(int user_number, long long posted_at, std::string_view text) {
  Statement insert(db_,
                   "INSERT INTO board_posts (user_number, posted_at, text) VALUES (?, ?, ?);");
  insert.BindInt(1, user_number);
  insert.BindInt64(2, posted_at);
  insert.BindText(3, text);
  RunToEnd(db_, insert, "add the board post");
  return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

// Newest first. skip and count page through the posts, so skip 20 and count 10 give the 21st to
// 30th newest. A poster without a character shows an empty name.
std::vector<BoardPost> SqliteStore::BoardPosts(int skip, int count) {
  Statement select(db_,
                   "SELECT p.post_id, a.handle_name, p.posted_at, p.text"
                   " FROM board_posts p JOIN accounts a ON a.user_number = p.user_number"
                   " ORDER BY p.post_id DESC LIMIT ? OFFSET ?;");
  select.BindInt(1, count);
  select.BindInt(2, skip);
  std::vector<BoardPost> posts;
  while (select.Step() == SQLITE_ROW) {
    posts.push_back({select.ColumnInt(0), select.ColumnText(1), select.ColumnInt64(2),
                     select.ColumnText(3)});
  }
  return posts;
}

// Used with BoardPosts to count pages; gives 0 if the count cannot be read.
int SqliteStore::BoardPostCount() {
  Statement count(db_, "SELECT COUNT(*) FROM board_posts;");
  return count.Step() == SQLITE_ROW ? count.ColumnInt(0) : 0;
}

// The first call ever stores candidate. After that, INSERT OR IGNORE against the single allowed
// row leaves the stored secret alone, so every process gets the same key whatever candidate it
// offered.
std::string SqliteStore::FormKey(std::string_view candidate) {
  Statement insert(db_, "INSERT OR IGNORE INTO form_key (only_row, secret) VALUES (1, ?);");
  insert.BindText(1, candidate);
  RunToEnd(db_, insert, "keep the form key");
  Statement select(db_, "SELECT secret FROM form_key;");
  if (select.Step() != SQLITE_ROW) throw StoreError("the form key is missing");
  return select.ColumnText(0);
}

// Entries whose expires_at lies before now are dropped first. Returns true only when the token was
// not yet recorded: the same token given twice gives true, then false, since an ignored insert
// changes no row.
bool SqliteStore::UseFormToken(std::string_view token, long long now, long long expires_at) {
  Statement forget(db_, "DELETE FROM used_form_tokens WHERE expires_at < ?;");
  forget.BindInt64(1, now);
  RunToEnd(db_, forget, "forget used tokens");
  Statement insert(db_, "INSERT OR IGNORE INTO used_form_tokens (token, expires_at) VALUES (?, ?);");
  insert.BindText(1, token);
  insert.BindInt64(2, expires_at);
  RunToEnd(db_, insert, "note a used token");
  return sqlite3_changes(db_) > 0;
}

// Only reads, so an entry past its expiry that UseFormToken has not yet dropped still counts as
// used.
bool SqliteStore::FormTokenUsed(std::string_view token) {
  Statement select(db_, "SELECT 1 FROM used_form_tokens WHERE token = ?;");
  select.BindText(1, token);
  return select.Step() == SQLITE_ROW;
}

bool SqliteStore::SaveRecoveryEmail(int user_number, std::string_view address) {
  Statement update(db_, "UPDATE accounts SET recovery_email = ? WHERE user_number = ?;");
  update.BindText(1, address);
  update.BindInt(2, user_number);
  return UpdateAccount(db_, update, "save the recovery address");
}

// Replaces any earlier token, so only an account's newest token is pending.
bool SqliteStore::SaveRecoveryToken(int user_number, std::string_view token_hash,
                                     long long expires_at) {
  Statement update(db_,
                   "UPDATE accounts SET recovery_token_hash = ?, recovery_expires_at = ?"
                   " WHERE user_number = ?;");
  update.BindText(1, token_hash);
  update.BindInt64(2, expires_at);
  update.BindInt(3, user_number);
  return UpdateAccount(db_, update, "save the recovery token");
}

// The account is found by the token hash alone, and only while recovery_expires_at is at least
// now. The token is cleared along with the new password, so it works once; false when no pending,
// unexpired token matches.
bool SqliteStore::RecoverPassword(std::string_view token_hash, long long now,
                                   std::string_view password_hash) {
  Statement update(db_,
                   "UPDATE accounts SET password_hash = ?, recovery_token_hash = NULL"
                   " WHERE recovery_token_hash = ? AND recovery_expires_at >= ?;");
  update.BindText(1, password_hash);
  update.BindText(2, token_hash);
  update.BindInt64(3, now);
  return UpdateAccount(db_, update, "recover the password");
}

// Keyed by login ID; false when no account has it.
bool SqliteStore::SaveBan(std::string_view login_id, long long until) {
  Statement update(db_, "UPDATE accounts SET banned_until = ? WHERE login_id = ?;");
  update.BindInt64(1, until);
  update.BindText(2, login_id);
  return UpdateAccount(db_, update, "save the ban");
}

// Pays only when last_bonus_day is below day, and sets it to day in the same statement, so a
// second claim for that day changes no row and returns false. With the default last_bonus_day of
// 0, the first claim for any day above 0 pays. Points are capped at 2147483647, as in SellItem.
bool SqliteStore::ClaimDailyBonus(int user_number, long long day, int points) {
  Statement update(db_,
                   "UPDATE accounts SET points = MIN(points + ?, 2147483647), last_bonus_day = ?"
                   " WHERE user_number = ? AND last_bonus_day < ?;");
  update.BindInt(1, points);
  update.BindInt64(2, day);
  update.BindInt(3, user_number);
  update.BindInt64(4, day);
  return UpdateAccount(db_, update, "pay the daily bonus");
}

// Because of the foreign keys, reporter and reported must both be existing accounts, or StoreError
// is thrown.
int SqliteStore::AddReport(const NewReport& report) {
  Statement insert(db_,
                   "INSERT INTO reports (reporter, reported, reason, excerpt, reported_at)"
                   " VALUES (?, ?, ?, ?, ?);");
  insert.BindInt(1, report.reporter);
  insert.BindInt(2, report.reported);
  insert.BindText(3, report.reason);
  insert.BindText(4, report.excerpt);
  insert.BindInt64(5, report.reported_at);
  RunToEnd(db_, insert, "add the report");
  return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

// Oldest first. Each side is named by its handle name, or by its login ID when the account has no
// character yet, and the reported user's number comes along too.
std::vector<Report> SqliteStore::Reports() {
  Statement select(db_,
                   "SELECT report_id, COALESCE(a.handle_name, a.login_id),"
                   " COALESCE(b.handle_name, b.login_id), reported, reason, excerpt, reported_at"
                   " FROM reports JOIN accounts a ON a.user_number = reporter"
                   " JOIN accounts b ON b.user_number = reported ORDER BY report_id;");
  std::vector<Report> reports;
  while (select.Step() == SQLITE_ROW) {
    reports.push_back({select.ColumnInt(0), select.ColumnText(1), select.ColumnText(2),
                       select.ColumnInt(3), select.ColumnText(4), select.ColumnText(5),
                       select.ColumnInt64(6)});
  }
  return reports;
}

}  // namespace posyvaled
