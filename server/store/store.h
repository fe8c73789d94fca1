#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace posyvaled {

// Texts (login ID, handle name) are CP932 byte strings; every store keeps them
// byte for byte, without checking their encoding.
struct Account {
  int user_number = 0;
  std::string login_id;
  std::string password_hash;
  std::optional<std::string> handle_name;  // empty: no character yet
  int appearance = 0;
  int x = 0;
  int y = 0;
  int map = 0;
  // Where the mail of a lost password goes (ASCII); empty for none.
  std::string recovery_email;
  // Seconds since the epoch until which the account may not log in; 0 for
  // an account that was never banned or was let in again.
  long long banned_until = 0;
};

// Where a new character stands before its first walk.
inline constexpr int kStartX = 300;
inline constexpr int kStartY = 240;

struct NewAccount {
  std::string login_id;
  std::string password_hash;
  std::optional<std::string> handle_name;
  int appearance = 0;
  int x = 0;
  int y = 0;
  int map = 0;
};

// One item a user owns. Item ids are positive numbers, unique over every
// item ever made, so a present on the scene can be named by the negative of
// its item id.
struct Item {
  int item_id = 0;
  std::string item_code;

  bool operator==(const Item&) const = default;
};

// What "q" shows of a user. An empty profile text means none was stored.
struct Profile {
  std::string handle_name;
  std::string profile_text;
  int points = 0;
  int health = 0;
};

// A postcard as it is handed in.
struct NewPostcard {
  int sender = 0;
  int recipient = 0;
  std::string subject;
  std::string message;
  long long sent_at = 0;  // seconds since the epoch
};

// A postcard waiting for its recipient, with its sender's handle name.
struct Postcard {
  int card_id = 0;
  int sender = 0;
  std::string sender_handle_name;
  std::string subject;
  std::string message;
  long long sent_at = 0;
};

// An item lying on the scene as a present.
struct Present {
  Item item;
  int x = 0;
  int y = 0;
  int map = 0;
};

// A news entry the operator put on the service web site.
struct NewsItem {
  int news_id = 0;
  long long posted_at = 0;  // seconds since the epoch
  std::string text;

  bool operator==(const NewsItem&) const = default;
};

// A message on the service site's message board, with its writer's handle.
struct BoardPost {
  int post_id = 0;
  std::string handle_name;
  long long posted_at = 0;
  std::string text;
};

// A user with a character, as lists of members show them.
struct Member {
  int user_number = 0;
  std::string handle_name;
  int appearance = 0;

  bool operator==(const Member&) const = default;
};

// Where a user stands.
struct Position {
  int user_number = 0;
  int x = 0;
  int y = 0;
  int map = 0;
};

// A user's report of another user, as the community site takes it.
struct NewReport {
  int reporter = 0;
  int reported = 0;
  std::string reason;
  std::string excerpt;  // a chat line the reporter copied; may be empty
  long long reported_at = 0;
};

// A report as the operator reads it, with both users' handle names.
struct Report {
  int report_id = 0;
  std::string reporter_handle_name;
  std::string reported_handle_name;
  int reported = 0;
  std::string reason;
  std::string excerpt;
  long long reported_at = 0;
};

enum class PurchaseResult { kBought, kNotEnoughPoints, kNoAccount, kAlreadyOwned };

enum class CharacterResult { kCreated, kHandleTaken, kAlreadyHasCharacter };

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DuplicateLoginIdError : public StoreError {
 public:
  using StoreError::StoreError;
};

// What the server keeps between sessions, in interfaces by their users:
// what the game and the web sites both read and change of accounts, what
// only the game does (on its store thread, see StoreWorker), what only the
// sites do, and with Store all of it for the operator's commands. Both
// backends implement Store. One process may use several stores; the stores
// in a database server may be shared by several processes, so each change
// that must happen once (a present picked up, an item sold) is one
// transaction.
class AccountRecords {
 public:
  virtual ~AccountRecords() = default;

  virtual std::optional<Account> FindByLoginId(std::string_view login_id) = 0;
  virtual std::optional<Account> FindByUserNumber(int user_number) = 0;
  // Finds the account whose character has exactly this handle name.
  virtual std::optional<Account> FindByHandleName(std::string_view handle_name) = 0;
  // The profile of a user with a character; empty for any other number.
  virtual std::optional<Profile> FindProfile(int user_number) = 0;

  // Gives the user a new item and returns its item id.
  virtual int AddItem(int user_number, std::string_view item_code) = 0;
  // The user's items, oldest first.
  virtual std::vector<Item> Inventory(int user_number) = 0;
};

class GameStore : public virtual AccountRecords {
 public:
  // Where the user stands; the next login starts there.
  virtual void SavePosition(int user_number, int x, int y, int map) = 0;
  // Where each of several users stands, in one transaction.
  virtual void SavePositions(const std::vector<Position>& positions) = 0;
  virtual void SaveAppearance(int user_number, int appearance) = 0;
  // False when no account has that user number.
  virtual bool SaveProfileText(int user_number, std::string_view text) = 0;

