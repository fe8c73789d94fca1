#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

struct pg_conn;
struct pg_result;

namespace posyvaled {

// One result of a PostgreSQL query, freed with it.
class PgResult {
 public:
  explicit PgResult(pg_result* result) : result_(result) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  PgResult& operator=(PgResult&&) = delete;
  PgResult(const PgResult&) = delete;

  int Rows() const;
  // Number of rows a changing statement touched.
  int Changed() const;
  int Int(int row, int column) const;
  long long Int64(int row, int column) const;
  bool IsNull(int row, int column) const;
  // A boolean column.
  bool Bool(int row, int column) const;
  // A bytea column as the bytes it holds.
  std::string Bytes(int row, int column) const;

 private:
  friend class PgConnection;
  pg_result* result_;
};

// A statement parameter: a number, a byte string (for bytea columns) or
// SQL NULL.
struct PgParam {
  static PgParam Number(long long value) { return {std::to_string(value), false, false}; }
  static PgParam Bytes(std::string_view bytes) { return {std::string(bytes), true, false}; }
  static PgParam Null() { return {{}, false, true}; }
  std::string value;
  bool binary = false;
  bool null = false;
};

// One connection to a PostgreSQL server, given as a postgresql:// URI.
// With a `log`, says there when the connection was found lost and when it
// was made again.
class PgConnection {
 public:
  explicit PgConnection(const std::string& uri, std::ostream* log = nullptr);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement; throws StoreError when it fails, or
  // DuplicateLoginIdError when it breaks the unique login ID. A statement
  // outside a transaction that finds the connection dropped is run again
  // on a new one.
  PgResult Run(const char* sql, const std::vector<PgParam>& params = {});
  // Ends a transaction left open, changing nothing.
  void RollBackIfOpen();

 private:
  pg_result* Execute(const char* sql, const std::vector<PgParam>& params);
  static bool Succeeded(const pg_result* result);
  // Makes a lost connection again.
  void Reconnect();
  void Log(const std::string& line);

  pg_conn* conn_ = nullptr;
  std::ostream* log_;
  // Lost, and not made again yet.
  bool lost_ = false;
};

// The store in a PostgreSQL database, which several server processes may
// share. Connecting to a database without the tables creates them.
class PostgresStore : public Store {
 public:
  explicit PostgresStore(const std::string& uri, std::ostream* log = nullptr);

  int AddAccount(const NewAccount& account) override;
  std::optional<Account> FindByLoginId(std::string_view login_id) override;
  void SavePosition(int user_number, int x, int y, int map) override;
  void SavePositions(const std::vector<Position>& positions) override;
  void SaveAppearance(int user_number, int appearance) override;
  std::optional<Profile> FindProfile(int user_number) override;
  bool SaveProfileText(int user_number, std::string_view text) override;
  bool SavePoints(int user_number, int points) override;
  bool SaveHealth(int user_number, int health) override;
  int AddItem(int user_number, std::string_view item_code) override;
  std::vector<Item> Inventory(int user_number) override;
  std::optional<Item> FindOwnedItem(int user_number, int item_id) override;
  bool RemoveItem(int user_number, int item_id) override;
  bool SellItem(int user_number, int item_id, int price) override;
  void RaiseHealth(int user_number, int amount, int ceiling) override;
  std::optional<Present> PlacePresent(int user_number, int item_id, int x, int y, int map) override;
  std::optional<Item> PickUpPresent(int user_number, int item_id) override;
  std::vector<Present> Presents() override;
  int AddPostcard(const NewPostcard& card) override;
  int WaitingPostcardCount(int recipient) override;
  std::vector<Postcard> WaitingPostcards(int recipient) override;
  void MarkPostcardDelivered(int card_id) override;
  int WaitingPostcardCountFrom(int sender, int recipient) override;
  int DeleteDeliveredPostcards(long long sent_before) override;
  std::optional<Account> FindByUserNumber(int user_number) override;
  CharacterResult CreateCharacter(int user_number, std::string_view handle_name,
                                  int appearance) override;
  bool SavePasswordHash(std::string_view login_id, std::string_view password_hash) override;
  PurchaseResult BuyItem(int user_number, std::string_view item_code, int price,
                         int* item_id, bool once) override;
  std::optional<Account> FindByHandleName(std::string_view handle_name) override;
  bool SaveRecoveryEmail(int user_number, std::string_view address) override;
  bool SaveRecoveryToken(int user_number, std::string_view token_hash,
                         long long expires_at) override;
  bool RecoverPassword(std::string_view token_hash, long long now,
                       std::string_view password_hash) override;
  bool SaveBan(std::string_view login_id, long long until) override;
  bool ClaimDailyBonus(int user_number, long long day, int points) override;
  int AddReport(const NewReport& report) override;
  std::vector<Report> Reports() override;
  std::vector<Member> NewestMembers(int count) override;
  int AddNews(long long posted_at, std::string_view text) override;
  bool RemoveNews(int news_id) override;
  std::vector<NewsItem> LatestNews(int count) override;
  int AddBoardPost(int user_number, long long posted_at, std::string_view text) override;
  std::vector<BoardPost> BoardPosts(int skip, int count) override;
  int BoardPostCount() override;
  std::string FormKey(std::string_view candidate) override;
  bool UseFormToken(std::string_view token, long long now, long long expires_at) override;
  bool FormTokenUsed(std::string_view token) override;

  // The open connection, for copying a whole database in.
  PgConnection& Connection() { return connection_; }

 private:
  PurchaseResult BuyItemOnce(int user_number, std::string_view item_code, int price,
                             int* item_id);

  PgConnection connection_;
};

}  // namespace posyvaled
