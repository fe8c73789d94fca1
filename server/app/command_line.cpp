/*
 * Turns the program's argument list into either one administrative command on the account store or
 * a running game server with optional web sites. ParseArguments splits the words into single
 * options, repeated options and positional words, with the command word first. Each command
 * removes the options it uses with TakeOption and then calls RefuseLeftOverOptions, so a stray
 * option fails instead of being ignored. Texts headed for the client are converted to CP932 and
 * checked for size and commas before any store is opened. RunCommandLine maps usage errors to exit
 * code 2 with the usage text and other failures to 1.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <csignal>
#include <map>
#include <optional>
#include <set>

#include <sys/resource.h>
#include <unistd.h>

#include <asio.hpp>

#include "app/operator_input.h"
#include "auth/password_hash.h"
#include "base/log_text.h"
#include "base/text_encoding.h"
#include "game/game_server.h"
#include "game/item_rules.h"
#include "protocol/inventory_messages.h"
#include "protocol/profile_messages.h"
#include "protocol/world_messages.h"
#include "store/open_store.h"
#include "store/store_copy.h"
#include "web/site_context.h"
#include "web/site_http.h"
#include "web/site_pages.h"

namespace posyvaled {
namespace {

// The client keeps login ID, password and handle name in 31-byte fields.
constexpr std::size_t kMaxAccountTextBytes = 31;

// Used when --daily-points is not given; that option accepts 0 to 1000000.
constexpr int kDefaultDailyPoints = 50;

// Printed to the error stream after the message of every UsageError.
constexpr const char* kUsage =
    "usage: posyvaled --db PATH [--address A] [--port P] [--newest-version N]\n"
    "                 [--welcome-ticker TEXT] [--ticker-stdin]\n"
    "                 [--max-connections N] [--max-connections-per-address N]\n"
    "                 [--max-web-connections N] [--postcard-retention-days N]\n"
    "                 [--max-users N] [--trusted-proxy A]...\n"
    "                 [--http A:P] [--community-http A:P] [--site-url URL]\n"
    "                 [--community-url URL] [--pictures DIR]\n"
    "                 [--bus redis[s]://[[USER]:PASSWORD@]HOST[:PORT]]\n"
    "                 [--bus-password-file FILE] [--idle-timeout SECONDS]\n"
    "                 [--daily-points N] [--mail-command CMD] [--contact ADDRESS]\n"
    "       posyvaled --db PATH add-account LOGINID PASSWORD\n"
    "                 [--handle NAME --appearance N --x X --y Y --map M]\n"
    "                 [--no-starter-items]\n"
    "       posyvaled --db PATH add-item USERNUMBER ITEMCODE\n"
    "       posyvaled --db PATH set-profile USERNUMBER TEXT\n"
    "       posyvaled --db PATH set-points USERNUMBER N\n"
    "       posyvaled --db PATH set-health USERNUMBER N\n"
    "       posyvaled --db PATH set-password LOGINID PASSWORD\n"
    "       posyvaled --db PATH add-news TEXT\n"
    "       posyvaled --db PATH remove-news NEWSID\n"
    "       posyvaled --db PATH ban LOGINID [--days N]\n"
    "       posyvaled --db PATH unban LOGINID\n"
    "       posyvaled --db PATH reports\n"
    "       posyvaled --db PATH copy-to-store postgresql://...\n"
    "Any --db PATH may be --store postgresql://... instead, to keep everything\n"
    "in a PostgreSQL database that several servers share.\n";

// Marks a mistake in the arguments; RunCommandLine catches it before other exceptions, prints the
// usage text and returns 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every option value is kept as text and converted by the command that takes it, so the same
// option can mean different things in different modes.
struct ParsedArguments {
  std::map<std::string, std::string> options;  // without the leading "--"
  // Options that may be given many times, each value in order.
  std::map<std::string, std::vector<std::string>> repeated;
  // The command word, when there is one, is element 0; its arguments follow in order.
  std::vector<std::string> positional;
};

// The bus's password from a file of its own, so that it is not on the
// command line, which every local user can read. One trailing line end is
// not part of it.
std::string ReadBusPassword(const std::string& path) {
  // Opened in binary mode so a CR before the final line end reaches the trimming below unchanged.
  std::ifstream file(path, std::ios::binary);
  std::string password((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A stream that failed before reaching the end, such as one whose file could not be opened, is
  // refused rather than read as an empty password.
  if (!file.good() && !file.eof()) throw UsageError("cannot read the bus password from " + path);
  // Trims at most one line end: "secret\r\n" becomes "secret", while "a\nb\n" becomes "a\nb" and
  // is refused below for holding a second line.
  if (password.ends_with('\n')) password.pop_back();
  if (password.ends_with('\r')) password.pop_back();
  if (password.empty() || password.find('\n') != std::string::npos) {
    throw UsageError("the bus password file " + path + " must hold one line, the password");
  }
  return password;
}

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  // Only these names take a following value; anything else starting with "--" is refused unless it
  // is a flag or repeatable.
  static const std::set<std::string> kKnownOptions = {
      "db", "store", "address", "port", "newest-version", "handle", "appearance", "x", "y", "map",
      "welcome-ticker", "max-connections", "max-connections-per-address", "http",
      "community-http", "site-url", "community-url", "pictures", "bus", "bus-password-file", "idle-timeout", "max-users",
      "max-web-connections", "postcard-retention-days", "days", "daily-points", "mail-command", "contact"};
  // Options that stand alone, without a value.
  static const std::set<std::string> kFlags = {"ticker-stdin", "no-starter-items"};
  static const std::set<std::string> kRepeatable = {"trusted-proxy"};
  ParsedArguments parsed;
  // Options and positional words may be mixed in any order: "--db f add-item --x 3 7 i2" gives
  // positional add-item, 7, i2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Any word not starting with "--" counts as positional, including a lone "-".
    if (arg.rfind("--", 0) != 0) {
      parsed.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    if (kFlags.count(name) != 0) {
      // Flags are stored with an empty value, so callers test their presence with has_value rather
      // than by the text.
      if (!parsed.options.emplace(name, "").second) throw UsageError("option " + arg + " given twice");
      continue;
    }
    if (kKnownOptions.count(name) == 0 && kRepeatable.count(name) == 0) {
      throw UsageError("unknown option " + arg);
    }
    // The next word is taken as the value even if it starts with "--", so "--welcome-ticker --x"
    // sets the ticker to "--x".
    if (i + 1 >= args.size()) throw UsageError("option " + arg + " needs a value");
    if (kRepeatable.count(name) != 0) {
      // Repeatable options keep every value in the order given and are never reported as given
      // twice.
      parsed.repeated[name].push_back(args[++i]);
      continue;
    }
    if (!parsed.options.emplace(name, args[++i]).second) {
      throw UsageError("option " + arg + " given twice");
    }
  }
  return parsed;
}

int ParseNumber(const std::string& name, const std::string& text, long long low, long long high) {
  long long value = 0;
  // std::from_chars accepts no leading '+' or whitespace; the end check rejects trailing text such
  // as "12abc", and a number too large for long long sets ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw UsageError("--" + name + " needs a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
  }
  // The bounds passed by callers all lie within int, so the narrowing keeps the value.
  return static_cast<int>(value);
}

// Removes the option once taken, which is what lets RefuseLeftOverOptions find options a command
// did not use.
std::optional<std::string> TakeOption(ParsedArguments& parsed, const std::string& name) {
  auto it = parsed.options.find(name);
  if (it == parsed.options.end()) return std::nullopt;
  std::string value = it->second;
  parsed.options.erase(it);
  return value;
}

// The full int range is allowed here; the caller gets the fallback only when the option is absent,
// never for bad text, which throws.
int TakeNumber(ParsedArguments& parsed, const std::string& name, int fallback) {
  std::optional<std::string> text = TakeOption(parsed, name);
  return text ? ParseNumber(name, *text, INT32_MIN, INT32_MAX) : fallback;
}

std::vector<std::string> TakeRepeatedOption(ParsedArguments& parsed, const std::string& name) {
  auto it = parsed.repeated.find(name);
  if (it == parsed.repeated.end()) return {};
  // Moved out and erased, so a second call for the same name returns an empty list.
  std::vector<std::string> values = std::move(it->second);
  parsed.repeated.erase(it);
  return values;
}

// Must run after every TakeOption and TakeRepeatedOption of a command; only the first leftover, in
// map order, is named in the error.
void RefuseLeftOverOptions(const ParsedArguments& parsed, const char* mode) {
  if (!parsed.options.empty()) {
    throw UsageError("option --" + parsed.options.begin()->first + " does not apply to " + mode);
  }
  if (!parsed.repeated.empty()) {
    throw UsageError("option --" + parsed.repeated.begin()->first + " does not apply to " + mode);
  }
}

// Converts one account text to CP932 and checks it fits the client's fields.
std::string AccountText(const char* what, const std::string& utf8) {
  // The size limit applies to the CP932 bytes, so a text of 16 two-byte characters (32 bytes) is
  // refused even though it has only 16 characters.
  std::optional<std::string> text = Utf8ToCp932(utf8);
  if (!text) throw UsageError(std::string(what) + " cannot be written in CP932");
  if (text->empty()) throw UsageError(std::string(what) + " is empty");
  if (text->size() > kMaxAccountTextBytes) {
    throw UsageError(std::string(what) + " is " + std::to_string(text->size()) +
                     " bytes in CP932; at most 31 are allowed");
  }
  // Texts travel in comma-separated messages that have no escaping.
  if (text->find(',') != std::string::npos) {
    throw UsageError(std::string(what) + " must not contain a comma");
  }
  return *text;
}

// Expects positional add-account, login ID and password. Prints the new user number on success.
int AddAccount(ParsedArguments& parsed, const std::string& location, std::ostream& out) {
  if (parsed.positional.size() != 3) {
    throw UsageError("add-account needs exactly a login ID and a password");
  }
  NewAccount account;
  account.login_id = AccountText("the login ID", parsed.positional[1]);
  // The password obeys the same CP932, length and comma rules as the login ID.
  std::string password = AccountText("the password", parsed.positional[2]);
  if (std::optional<std::string> handle = TakeOption(parsed, "handle")) {
    account.handle_name = AccountText("the handle name", *handle);
  }
  // Appearance, position and map fall back to 0, kStartX, kStartY and 0 when their options are
  // absent.
  account.appearance = TakeNumber(parsed, "appearance", 0);
  account.x = TakeNumber(parsed, "x", kStartX);
  account.y = TakeNumber(parsed, "y", kStartY);
  account.map = TakeNumber(parsed, "map", 0);
  // Flag option: its presence alone turns starter items off.
  bool starter_items = !TakeOption(parsed, "no-starter-items").has_value();
  // All argument checks and the password hash come before the store is opened, so a bad argument
  // leaves the store untouched.
  RefuseLeftOverOptions(parsed, "add-account");
  account.password_hash = HashPassword(password);
  std::unique_ptr<Store> store = OpenStore(location);
  int user_number = store->AddAccount(account);
  if (starter_items) {
    for (const char* code : kStarterItems) store->AddItem(user_number, code);
    // Appearance items are given only to accounts created with a handle name.
    if (account.handle_name) GiveStarterAppearanceItems(*store, user_number, account.appearance);
  }
  out << user_number << std::endl;
  return 0;
}

// Returns the text unchanged; the check only decides whether it is accepted.
std::string ItemCode(const std::string& text) {
  if (!IsItemCode(text)) {
    throw UsageError("the item code must be an appearance number from 1 to 33, or \"i\" and a"
                     " number, without leading zeros, not \"" + text + "\"");
  }
  return text;
}

// The commands that change one user: COMMAND USERNUMBER VALUE.
int UserNumberOf(const ParsedArguments& parsed, const char* command, const char* value) {
  // Positional element 0 is the command word, so three elements mean a user number and one value.
  if (parsed.positional.size() != 3) {
    throw UsageError(std::string(command) + " needs exactly a user number and " + value);
  }
  std::optional<int> user_number = ParseWholeNumber(parsed.positional[1]);
  // Zero and negative numbers are refused; existence of the account is checked later by the store
  // call.
  if (!user_number || *user_number < 1) {
    throw UsageError("the user number must be a whole number from 1, not \"" +
                     parsed.positional[1] + "\"");
  }
  // Commands using this helper accept no options at all.
  RefuseLeftOverOptions(parsed, command);
  return *user_number;
}

int WholeNumberArgument(const std::string& what, const std::string& text) {
  std::optional<int> value = ParseWholeNumber(text);
  if (!value) throw UsageError(what + " must be a whole number, not \"" + text + "\"");
  return *value;
}

// Store save methods report through their bool whether a row matched the user number.
void RequireAccount(bool found, int user_number) {
  if (!found) throw StoreError("no account has the user number " + std::to_string(user_number));
}

int AddItem(ParsedArguments& parsed, const std::string& location, std::ostream& out) {
  int user_number = UserNumberOf(parsed, "add-item", "an item code");
  std::string code = ItemCode(parsed.positional[2]);
  std::unique_ptr<Store> store = OpenStore(location);
  // Prints what the store returns for the new item.
  out << store->AddItem(user_number, code) << std::endl;
  return 0;
}

int SetProfile(ParsedArguments& parsed, const std::string& location) {
  int user_number = UserNumberOf(parsed, "set-profile", "a profile text");
  // Unlike account texts, an empty profile text passes, so the profile can be cleared.
  std::optional<std::string> text = Utf8ToCp932(parsed.positional[2]);
  if (!text) throw UsageError("the profile text cannot be written in CP932");
  if (text->size() > kMaxProfileTextBytes) {
    throw UsageError("the profile text is " + std::to_string(text->size()) +
                     " bytes in CP932; at most " + std::to_string(kMaxProfileTextBytes) +
                     " are allowed");
  }
  // The client sends the profile text back between commas.
  if (text->find(',') != std::string::npos) {
    throw UsageError("the profile text must not contain a comma");
  }
  std::unique_ptr<Store> store = OpenStore(location);
  RequireAccount(store->SaveProfileText(user_number, *text), user_number);
  return 0;
}

// set-points and set-health: one number of one account.
int SetAccountNumber(ParsedArguments& parsed, const std::string& location, const char* command,
                     const char* what, bool (Store::*save)(int, int)) {
  // The temporary string behind c_str lives until the end of this full expression, which covers
  // the whole UserNumberOf call.
  int user_number = UserNumberOf(parsed, command, (std::string("a ") + what).c_str());
  int value = WholeNumberArgument(std::string("the ") + what, parsed.positional[2]);
  std::unique_ptr<Store> store = OpenStore(location);
  // Calls the member function chosen by RunCommandLine, SavePoints or SaveHealth, with the user
  // number and value; any whole number is passed through.
  RequireAccount(((*store).*save)(user_number, value), user_number);
  return 0;
}

int CopyToStore(ParsedArguments& parsed, const std::string& sqlite_path, std::ostream& out) {
  // Positional must be the command word plus one URI that IsPostgresUri accepts.
  if (parsed.positional.size() != 2 || !IsPostgresUri(parsed.positional[1])) {
    throw UsageError("copy-to-store needs exactly one postgresql:// URI");
  }
  RefuseLeftOverOptions(parsed, "copy-to-store");
  // The source is always the SQLite file from --db; RunCommandLine refuses this command with
  // --store.
  CopyCounts counts = CopySqliteToPostgres(sqlite_path, parsed.positional[1]);
  out << "copied " << counts.accounts << " accounts, " << counts.items << " items, "
      << counts.presents << " presents, " << counts.postcards << " postcards, " << counts.news
      << " news entries, " << counts.board_posts << " board posts and " << counts.reports
      << " reports" << std::endl;
  return 0;
}

int SetPassword(ParsedArguments& parsed, const std::string& location) {
  if (parsed.positional.size() != 3) {
    throw UsageError("set-password needs exactly a login ID and a new password");
  }
  // The login ID goes through AccountText so it matches the CP932 form stored by add-account; the
  // error below quotes it as typed.
  std::string login_id = AccountText("the login ID", parsed.positional[1]);
  std::string password = AccountText("the password", parsed.positional[2]);
  RefuseLeftOverOptions(parsed, "set-password");
  std::unique_ptr<Store> store = OpenStore(location);
  // The new password is hashed here and only the hash is given to the store.
  if (!store->SavePasswordHash(login_id, HashPassword(password))) {
    throw StoreError("no account has the login ID " + parsed.positional[1]);
  }
  return 0;
}

// News entries are shown on the service web site as they are, one line each.
constexpr std::size_t kMaxNewsBytes = 400;

// Prints the id the store assigns, which remove-news takes.
int AddNews(ParsedArguments& parsed, const std::string& location, std::ostream& out) {
  if (parsed.positional.size() != 2) throw UsageError("add-news needs exactly one text");
  RefuseLeftOverOptions(parsed, "add-news");
  std::optional<std::string> text = Utf8ToCp932(parsed.positional[1]);
  if (!text) throw UsageError("the news text cannot be written in CP932");
  if (text->empty() || text->size() > kMaxNewsBytes) {
    throw UsageError("the news text must be 1 to " + std::to_string(kMaxNewsBytes) +
                     " bytes in CP932");
  }
  std::unique_ptr<Store> store = OpenStore(location);
  // The entry is stamped with the current time in whole seconds.
  out << store->AddNews(static_cast<long long>(std::time(nullptr)), *text) << std::endl;
  return 0;
}

int RemoveNews(ParsedArguments& parsed, const std::string& location) {
  // Positional must be the command word and one id.
  if (parsed.positional.size() != 2) throw UsageError("remove-news needs exactly a news id");
  RefuseLeftOverOptions(parsed, "remove-news");
  int news_id = WholeNumberArgument("the news id", parsed.positional[1]);
  std::unique_ptr<Store> store = OpenStore(location);
  if (!store->RemoveNews(news_id)) throw StoreError("no news has the id " + parsed.positional[1]);
  return 0;
}

// A ban without --days lasts as long as the account: to the year 9999.
constexpr long long kBanForGood = 253402300799;

// Serves both ban and unban; unban stores an end time of 0.
int Ban(ParsedArguments& parsed, const std::string& location, bool ban) {
  const char* command = ban ? "ban" : "unban";
  if (parsed.positional.size() != 2) throw UsageError(std::string(command) + " needs exactly a login ID");
  std::string login_id = AccountText("the login ID", parsed.positional[1]);
  long long until = 0;
  if (ban) {
    // --days is taken only for ban, so "unban X --days 3" is refused as a leftover option.
    std::optional<std::string> days = TakeOption(parsed, "days");
    // Days from 1 to 36500 are added as seconds: --days 7 gives now plus 604800. The 24LL makes
    // the product long long before it can overflow int.
    until = days ? static_cast<long long>(std::time(nullptr)) +
                       ParseNumber("days", *days, 1, 100 * 365) * 24LL * 3600
                 : kBanForGood;
  }
  RefuseLeftOverOptions(parsed, command);
  std::unique_ptr<Store> store = OpenStore(location);
  if (!store->SaveBan(login_id, until)) {
    throw StoreError("no account has the login ID " + parsed.positional[1]);
  }
  return 0;
}

// A CP932 text of a report as one line of UTF-8 for the operator's
// terminal.
std::string ReportText(const std::string& cp932) {
  // Text that is not valid CP932 falls back to the LogText form of the raw bytes.
  std::string text = Cp932ToUtf8(cp932).value_or(LogText(cp932));
  for (char& c : text) {
    // Control bytes and DEL become spaces so each report stays on one line: "a\nb" prints as "a
    // b".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

int ListReports(ParsedArguments& parsed, const std::string& location, std::ostream& out) {
  // Only the command word is allowed.
  if (parsed.positional.size() != 1) throw UsageError("reports takes no arguments");
  RefuseLeftOverOptions(parsed, "reports");
  std::unique_ptr<Store> store = OpenStore(location);
  for (const Report& report : store->Reports()) {
    out << "#" << report.report_id << " " << FormatTime(report.reported_at) << " "
        << ReportText(report.reporter_handle_name) << " reports "
        << ReportText(report.reported_handle_name) << " (user " << report.reported
        << "): " << ReportText(report.reason) << "\n";
    // The chat excerpt gets its own indented line only when one was stored.
    if (!report.excerpt.empty()) out << "    chat: " << ReportText(report.excerpt) << "\n";
  }
  out << std::flush;
  return 0;
}

// Returns CP932 bytes; an empty ticker passes.
std::string TickerText(const std::string& utf8) {
  std::optional<std::string> text = Utf8ToCp932(utf8);
  if (!text) throw UsageError("the ticker text cannot be written in CP932");
  if (text->size() > kMaxTickerBytes) {
    throw UsageError("the ticker text is " + std::to_string(text->size()) +
                     " bytes in CP932; at most " + std::to_string(kMaxTickerBytes) +
                     " are allowed");
  }
  return *text;
}

// Descriptors the process needs besides its connections: the stores'
// files and connections, the listeners, the bus, the standard streams.
constexpr std::size_t kSpareDescriptors = 32;

// Keeps the connections the game and the sites may serve within the
// process's descriptor limit, so that neither side can take the
// descriptors the other, or the store, needs. The sites give way first:
// they get at most a quarter of what is left when both do not fit.
void FitConnectionsToDescriptors(ServerOptions& game, HttpLimits* web, std::ostream& err) {
  // Nothing is changed when the limit cannot be read or is unlimited.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // Keeps kSpareDescriptors back, with a floor of 2: a limit of 1024 leaves 992, while a limit of
  // 20 leaves 2.
  std::size_t available = limit.rlim_cur > kSpareDescriptors + 2 ? limit.rlim_cur - kSpareDescriptors : 2;
  std::size_t web_connections = web ? web->max_connections : 0;
  // When the configured game and web connections already fit, both stay as set and nothing is
  // logged.
  if (game.max_connections + web_connections <= available) return;
  // With a limit of 1024, 1000 game and 100 web connections: 1100 exceeds 992, web stays min(100,
  // 992/4=248) = 100, and game becomes min(1000, 892) = 892. Web never drops below 1.
  if (web) web->max_connections = std::max<std::size_t>(1, std::min(web_connections, available / 4));
  web_connections = web ? web->max_connections : 0;
  // Game connections get only what the web share leaves; a game limit already below that is kept.
  game.max_connections = std::min(game.max_connections, available - web_connections);
  err << "posyvaled: " << limit.rlim_cur << " descriptors allowed: serving at most "
      << game.max_connections << " game connections";
  if (web) err << " and " << web->max_connections << " web connections";
  err << std::endl;
}

int Serve(ParsedArguments& parsed, const std::string& location, std::ostream& err) {
  // Any positional word here is a command no other branch recognized.
  if (!parsed.positional.empty()) throw UsageError("unknown command " + parsed.positional[0]);
  ServerOptions options;
  if (auto address = TakeOption(parsed, "address")) {
    asio::error_code error;
    // Used only to validate; the address is stored as typed.
    asio::ip::make_address_v4(*address, error);
    if (error) throw UsageError("--address needs an IPv4 address, not \"" + *address + "\"");
    options.address = *address;
  }
  if (auto port = TakeOption(parsed, "port")) options.port = ParseNumber("port", *port, 1, 65535);
  if (auto version = TakeOption(parsed, "newest-version")) {
    // Parsed only to validate the range; the option keeps the text form.
    ParseNumber("newest-version", *version, 0, INT32_MAX);
    options.newest_version = *version;
  }
  if (auto ticker = TakeOption(parsed, "welcome-ticker")) options.welcome_ticker = TickerText(*ticker);
  if (auto count = TakeOption(parsed, "max-connections")) {
    options.max_connections = ParseNumber("max-connections", *count, 1, INT32_MAX);
  }
  if (auto count = TakeOption(parsed, "max-connections-per-address")) {
    options.max_connections_per_address =
        ParseNumber("max-connections-per-address", *count, 1, INT32_MAX);
  }
  for (const std::string& proxy : TakeRepeatedOption(parsed, "trusted-proxy")) {
    asio::error_code error;
    asio::ip::address_v4 address = asio::ip::make_address_v4(proxy, error);
    if (error) throw UsageError("--trusted-proxy needs an IPv4 address, not \"" + proxy + "\"");
    // Stored in the form asio prints, so lookups compare one spelling per address.
    options.trusted_proxies.insert(address.to_string());
  }
  if (auto count = TakeOption(parsed, "max-users")) {
    options.max_users = ParseNumber("max-users", *count, 1, INT32_MAX);
  }
  HttpLimits web_limits;
  // The sites share the game's trusted proxies, so --trusted-proxy must be taken before this copy.
  web_limits.trusted_proxies = options.trusted_proxies;
  if (auto count = TakeOption(parsed, "max-web-connections")) {
    web_limits.max_connections = ParseNumber("max-web-connections", *count, 1, INT32_MAX);
  }
  if (auto days = TakeOption(parsed, "postcard-retention-days")) {
    // 1 to 36500 days, held as hours: 30 gives 720 hours.
    options.postcard_retention =
        std::chrono::hours(24) * ParseNumber("postcard-retention-days", *days, 1, 100 * 365);
  }
  if (auto seconds = TakeOption(parsed, "idle-timeout")) {
    options.limits.idle_timeout =
        std::chrono::seconds(ParseNumber("idle-timeout", *seconds, 1, 24 * 3600));
  }
  if (auto bus = TakeOption(parsed, "bus")) {
    // ParseBusUri returns an empty optional for a URI it cannot read, turned here into a usage
    // error.
    options.bus = ParseBusUri(*bus);
    if (!options.bus) {
      throw UsageError("--bus needs redis://[[USER]:PASSWORD@]HOST[:PORT] or rediss://...");
    }
  }
  if (auto file = TakeOption(parsed, "bus-password-file")) {
    // The password file only completes a --bus URI, and may not replace a password the URI already
    // holds.
    if (!options.bus) throw UsageError("--bus-password-file goes with --bus");
    if (!options.bus->password.empty()) throw UsageError("--bus already holds a password");
    options.bus->password = ReadBusPassword(*file);
  }
  options.daily_points = kDefaultDailyPoints;
  if (auto points = TakeOption(parsed, "daily-points")) {
    options.daily_points = ParseNumber("daily-points", *points, 0, 1000000);
  }
  bool ticker_stdin = TakeOption(parsed, "ticker-stdin").has_value();
  std::optional<std::string> service_http = TakeOption(parsed, "http");
  std::optional<std::string> community_http = TakeOption(parsed, "community-http");
  SiteOptions site_options;
  site_options.service_url =
      TakeOption(parsed, "site-url").value_or(service_http ? "http://" + *service_http : "");
  site_options.community_url =
      TakeOption(parsed, "community-url").value_or(community_http ? "http://" + *community_http : "");
  for (std::string* url : {&site_options.service_url, &site_options.community_url}) {
    while (!url->empty() && url->back() == '/') url->pop_back();
  }
  site_options.pictures_folder = TakeOption(parsed, "pictures").value_or("");
  site_options.mail_command = TakeOption(parsed, "mail-command").value_or("");
  site_options.contact = TakeOption(parsed, "contact").value_or("");
  // Runs after the last option is taken; the flag ticker-stdin was taken above, so it does not
  // count as left over.
  RefuseLeftOverOptions(parsed, "the server");
  // Every line the running server logs begins with the time.
  TimeStampedBuffer stamped(err.rdbuf());
  std::ostream server_log(&stamped);

  // The store, roster and throttle are locals that must outlive the server and sites built below,
  // which receive pointers or references to them.
  std::unique_ptr<Store> store = OpenStore(location, &server_log);
  OnlineRoster roster;
  options.roster = &roster;
  // Logins to the game and sign-ins to the sites are throttled together.
  LoginThrottle login_throttle(options.address_throttle, options.login_id_throttle);
  options.login_throttle = &login_throttle;
  // The web sites work on their own connection to the database, on their
  // own thread, so web requests never hold up the game.
  std::optional<SiteContext> site;
  // A site context exists only when at least one site listens; it reads from the same location as
  // the game's store.
  if (service_http || community_http) site.emplace(location, &roster, site_options, login_throttle, &server_log);
  // Runs before HttpSites and GameServer are built so both start with the fitted connection
  // limits.
  FitConnectionsToDescriptors(options, site ? &web_limits : nullptr, server_log);
  // Site listeners open before the game server; a site address that cannot be bound ends the
  // process with 1 before the game listens.
  HttpSites sites(server_log, web_limits);
  try {
    if (service_http) sites.Listen(*service_http, "service", ServiceSiteHandler(*site));
    if (community_http) sites.Listen(*community_http, "community", CommunitySiteHandler(*site));
  } catch (const std::runtime_error& error) {
    server_log << "posyvaled: " << error.what() << std::endl;
    return 1;
  }
  asio::io_context io;
  std::optional<GameServer> server;
  try {
    // Built in place so the catch blocks below can report a bind failure or a bus error and return
    // 1.
    server.emplace(io, *store, options, server_log);
  } catch (const asio::system_error& error) {
    server_log << "posyvaled: cannot listen on " << options.address << ":" << options.port
               << ": " << error.code().message() << std::endl;
    return 1;
  } catch (const BusError& error) {
    server_log << "posyvaled: " << error.what() << std::endl;
    return 1;
  }
  // The sites start serving only after the game server exists.
  sites.Start();
  std::optional<OperatorInput> operator_input;
  if (ticker_stdin) {
    // Reads operator lines from standard input on the same io_context as the game, on the game's
    // thread.
    operator_input.emplace(io, STDIN_FILENO, *server, server_log);
    operator_input->Start();
  }
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const asio::error_code& error, int signal_number) {
    // An error here means the wait was cancelled, not that a signal came.
    if (error) return;
    server_log << "stopping on signal " << signal_number << std::endl;
    if (operator_input) operator_input->Stop();
    server->Stop();
  });
  // Blocks until the signal handler's Stop calls let the io_context run out of work; the sites are
  // stopped only afterwards.
  io.run();
  sites.Stop();
  return 0;
}

}  // namespace

// Returns 0 on success, 2 for argument errors with the usage text, and 1 for store, bus and other
// failures.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    ParsedArguments parsed = ParseArguments(args);
    std::optional<std::string> db_path = TakeOption(parsed, "db");
    std::optional<std::string> store_location = TakeOption(parsed, "store");
    // Exactly one of --db and --store must be given; both or neither is a usage error.
    if (db_path.has_value() == store_location.has_value()) {
      throw UsageError("--db PATH is required (or --store postgresql://..., not both)");
    }
    // An empty argument list or only options means the server.
    std::string command = parsed.positional.empty() ? "" : parsed.positional[0];
    if (command == "copy-to-store") {
      if (!db_path) throw UsageError("copy-to-store copies from an SQLite file given with --db");
      // Dispatched before location is chosen, since it needs the --db path specifically.
      return CopyToStore(parsed, *db_path, out);
    }
    // A path given with --store is an SQLite file all the same.
    const std::string& location = db_path ? *db_path : *store_location;
    // Each command consumes its own options and checks its own positional count.
    if (command == "add-account") return AddAccount(parsed, location, out);
    if (command == "add-item") return AddItem(parsed, location, out);
    if (command == "set-profile") return SetProfile(parsed, location);
    if (command == "set-points") {
      return SetAccountNumber(parsed, location, "set-points", "points", &Store::SavePoints);
    }
    if (command == "set-health") {
      return SetAccountNumber(parsed, location, "set-health", "health value", &Store::SaveHealth);
    }
    if (command == "set-password") return SetPassword(parsed, location);
    if (command == "add-news") return AddNews(parsed, location, out);
    if (command == "remove-news") return RemoveNews(parsed, location);
    if (command == "ban") return Ban(parsed, location, true);
    if (command == "unban") return Ban(parsed, location, false);
    if (command == "reports") return ListReports(parsed, location, out);
    // Anything not matched above goes to Serve, which refuses any positional word as an unknown
    // command.
    return Serve(parsed, location, err);
  } catch (const UsageError& error) {
    err << "posyvaled: " << error.what() << "\n" << kUsage;
    return 2;
  } catch (const DuplicateLoginIdError& error) {
    // Reported like any other failure, without the usage text.
    err << "posyvaled: " << error.what() << std::endl;
    return 1;
  } catch (const std::exception& error) {
    err << "posyvaled: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace posyvaled
