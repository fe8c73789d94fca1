/*
 * Implements the Store on a PostgreSQL database through libpq. PgConnection runs each statement,
 * reconnecting and resending once when the server had dropped the link before a statement sent
 * outside a transaction, and turns failures into StoreError or DuplicateLoginIdError. PgResult
 * owns a result and reads its text-format values, and PgTransaction rolls back unless committed.
 * PostgresStore creates or extends the schema when constructed, then maps each operation onto one
 * SQL statement where it can, or onto a transaction with a row lock or an advisory lock, so
 * several server processes can share the database.
 */
#include "store/postgres_store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>


namespace posyvaled {
namespace {

// Texts are CP932 bytes, which a UTF-8 database would refuse in text
// columns, so they live in bytea columns and travel as binary parameters.
// The item id sequence is shared by inventory rows and presents: an item
// keeps its id while it moves between the two, and no other item gets it.
// The advisory lock keeps two processes starting at once from creating the
// tables twice. Tables and columns added later (the web sites' news and
// message board, recovery, bans, bonuses and reports) are created the same way when a server connects to an older database;
// servers that do not know them leave them alone, so the version stays.
constexpr const char* kSchema = R"sql(
BEGIN;
SELECT pg_advisory_xact_lock(7460311);
CREATE TABLE IF NOT EXISTS store_schema (version integer NOT NULL);
INSERT INTO store_schema SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM store_schema);
CREATE TABLE IF NOT EXISTS accounts (
  user_number   serial PRIMARY KEY,
  login_id      bytea NOT NULL UNIQUE,
  password_hash bytea NOT NULL,
  handle_name   bytea,
  appearance    integer NOT NULL DEFAULT 0,
  last_x        integer NOT NULL DEFAULT 300,
  last_y        integer NOT NULL DEFAULT 240,
  last_map      integer NOT NULL DEFAULT 0,
  profile_text  bytea NOT NULL DEFAULT '',
  points        integer NOT NULL DEFAULT 500,
  health        integer NOT NULL DEFAULT 10000
);
CREATE SEQUENCE IF NOT EXISTS item_ids AS integer;
CREATE TABLE IF NOT EXISTS inventory (
  item_id     integer PRIMARY KEY DEFAULT nextval('item_ids'),
  user_number integer NOT NULL REFERENCES accounts(user_number),
  item_code   bytea NOT NULL
);
CREATE INDEX IF NOT EXISTS inventory_by_user ON inventory(user_number);
CREATE TABLE IF NOT EXISTS presents (
  item_id   integer PRIMARY KEY,
  item_code bytea NOT NULL,
  x         integer NOT NULL,
  y         integer NOT NULL,
  map       integer NOT NULL
);
CREATE TABLE IF NOT EXISTS postcards (
  card_id   serial PRIMARY KEY,
  sender    integer NOT NULL REFERENCES accounts(user_number),
  recipient integer NOT NULL REFERENCES accounts(user_number),
  subject   bytea NOT NULL,
  message   bytea NOT NULL,
  sent_at   bigint NOT NULL,
  delivered boolean NOT NULL DEFAULT false
);
CREATE INDEX IF NOT EXISTS postcards_waiting ON postcards(recipient, delivered);
CREATE TABLE IF NOT EXISTS news (
  news_id   serial PRIMARY KEY,
  posted_at bigint NOT NULL,
  text      bytea NOT NULL
);
CREATE TABLE IF NOT EXISTS board_posts (
  post_id     serial PRIMARY KEY,
  user_number integer NOT NULL REFERENCES accounts(user_number),
  posted_at   bigint NOT NULL,
  text        bytea NOT NULL
);
CREATE INDEX IF NOT EXISTS accounts_by_handle ON accounts(handle_name);
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS recovery_email bytea NOT NULL DEFAULT '';
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS recovery_token_hash bytea;
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS recovery_expires_at bigint NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS banned_until bigint NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS last_bonus_day bigint NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS reports (
  report_id   serial PRIMARY KEY,
  reporter    integer NOT NULL REFERENCES accounts(user_number),
  reported    integer NOT NULL REFERENCES accounts(user_number),
  reason      bytea NOT NULL,
  excerpt     bytea NOT NULL,
  reported_at bigint NOT NULL
);
CREATE TABLE IF NOT EXISTS form_key (
  only_row integer PRIMARY KEY CHECK (only_row = 1),
  secret   bytea NOT NULL
);
CREATE TABLE IF NOT EXISTS used_form_tokens (
  token      bytea PRIMARY KEY,
  expires_at bigint NOT NULL
);
CREATE INDEX IF NOT EXISTS used_form_tokens_expiry ON used_form_tokens (expires_at);
COMMIT;
)sql";
// The constructor refuses a database whose store_schema version is higher than this; equal or
// lower versions are accepted.
constexpr int kSchemaVersion = 1;