  virtual std::optional<Item> FindOwnedItem(int user_number, int item_id) = 0;
  // Takes the item out of the user's inventory; false when the user does not
  // own it.
  virtual bool RemoveItem(int user_number, int item_id) = 0;
  // Takes the item out of the inventory and adds `price` to the user's
  // points (which stop at the largest int), in one step; false when the
  // user does not own it.
  virtual bool SellItem(int user_number, int item_id, int price) = 0;
  // Adds `amount` to the user's health, which stops at `ceiling`.
  virtual void RaiseHealth(int user_number, int amount, int ceiling) = 0;

  // Moves an item of the user's inventory onto the scene. Empty when the
  // user does not own an item with that id.
  virtual std::optional<Present> PlacePresent(int user_number, int item_id, int x, int y, int map) = 0;
  // Moves a present into the user's inventory. Empty when no present has
  // that item id (someone else picked it up first).
  virtual std::optional<Item> PickUpPresent(int user_number, int item_id) = 0;
  // Every present on the scene, by item id.
  virtual std::vector<Present> Presents() = 0;

  // Stores a card for its recipient and returns its card id.
  virtual int AddPostcard(const NewPostcard& card) = 0;
  // Cards not yet delivered to the user.
  virtual int WaitingPostcardCount(int recipient) = 0;
  // The cards not yet delivered to the user, oldest first.
  virtual std::vector<Postcard> WaitingPostcards(int recipient) = 0;
  virtual void MarkPostcardDelivered(int card_id) = 0;
  // Cards from `sender` waiting for `recipient`.
  virtual int WaitingPostcardCountFrom(int sender, int recipient) = 0;
  // Deletes the delivered cards sent before `sent_before` (seconds since the
  // epoch); returns how many.
  virtual int DeleteDeliveredPostcards(long long sent_before) = 0;

  // Refuses the account's logins until `until` (seconds since the epoch);
  // 0 lets it in again. False when no account has that login ID.
  virtual bool SaveBan(std::string_view login_id, long long until) = 0;

  // Adds `points` (stopping at the largest int) unless the user already had
  // the bonus of `day` or a later one; true when added. One step, so two
  // processes logging the user in on one day pay once.
  virtual bool ClaimDailyBonus(int user_number, long long day, int points) = 0;
};

class SiteStore : public virtual AccountRecords {
 public:
  // Returns the new account's user number (1 for the first account; numbers
  // are never reused). Throws DuplicateLoginIdError for a taken login ID.
  virtual int AddAccount(const NewAccount& account) = 0;
  // Gives the account its character when it has none yet and no other
  // character has that handle name.
  virtual CharacterResult CreateCharacter(int user_number, std::string_view handle_name,
                                          int appearance) = 0;
  // False when no account has that login ID.
  virtual bool SavePasswordHash(std::string_view login_id, std::string_view password_hash) = 0;
  // Takes `price` points and gives the item, both or neither. The new item
  // id goes to `item_id` when bought. With `once`, an item the user owns
  // already, or the appearance (a numeric code) the user wears, is not
  // sold again.
  virtual PurchaseResult BuyItem(int user_number, std::string_view item_code, int price,
                                 int* item_id, bool once) = 0;

  // An address of printable ASCII, or empty to have none; false when no
  // account has that user number.
  virtual bool SaveRecoveryEmail(int user_number, std::string_view address) = 0;
  // Keeps the hash of a password recovery token, good until `expires_at`
  // (seconds since the epoch), in place of any earlier one.
  virtual bool SaveRecoveryToken(int user_number, std::string_view token_hash,
                                 long long expires_at) = 0;
  // Gives the account whose unexpired token has this hash the new password
  // and uses the token up; false when there is none. Any new password
  // (SavePasswordHash too) ends a pending recovery.
  virtual bool RecoverPassword(std::string_view token_hash, long long now,
                               std::string_view password_hash) = 0;

  virtual int AddReport(const NewReport& report) = 0;
  // The newest accounts with a character, newest first.
  virtual std::vector<Member> NewestMembers(int count) = 0;
  // The newest entries, newest first.
  virtual std::vector<NewsItem> LatestNews(int count) = 0;

  virtual int AddBoardPost(int user_number, long long posted_at, std::string_view text) = 0;
  // `count` posts, newest first, after skipping the `skip` newest.
  virtual std::vector<BoardPost> BoardPosts(int skip, int count) = 0;
  virtual int BoardPostCount() = 0;

  // The key that signs the sites' forms, one for every process on this
  // store, so that a form fetched from one process can be sent to another:
  // `candidate` is kept when there is none yet, and the kept key returned.
  virtual std::string FormKey(std::string_view candidate) = 0;
  // Notes that a form's token was used, until `expires_at` (seconds since
  // the epoch), and forgets the tokens expired by `now`; false when the
  // token was used already, on whichever process.
  virtual bool UseFormToken(std::string_view token, long long now, long long expires_at) = 0;
  virtual bool FormTokenUsed(std::string_view token) = 0;
};

// Everything, for the operator's commands.
class Store : public GameStore, public SiteStore {
 public:
  // Each returns false when no account has that user number.
  virtual bool SavePoints(int user_number, int points) = 0;
  virtual bool SaveHealth(int user_number, int health) = 0;

  virtual int AddNews(long long posted_at, std::string_view text) = 0;
  // False when no entry has that id.
  virtual bool RemoveNews(int news_id) = 0;
  // Every report, oldest first.
  virtual std::vector<Report> Reports() = 0;
};

}  // namespace posyvaled
