/*
 * Gathers the pieces shared by the two web sites. SiteContext holds the store, the online roster
 * and the options. The helpers here let request handlers read form fields, check a login against
 * the store under a per-address wrong-password throttle, place and check form tokens in hidden
 * fields, serve character pictures from a folder, and check entered text. Replies are built with
 * MessageReply from site_pages.
 */
#include "site_context.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "password_hash.h"
#include "postgres_store.h"
#include "site_pages.h"

namespace posyvaled {

SiteContext::SiteContext(const std::string& location, const OnlineRoster* roster,
                         SiteOptions options)
    : store(OpenStore(location)), roster(roster), options(std::move(options)) {}

std::optional<FormFields> RequestFields(const HttpRequest& request) {
  if (request.method != "POST") return ParseFormFields(request.query);
  std::string_view type = request.content_type;
  // Parameters after ';' are ignored, so "application/x-www-form-urlencoded; charset=UTF-8" is
  // accepted; any other POST body type gives nothing.
  type = type.substr(0, type.find(';'));
  if (type != "application/x-www-form-urlencoded") return std::nullopt;
  return ParseFormFields(request.body);
}

std::variant<Account, HttpReply> SignIn(SiteContext& site, const HttpRequest& request,
                                        const std::string& login_id, const std::string& password) {
  constexpr const char* kTitle = "ログイン";
  if (login_id.empty() || password.empty()) {
    return MessageReply(403, kTitle, "ログインIDとパスワードが必要です。Posyvaleからこのページを開いてください。");
  }
  // The throttle is asked before the store is read, so a throttled address learns nothing about
  // the password.
  const auto now = WrongPasswordThrottle::Clock::now();
  if (int wait = site.throttle.SecondsToWait(request.remote_address, now); wait > 0) {
    HttpReply reply = MessageReply(429, kTitle,
                                   "パスワードの間違いが続きました。" + std::to_string(wait) +
                                       "秒たってからもう一度お試しください。");
    return reply;
  }
  std::optional<Account> account = site.store->FindByLoginId(login_id);
  // An unknown login ID and a wrong password get the same reply, and both count as a failure for
  // the address.
  if (!account || !VerifyPassword(password, account->password_hash)) {
    site.throttle.RecordFailure(request.remote_address, now);
    return MessageReply(403, kTitle, "ログインIDかパスワードが違います。");
  }
  return *account;
}

std::string HiddenField(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + HtmlEscape(name) + "\" value=\"" + HtmlText(value) +
         "\">";
}

std::string TokenField(SiteContext& site, std::string_view purpose, std::string_view subject) {
  // The token is bound to a purpose, a subject and the current time. TokenAccepted checks the
  // posted "token" field against the same purpose and subject.
  return HiddenField("token", site.tokens.Make(purpose, subject, site.now()));
}

bool TokenAccepted(SiteContext& site, const FormFields& fields, std::string_view purpose,
                   std::string_view subject) {
  return site.tokens.Check(FieldOr(fields, "token"), purpose, subject, site.now());
}

namespace {

// "N.ico" or "iN.ico" with a number of at most two digits.
bool IsPictureName(std::string_view name) {
  // Accepts "7.ico" or "i12.ico" but not "123.ico", "i.ico" or "x7.ico". A name holds only digits,
  // one leading 'i' and ".ico", so the path built from it stays a single file name in the icon
  // folder.
  if (name.starts_with("i")) name.remove_prefix(1);
  if (!name.ends_with(".ico")) return false;
  name.remove_suffix(4);
  return !name.empty() && name.size() <= 2 &&
         name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<HttpReply> PictureReply(const SiteContext& site, const HttpRequest& request) {
  constexpr std::string_view kPrefix = "/picture/";
  // Other paths get nothing, so the caller can go on to its other pages.
  if (!std::string_view(request.path).starts_with(kPrefix)) return std::nullopt;
  std::string name = request.path.substr(kPrefix.size());
  HttpReply reply = MessageReply(404, "Not Found", "その絵はありません。");
  // A missing folder, a bad name and an unreadable file all get the same 404 page.
  if (site.options.pictures_folder.empty() || !IsPictureName(name)) return reply;
  std::ifstream file(std::filesystem::path(site.options.pictures_folder) / "icon" / name,
                     std::ios::binary);
  if (!file) return reply;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  reply.status = 200;
  reply.content_type = "image/vnd.microsoft.icon";
  reply.body = bytes.str();
  // Pictures may be cached for a day (86400 seconds), unlike pages, which PageReply marks no-store
  // by default.
  reply.cache_control = "public, max-age=86400";
  return reply;
}

std::string CharacterImage(const SiteContext& site, int appearance) {
  // With no pictures folder no img tag is written, since PictureReply would only answer 404.
  if (site.options.pictures_folder.empty()) return {};
  return "<img src=\"/picture/" + std::to_string(appearance) + ".ico\" alt=\"\">";
}

// Returns an empty string for acceptable text, else the first problem found, checked in this
// order: empty, too long, unprintable CP932, comma. Length is counted in bytes, so a two-byte
// full-width character counts twice.
std::string TextProblem(std::string_view text, std::size_t max_bytes, bool no_comma) {
  if (text.empty()) return "入力されていません。";
  if (text.size() > max_bytes) {
    return "長すぎます（半角で" + std::to_string(max_bytes) + "文字まで、全角はその半分まで）。";
  }
  if (!IsPrintableCp932(text)) return "使えない文字が入っています。";
  if (no_comma && text.find(',') != std::string_view::npos) return "「,」（コンマ）は使えません。";
  return {};
}

}  // namespace posyvaled