// Held while a character is made, so that two processes cannot give the
// same handle name to two accounts at once.
constexpr int kHandleNameLock = 7460312;

// The column order here is the index order AccountFrom reads, so the two must change together.
constexpr const char* kAccountColumns =
    "SELECT user_number, login_id, password_hash, handle_name, appearance, last_x, last_y,"
    " last_map, recovery_email, banned_until FROM accounts";

// Reads only the first row, and zero rows give nothing. A NULL handle_name leaves handle_name
// unset, which marks an account with no character yet.
std::optional<Account> AccountFrom(const PgResult& result) {
  if (result.Rows() == 0) return std::nullopt;
  Account account;
  account.user_number = result.Int(0, 0);
  account.login_id = result.Bytes(0, 1);
  account.password_hash = result.Bytes(0, 2);
  if (!result.IsNull(0, 3)) account.handle_name = result.Bytes(0, 3);
  account.appearance = result.Int(0, 4);
  account.x = result.Int(0, 5);
  account.y = result.Int(0, 6);
  account.map = result.Int(0, 7);
  account.recovery_email = result.Bytes(0, 8);
  account.banned_until = result.Int64(0, 9);
  return account;
}

// A text column that may be NULL, read as empty then.
std::string BytesOrEmpty(const PgResult& result, int row, int column) {
  // Used where a join reaches accounts.handle_name, which is NULL for an account without a
  // character.
  return result.IsNull(row, column) ? std::string() : result.Bytes(row, column);
}

// Runs the statements between construction and Commit() as one
// transaction; rolls back when left without Commit().
class PgTransaction {
 public:
  // BEGIN runs at once, so every Run on this connection until Commit or destruction belongs to the
  // transaction.
  explicit PgTransaction(PgConnection& connection) : connection_(connection) {
    connection_.Run("BEGIN;");
  }
  ~PgTransaction() {
    // Early returns and exceptions both end here uncommitted and roll back, which also releases
    // the transaction's row locks and advisory locks.
    if (!committed_) connection_.RollBackIfOpen();
  }
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;
  void Commit() {
    connection_.Run("COMMIT;");
    committed_ = true;
  }

 private:
  PgConnection& connection_;
  bool committed_ = false;
};

std::string ErrorText(pg_conn* conn) {
  // PQconnectdb gives a null connection only when it cannot allocate one. libpq messages end in a
  // newline, which is trimmed here to suit log lines.
  std::string text = conn ? PQerrorMessage(conn) : "out of memory";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

PgResult::~PgResult() { PQclear(result_); }

int PgResult::Rows() const { return PQntuples(result_); }

bool PgResult::Bool(int row, int column) const {
  // Results come in text format, where a boolean reads "t" or "f".
  return std::strcmp(PQgetvalue(result_, row, column), "t") == 0;
}

// PQcmdTuples gives an empty string for commands without a row count, which atoi turns into 0.
int PgResult::Changed() const { return std::atoi(PQcmdTuples(result_)); }

int PgResult::Int(int row, int column) const { return static_cast<int>(Int64(row, column)); }

long long PgResult::Int64(int row, int column) const {
  // Numbers arrive as decimal text; a NULL value reads as an empty string and so as 0.
  return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

bool PgResult::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string PgResult::Bytes(int row, int column) const {
  std::size_t size = 0;
  // A text-format bytea arrives escaped and is decoded here into its raw bytes, such as CP932
  // text.
  unsigned char* bytes =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &size);
  if (!bytes) throw StoreError("cannot read a bytea value");
  std::string text(reinterpret_cast<const char*>(bytes), size);
  PQfreemem(bytes);
  return text;
}

PgConnection::PgConnection(const std::string& uri, std::ostream* log)
    : conn_(PQconnectdb(uri.c_str())), log_(log) {
  // A failed connect still allocates a PGconn, freed here before throwing, since the destructor
  // will not run.
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string text = ErrorText(conn_);
    PQfinish(conn_);
    throw StoreError("cannot connect to the database: " + text);
  }
}

PgConnection::~PgConnection() { PQfinish(conn_); }

void PgConnection::Reconnect() {
  // The loss is logged only on the first failed attempt, so a long outage gives one "link lost"
  // line, and "link back" ends it.
  if (!lost_) Log("database: link lost: " + ErrorText(conn_));
  lost_ = true;
  // PQreset closes and reopens with the same parameters, blocking the calling thread. A failed
  // reset leaves lost_ set, and the next Run tries again.
  PQreset(conn_);
  if (PQstatus(conn_) != CONNECTION_OK) return;
  lost_ = false;
  Log("database: link back");
}

void PgConnection::Log(const std::string& line) {
  // One write per line: the game and the web sites log from their threads.
  if (log_) *log_ << (line + "\n") << std::flush;
}

