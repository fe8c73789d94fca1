/*
 * Declares SqliteStore, the Store backend that answers every operation of GameStore, SiteStore and
 * Store through the single SQLite connection kept in db_. The constructor takes the database
 * file's path, and each override then reads and writes through that same handle. Copying is
 * deleted because the object holds db_, and Database() lends the raw handle to code that reads
 * tables directly, as the SQLite-to-PostgreSQL copy does.
 */
#pragma once

#include <string>

#include "store/store.h"

// Forward-declared so that code including this header needs only the pointer type, not sqlite3.h.
struct sqlite3;

namespace posyvaled {

// The store in one SQLite database file, for a server on one machine.
// Opening a file that does not exist yet creates it with the current schema.
class SqliteStore : public Store {
 public:
  // explicit keeps a path string from turning into a store by implicit conversion.
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  // Copies would share db_, so they are refused; with copying declared deleted, no move operations
  // are generated either, so a store is neither copied nor moved.
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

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

  // The open database, for tables that later features add beside accounts.
  sqlite3* Database() { return db_; }

 private:
  void CreateSchema();

  // Null until the constructor opens the database; every query of this class runs on this one
  // connection, and Database() hands it out while the store still holds it.
  sqlite3* db_ = nullptr;
};

}  // namespace posyvaled