PgResult PgConnection::Run(const char* sql, const std::vector<PgParam>& params) {
  // A connection the database server dropped (a restart, an administrator)
  // is made again, so one failed statement does not fail every later one.
  if (PQstatus(conn_) == CONNECTION_BAD) Reconnect();
  // This is read before sending, because only a statement that is its own transaction can be
  // resent without losing earlier statements.
  bool alone = PQtransactionStatus(conn_) == PQTRANS_IDLE;
  pg_result* raw = Execute(sql, params);
  if (alone && !Succeeded(raw) && PQstatus(conn_) == CONNECTION_BAD) {
    // The statement found the connection ended (the database restarted
    // since the last one) and did not run: it is sent once more on a new
    // connection, so a restart fails no one's request. Within a
    // transaction the earlier statements were lost with the connection,
    // and the statement fails as the transaction does.
    PQclear(raw);
    Reconnect();
    raw = Execute(sql, params);
  }
  // PgResult now owns raw and clears it on every path, including the throws below.
  PgResult result(raw);
  if (Succeeded(result.result_)) return result;
  const char* state = PQresultErrorField(result.result_, PG_DIAG_SQLSTATE);
  const char* constraint = PQresultErrorField(result.result_, PG_DIAG_CONSTRAINT_NAME);
  // The error text is read before the rollback below, since running ROLLBACK would replace
  // PQerrorMessage.
  std::string text = ErrorText(conn_);
  // A failed script leaves its transaction open; end it so the connection
  // stays usable.
  if (PQtransactionStatus(conn_) == PQTRANS_INERROR) RollBackIfOpen();
  // SQLSTATE 23505 is a unique violation. Only one on the login ID's unique constraint, as when
  // two processes add the same ID at once, becomes DuplicateLoginIdError.
  if (state && std::strcmp(state, "23505") == 0 && constraint &&
      std::strcmp(constraint, "accounts_login_id_key") == 0) {
    throw DuplicateLoginIdError("login ID is already taken");
  }
  throw StoreError("database error: " + text);
}

pg_result* PgConnection::Execute(const char* sql, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const PgParam& param : params) {
    // A NULL parameter goes as a null pointer, and libpq then ignores its length and format.
    values.push_back(param.null ? nullptr : param.value.c_str());
    lengths.push_back(static_cast<int>(param.value.size()));
    formats.push_back(param.binary ? 1 : 0);
  }
  // Statements with parameters go one at a time; scripts without them may
  // hold several.
  if (params.empty()) return PQexec(conn_, sql);
  // No parameter types are passed, so the server infers them; statements below cast parameters
  // such as $4::integer where they stand alone in a select list. Result format 0 asks for text
  // results, which PgResult's readers parse.
  return PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, values.data(),
                      lengths.data(), formats.data(), 0);
}

bool PgConnection::Succeeded(const pg_result* result) {
  ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

void PgConnection::RollBackIfOpen() {
  // Rolls back only when a transaction is open or failed, and clears the result at once.
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK;"));
}

PostgresStore::PostgresStore(const std::string& uri, std::ostream* log) : connection_(uri, log) {
  // Keeps the notices that the schema's IF NOT EXISTS statements raise on every start out of the
  // connection's messages.
  connection_.Run("SET client_min_messages = warning;");
  // The script has no parameters, so Execute sends it through PQexec, which runs all its
  // statements; its advisory lock lasts until its COMMIT.
  connection_.Run(kSchema);
  PgResult version = connection_.Run("SELECT version FROM store_schema;");
  // A missing row or a newer version stops the server before any other statement runs.
  if (version.Rows() != 1 || version.Int(0, 0) > kSchemaVersion) {
    throw StoreError("database schema version is newer than this server knows");
  }
}

int PostgresStore::AddAccount(const NewAccount& account) {
  // A taken login ID is found before a user number is drawn, so refusals
  // leave no gaps; only two processes adding the same ID at once can.
  std::string taken = "login ID \"" + account.login_id + "\" is already taken";
  try {
    PgResult result = connection_.Run(
        "INSERT INTO accounts (login_id, password_hash, handle_name, appearance, last_x, last_y,"
        " last_map) SELECT $1, $2, $3, $4::integer, $5::integer, $6::integer, $7::integer"
        " WHERE NOT EXISTS (SELECT 1 FROM accounts WHERE login_id = $1) RETURNING user_number;",
        {PgParam::Bytes(account.login_id), PgParam::Bytes(account.password_hash),
         account.handle_name ? PgParam::Bytes(*account.handle_name) : PgParam::Null(),
         PgParam::Number(account.appearance), PgParam::Number(account.x),
         PgParam::Number(account.y), PgParam::Number(account.map)});
    // Zero rows means NOT EXISTS found the ID already taken.
    if (result.Rows() == 0) throw DuplicateLoginIdError(taken);
    return result.Int(0, 0);
  } catch (const DuplicateLoginIdError&) {
    // Run's own DuplicateLoginIdError, raised by the unique constraint when two processes race, is
    // replaced by one that names the ID.
    throw DuplicateLoginIdError(taken);
  }
}

std::optional<Account> PostgresStore::FindByLoginId(std::string_view login_id) {
  return AccountFrom(connection_.Run((std::string(kAccountColumns) + " WHERE login_id = $1;").c_str(),
                                     {PgParam::Bytes(login_id)}));
}

void PostgresStore::SavePosition(int user_number, int x, int y, int map) {
  connection_.Run("UPDATE accounts SET last_x = $1, last_y = $2, last_map = $3 WHERE user_number = $4;",
                  {PgParam::Number(x), PgParam::Number(y), PgParam::Number(map),
                   PgParam::Number(user_number)});
}

void PostgresStore::SavePositions(const std::vector<Position>& positions) {
  // All positions are saved in one transaction: one commit, and a failure saves none of them.
  PgTransaction transaction(connection_);
  for (const Position& position : positions) {
    SavePosition(position.user_number, position.x, position.y, position.map);
  }
  transaction.Commit();
}

void PostgresStore::SaveAppearance(int user_number, int appearance) {
  connection_.Run("UPDATE accounts SET appearance = $1 WHERE user_number = $2;",
                  {PgParam::Number(appearance), PgParam::Number(user_number)});
}

std::optional<Profile> PostgresStore::FindProfile(int user_number) {
  // Accounts without a character have no profile and give nothing.
  PgResult result = connection_.Run(
      "SELECT handle_name, profile_text, points, health FROM accounts"
      " WHERE user_number = $1 AND handle_name IS NOT NULL;",
      {PgParam::Number(user_number)});
  if (result.Rows() == 0) return std::nullopt;
  return Profile{result.Bytes(0, 0), result.Bytes(0, 1), result.Int(0, 2), result.Int(0, 3)};
}

bool PostgresStore::SaveProfileText(int user_number, std::string_view text) {
  // Changed() counts matched rows, so saving the same text again still returns true; false means
  // no such user number.
  return connection_
             .Run("UPDATE accounts SET profile_text = $1 WHERE user_number = $2;",
                  {PgParam::Bytes(text), PgParam::Number(user_number)})
             .Changed() > 0;
}

bool PostgresStore::SavePoints(int user_number, int points) {
  // False only when no account has this user number.
  return connection_
             .Run("UPDATE accounts SET points = $1 WHERE user_number = $2;",
                  {PgParam::Number(points), PgParam::Number(user_number)})
             .Changed() > 0;
}

bool PostgresStore::SaveHealth(int user_number, int health) {
  // False only when no account has this user number.
  return connection_
             .Run("UPDATE accounts SET health = $1 WHERE user_number = $2;",
                  {PgParam::Number(health), PgParam::Number(user_number)})
             .Changed() > 0;
}

int PostgresStore::AddItem(int user_number, std::string_view item_code) {
  // The id comes from the item_ids sequence, which the schema shares between inventory and
  // presents.
  return connection_
      .Run("INSERT INTO inventory (user_number, item_code) VALUES ($1, $2) RETURNING item_id;",
           {PgParam::Number(user_number), PgParam::Bytes(item_code)})
      .Int(0, 0);
}

std::vector<Item> PostgresStore::Inventory(int user_number) {
  // Ordered by id, so the oldest items come first.
  PgResult result = connection_.Run(
      "SELECT item_id, item_code FROM inventory WHERE user_number = $1 ORDER BY item_id;",
      {PgParam::Number(user_number)});
  std::vector<Item> items;
  for (int row = 0; row < result.Rows(); ++row) {
    items.push_back({result.Int(row, 0), result.Bytes(row, 1)});
  }
  return items;
}

std::optional<Item> PostgresStore::FindOwnedItem(int user_number, int item_id) {
  // The user_number condition refuses an item that exists but belongs to someone else.
  PgResult result =
      connection_.Run("SELECT item_code FROM inventory WHERE item_id = $1 AND user_number = $2;",
                      {PgParam::Number(item_id), PgParam::Number(user_number)});
  if (result.Rows() == 0) return std::nullopt;
  return Item{item_id, result.Bytes(0, 0)};
}

bool PostgresStore::RemoveItem(int user_number, int item_id) {
  // False when the item is not this user's or is already gone.
  return connection_
             .Run("DELETE FROM inventory WHERE item_id = $1 AND user_number = $2;",
                  {PgParam::Number(item_id), PgParam::Number(user_number)})
             .Changed() > 0;
}

// The changing statements below are each one statement, so each is one
// transaction: of two processes selling, placing or picking up the same item
// at once, the second finds the row gone and changes nothing.

bool PostgresStore::SellItem(int user_number, int item_id, int price) {
  // Points are added only when the DELETE removed a row, and the bigint sum is capped at the int
  // maximum: 2147483600 points and a price of 100 give 2147483647.
  return connection_
             .Run("WITH sold AS (DELETE FROM inventory WHERE item_id = $1 AND user_number = $2"
                  " RETURNING item_id)"
                  " UPDATE accounts SET points = LEAST(points::bigint + $3, 2147483647)"
                  " WHERE user_number = $2 AND EXISTS (SELECT 1 FROM sold);",
                  {PgParam::Number(item_id), PgParam::Number(user_number), PgParam::Number(price)})
             .Changed() > 0;
}

void PostgresStore::RaiseHealth(int user_number, int amount, int ceiling) {
  // Health already above the ceiling (set by the operator) is left alone.
  connection_.Run(
      "UPDATE accounts SET health = GREATEST(health, LEAST(health::bigint + $1, $2))"
      " WHERE user_number = $3;",
      {PgParam::Number(amount), PgParam::Number(ceiling), PgParam::Number(user_number)});
}

std::optional<Present> PostgresStore::PlacePresent(int user_number, int item_id, int x, int y,
                                                   int map) {
  // The row moves with its item_id and item_code in one statement; nothing is returned when the
  // user does not own the item.
  PgResult result = connection_.Run(
      "WITH placed AS (DELETE FROM inventory WHERE item_id = $1 AND user_number = $2"
      " RETURNING item_id, item_code)"
      " INSERT INTO presents (item_id, item_code, x, y, map)"
      " SELECT item_id, item_code, $3::integer, $4::integer, $5::integer FROM placed RETURNING item_code;",
      {PgParam::Number(item_id), PgParam::Number(user_number), PgParam::Number(x),
       PgParam::Number(y), PgParam::Number(map)});
  if (result.Rows() == 0) return std::nullopt;
  return Present{{item_id, result.Bytes(0, 0)}, x, y, map};
}

std::optional<Item> PostgresStore::PickUpPresent(int user_number, int item_id) {
  // Any user may pick up any present, and the item keeps its id in the new owner's inventory.
  PgResult result = connection_.Run(
      "WITH taken AS (DELETE FROM presents WHERE item_id = $1 RETURNING item_id, item_code)"
      " INSERT INTO inventory (item_id, user_number, item_code)"
      " SELECT item_id, $2::integer, item_code FROM taken RETURNING item_code;",
      {PgParam::Number(item_id), PgParam::Number(user_number)});
  if (result.Rows() == 0) return std::nullopt;
  return Item{item_id, result.Bytes(0, 0)};
}

std::vector<Present> PostgresStore::Presents() {
  // Presents on all maps, ordered oldest id first.
  PgResult result =
      connection_.Run("SELECT item_id, item_code, x, y, map FROM presents ORDER BY item_id;");
  std::vector<Present> presents;
  for (int row = 0; row < result.Rows(); ++row) {
    presents.push_back({{result.Int(row, 0), result.Bytes(row, 1)},
                        result.Int(row, 2),
                        result.Int(row, 3),
                        result.Int(row, 4)});
  }
  return presents;
}

int PostgresStore::AddPostcard(const NewPostcard& card) {
  // delivered takes its default of false, so a new card counts as waiting.
  return connection_
      .Run("INSERT INTO postcards (sender, recipient, subject, message, sent_at)"
           " VALUES ($1, $2, $3, $4, $5) RETURNING card_id;",
           {PgParam::Number(card.sender), PgParam::Number(card.recipient),
            PgParam::Bytes(card.subject), PgParam::Bytes(card.message),
            PgParam::Number(card.sent_at)})
      .Int(0, 0);
}

int PostgresStore::WaitingPostcardCount(int recipient) {
  // COUNT(*) always gives one row, so reading row 0 needs no check.
  return connection_
      .Run("SELECT COUNT(*) FROM postcards WHERE recipient = $1 AND NOT delivered;",
           {PgParam::Number(recipient)})
      .Int(0, 0);
}

std::vector<Postcard> PostgresStore::WaitingPostcards(int recipient) {
  // The join supplies each sender's handle name, and the card ids keep the cards in the order they
  // were stored.
  PgResult result = connection_.Run(
      "SELECT p.card_id, p.sender, a.handle_name, p.subject, p.message, p.sent_at"
      " FROM postcards p JOIN accounts a ON a.user_number = p.sender"
      " WHERE p.recipient = $1 AND NOT p.delivered ORDER BY p.card_id;",
      {PgParam::Number(recipient)});
  std::vector<Postcard> cards;
  for (int row = 0; row < result.Rows(); ++row) {
    // A sender whose handle name is NULL is shown with an empty name.
    cards.push_back({result.Int(row, 0), result.Int(row, 1), BytesOrEmpty(result, row, 2),
                     result.Bytes(row, 3), result.Bytes(row, 4), result.Int64(row, 5)});
  }
  return cards;
}

void PostgresStore::MarkPostcardDelivered(int card_id) {
  // A delivered card stays in the table until DeleteDeliveredPostcards removes it.
  connection_.Run("UPDATE postcards SET delivered = true WHERE card_id = $1;",
                  {PgParam::Number(card_id)});
}

int PostgresStore::WaitingPostcardCountFrom(int sender, int recipient) {
  // $1 is the recipient and $2 the sender, the reverse of the arguments' order.
  return connection_
      .Run("SELECT COUNT(*) FROM postcards WHERE recipient = $1 AND sender = $2 AND NOT delivered;",
           {PgParam::Number(recipient), PgParam::Number(sender)})
      .Int(0, 0);
}

int PostgresStore::DeleteDeliveredPostcards(long long sent_before) {
  // Only delivered cards sent before sent_before are removed, and undelivered cards stay whatever
  // their age; the count comes from the rows the CTE returned.
  return connection_
      .Run("WITH gone AS (DELETE FROM postcards WHERE delivered AND sent_at < $1 RETURNING 1)"
           " SELECT COUNT(*) FROM gone;",
           {PgParam::Number(sent_before)})
      .Int(0, 0);
}

std::optional<Account> PostgresStore::FindByUserNumber(int user_number) {
  return AccountFrom(
      connection_.Run((std::string(kAccountColumns) + " WHERE user_number = $1;").c_str(),
                      {PgParam::Number(user_number)}));
}

CharacterResult PostgresStore::CreateCharacter(int user_number, std::string_view handle_name,
                                               int appearance) {
  PgTransaction transaction(connection_);
  // A transaction-level lock, released by the commit or by the rollback when the function returns
  // early.
  connection_.Run("SELECT pg_advisory_xact_lock($1);", {PgParam::Number(kHandleNameLock)});
  // Read after the lock is held, so a character another process made
  // meanwhile is seen.
  PgResult without = connection_.Run(
      "SELECT 1 FROM accounts WHERE user_number = $1 AND handle_name IS NULL;",
      {PgParam::Number(user_number)});
  // Returning here rolls back through the transaction's destructor.
  if (without.Rows() == 0) return CharacterResult::kAlreadyHasCharacter;
  // The name is checked against every account, including ones made by other processes before the
  // lock was taken.
  if (connection_.Run("SELECT 1 FROM accounts WHERE handle_name = $1;",
                      {PgParam::Bytes(handle_name)})
          .Rows() != 0) {
    return CharacterResult::kHandleTaken;
  }
  connection_.Run("UPDATE accounts SET handle_name = $1, appearance = $2 WHERE user_number = $3;",
                  {PgParam::Bytes(handle_name), PgParam::Number(appearance),
                   PgParam::Number(user_number)});
  transaction.Commit();
  return CharacterResult::kCreated;
}

bool PostgresStore::SavePasswordHash(std::string_view login_id, std::string_view password_hash) {
  return connection_
             .Run("UPDATE accounts SET password_hash = $1, recovery_token_hash = NULL"
                  " WHERE login_id = $2;",
                  {PgParam::Bytes(password_hash), PgParam::Bytes(login_id)})
             .Changed() > 0;
}

PurchaseResult PostgresStore::BuyItem(int user_number, std::string_view item_code, int price,
                                      int* item_id, bool once) {
  if (once) return BuyItemOnce(user_number, item_code, price, item_id);
  // One statement: the points are taken only when they suffice, and the
  // item is made only when they were taken.
  PgResult bought = connection_.Run(
      "WITH paid AS (UPDATE accounts SET points = points - $3"
      " WHERE user_number = $1 AND points >= $3 RETURNING user_number)"
      " INSERT INTO inventory (user_number, item_code) SELECT user_number, $2::bytea FROM paid"
      " RETURNING item_id;",
      {PgParam::Number(user_number), PgParam::Bytes(item_code), PgParam::Number(price)});
  // Zero rows means either no account or too few points; a second lookup tells which.
  if (bought.Rows() == 0) {
    return FindByUserNumber(user_number) ? PurchaseResult::kNotEnoughPoints
                                         : PurchaseResult::kNoAccount;
  }
  if (item_id) *item_id = bought.Int(0, 0);
  return PurchaseResult::kBought;
}

std::vector<Member> PostgresStore::NewestMembers(int count) {
  PgResult result = connection_.Run(
      "SELECT user_number, handle_name, appearance FROM accounts"
      " WHERE handle_name IS NOT NULL ORDER BY user_number DESC LIMIT $1;",
      {PgParam::Number(count)});
  std::vector<Member> members;
  for (int row = 0; row < result.Rows(); ++row) {
    members.push_back({result.Int(row, 0), result.Bytes(row, 1), result.Int(row, 2)});
  }
  return members;
}

int PostgresStore::AddNews(long long posted_at, std::string_view text) {
  return connection_
      .Run("INSERT INTO news (posted_at, text) VALUES ($1, $2) RETURNING news_id;",
           {PgParam::Number(posted_at), PgParam::Bytes(text)})
      .Int(0, 0);
}

bool PostgresStore::RemoveNews(int news_id) {
  return connection_.Run("DELETE FROM news WHERE news_id = $1;", {PgParam::Number(news_id)})
             .Changed() > 0;
}

std::vector<NewsItem> PostgresStore::LatestNews(int count) {
  PgResult result = connection_.Run(
      "SELECT news_id, posted_at, text FROM news ORDER BY posted_at DESC, news_id DESC LIMIT $1;",
      {PgParam::Number(count)});
  std::vector<NewsItem> news;
  for (int row = 0; row < result.Rows(); ++row) {
    news.push_back({result.Int(row, 0), result.Int64(row, 1), result.Bytes(row, 2)});
  }
  return news;
}

int PostgresStore::AddBoardPost(int user_number, long long posted_at, std::string_view text) {
  return connection_
      .Run("INSERT INTO board_posts (user_number, posted_at, text) VALUES ($1, $2, $3)"
           " RETURNING post_id;",
           {PgParam::Number(user_number), PgParam::Number(posted_at), PgParam::Bytes(text)})
      .Int(0, 0);
}

std::vector<BoardPost> PostgresStore::BoardPosts(int skip, int count) {
  PgResult result = connection_.Run(
      "SELECT p.post_id, a.handle_name, p.posted_at, p.text"
      " FROM board_posts p JOIN accounts a ON a.user_number = p.user_number"
      " ORDER BY p.post_id DESC LIMIT $1 OFFSET $2;",
      {PgParam::Number(count), PgParam::Number(skip)});
  std::vector<BoardPost> posts;
  for (int row = 0; row < result.Rows(); ++row) {
    posts.push_back({result.Int(row, 0), BytesOrEmpty(result, row, 1), result.Int64(row, 2),
                     result.Bytes(row, 3)});
  }
  return posts;
}

int PostgresStore::BoardPostCount() {
  // Counts every post, for paging through BoardPosts.
  return connection_.Run("SELECT COUNT(*) FROM board_posts;").Int(0, 0);
}

PurchaseResult PostgresStore::BuyItemOnce(int user_number, std::string_view item_code, int price,
                                          int* item_id) {
  // The account's row stays locked to the end, so two processes selling the
  // user the same item at once sell it once.
  PgTransaction transaction(connection_);
  // FOR UPDATE keeps the row locked until commit or rollback. The first column compares the
  // current appearance number, as UTF-8 text, with the item code, so appearance 12 and code "12"
  // count as owned, as does the same code already in the inventory.
  PgResult account = connection_.Run(
      "SELECT convert_to(appearance::text, 'UTF8') = $2 OR EXISTS (SELECT 1 FROM inventory"
      " WHERE user_number = $1 AND item_code = $2), points >= $3"
      " FROM accounts WHERE user_number = $1 FOR UPDATE;",
      {PgParam::Number(user_number), PgParam::Bytes(item_code), PgParam::Number(price)});
  // Each early return rolls back and releases the row lock.
  if (account.Rows() == 0) return PurchaseResult::kNoAccount;
  if (account.Bool(0, 0)) return PurchaseResult::kAlreadyOwned;
  if (!account.Bool(0, 1)) return PurchaseResult::kNotEnoughPoints;
  // The points checked above cannot have changed, since the row is still locked.
  connection_.Run("UPDATE accounts SET points = points - $2 WHERE user_number = $1;",
                  {PgParam::Number(user_number), PgParam::Number(price)});
  PgResult item = connection_.Run(
      "INSERT INTO inventory (user_number, item_code) VALUES ($1, $2) RETURNING item_id;",
      {PgParam::Number(user_number), PgParam::Bytes(item_code)});
  transaction.Commit();
  if (item_id) *item_id = item.Int(0, 0);
  return PurchaseResult::kBought;
}

std::optional<Account> PostgresStore::FindByHandleName(std::string_view handle_name) {
  // A NULL handle_name never matches, so accounts without a character are never found here.
  return AccountFrom(connection_.Run((std::string(kAccountColumns) + " WHERE handle_name = $1;").c_str(),
                                     {PgParam::Bytes(handle_name)}));
}

bool PostgresStore::SaveRecoveryEmail(int user_number, std::string_view address) {
  return connection_
             .Run("UPDATE accounts SET recovery_email = $1 WHERE user_number = $2;",
                  {PgParam::Bytes(address), PgParam::Number(user_number)})
             .Changed() > 0;
}

bool PostgresStore::SaveRecoveryToken(int user_number, std::string_view token_hash,
                                      long long expires_at) {
  // A new token replaces any earlier one, so only the latest recovery link works.
  return connection_
             .Run("UPDATE accounts SET recovery_token_hash = $1, recovery_expires_at = $2"
                  " WHERE user_number = $3;",
                  {PgParam::Bytes(token_hash), PgParam::Number(expires_at),
                   PgParam::Number(user_number)})
             .Changed() > 0;
}

std::string PostgresStore::FormKey(std::string_view candidate) {
  // only_row can only be 1, so the first candidate stored is kept and each later one is ignored;
  // every process reads back the same secret.
  connection_.Run("INSERT INTO form_key (only_row, secret) VALUES (1, $1) ON CONFLICT DO NOTHING;",
                  {PgParam::Bytes(candidate)});
  PgResult key = connection_.Run("SELECT secret FROM form_key;");
  if (key.Rows() != 1) throw StoreError("the form key is missing");
  return key.Bytes(0, 0);
}

bool PostgresStore::UseFormToken(std::string_view token, long long now, long long expires_at) {
  // Expired tokens are deleted first, so the table holds only tokens still within their lifetime.
  connection_.Run("DELETE FROM used_form_tokens WHERE expires_at < $1;", {PgParam::Number(now)});
  // Returns true only the first time a token is stored; posting the same form twice gives false
  // the second time.
  return connection_
             .Run("INSERT INTO used_form_tokens (token, expires_at) VALUES ($1, $2) ON CONFLICT DO NOTHING;",
                  {PgParam::Bytes(token), PgParam::Number(expires_at)})
             .Changed() > 0;
}

bool PostgresStore::FormTokenUsed(std::string_view token) {
  // Only looks; unlike UseFormToken it records nothing.
  return connection_.Run("SELECT 1 FROM used_form_tokens WHERE token = $1;", {PgParam::Bytes(token)}).Rows() > 0;
}

bool PostgresStore::RecoverPassword(std::string_view token_hash, long long now,
                                    std::string_view password_hash) {
  // The expiry second itself still counts (>=). Clearing the token lets one link set the password
  // only once.
  return connection_
             .Run("UPDATE accounts SET password_hash = $1, recovery_token_hash = NULL"
                  " WHERE recovery_token_hash = $2 AND recovery_expires_at >= $3;",
                  {PgParam::Bytes(password_hash), PgParam::Bytes(token_hash),
                   PgParam::Number(now)})
             .Changed() > 0;
}

bool PostgresStore::SaveBan(std::string_view login_id, long long until) {
  // False for an unknown login ID.
  return connection_
             .Run("UPDATE accounts SET banned_until = $1 WHERE login_id = $2;",
                  {PgParam::Number(until), PgParam::Bytes(login_id)})
             .Changed() > 0;
}

bool PostgresStore::ClaimDailyBonus(int user_number, long long day, int points) {
  // last_bonus_day < $2 allows one claim per day value; a second claim for the same day changes no
  // row and returns false. The points are capped like SellItem's.
  return connection_
             .Run("UPDATE accounts SET points = LEAST(points::bigint + $1, 2147483647),"
                  " last_bonus_day = $2 WHERE user_number = $3 AND last_bonus_day < $2;",
                  {PgParam::Number(points), PgParam::Number(day), PgParam::Number(user_number)})
             .Changed() > 0;
}

int PostgresStore::AddReport(const NewReport& report) {
  // Returns the new report's id from its serial column.
  return connection_
      .Run("INSERT INTO reports (reporter, reported, reason, excerpt, reported_at)"
           " VALUES ($1, $2, $3, $4, $5) RETURNING report_id;",
           {PgParam::Number(report.reporter), PgParam::Number(report.reported),
            PgParam::Bytes(report.reason), PgParam::Bytes(report.excerpt),
            PgParam::Number(report.reported_at)})
      .Int(0, 0);
}

std::vector<Report> PostgresStore::Reports() {
  PgResult result = connection_.Run(
      "SELECT report_id, COALESCE(a.handle_name, a.login_id), COALESCE(b.handle_name, b.login_id),"
      " reported, reason, excerpt, reported_at FROM reports"
      " JOIN accounts a ON a.user_number = reporter JOIN accounts b ON b.user_number = reported"
      " ORDER BY report_id;");
  std::vector<Report> reports;
  for (int row = 0; row < result.Rows(); ++row) {
    reports.push_back({result.Int(row, 0), result.Bytes(row, 1), result.Bytes(row, 2),
                       result.Int(row, 3), result.Bytes(row, 4), result.Bytes(row, 5),
                       result.Int64(row, 6)});
  }
  return reports;
}

}  // namespace posyvaled
