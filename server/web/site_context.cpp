/*
 * Builds the state the two web sites share and the steps their pages use to sign readers in, make
 * and spend form tokens, serve icons and check typed text. SignIn goes through four gates in turn:
 * the per-account page rate, the RecentSignIns cache of keyed digests, the shared wrong-password
 * throttle, and finally the slow password hash. Form tokens are made and checked by FormTokens,
 * and spent through the store so that a form sent twice can be recognised. SiteHandler tries a
 * picture first, then reads the request's fields, and puts every reply in the site's frame.
 */
#include "web/site_context.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/password_hash.h"
#include "base/text_encoding.h"
#include "store/open_store.h"
#include "web/site_pages.h"

namespace posyvaled {

namespace {

// A reader of the shops and the board signs in with every page: a burst of
// pages (each form sent costs two: the form and the page it leads to),
// then two a second.
constexpr double kSignInsPerSecond = 2;
// Sixty pages is thirty forms sent at once, after which the bucket refills at two pages a second.
constexpr double kSignInBurst = 60;

// A few accounts from one address, then one every ten minutes.
constexpr double kSignUpsPerSecond = 1.0 / 600;
// Three accounts from one address at once, then one more every 600 seconds.
constexpr double kSignUpBurst = 3;

// A few recovery mails for one login ID or from one address, then one an
// hour; a few reports, then one every ten minutes.
constexpr double kRecoveriesPerSecond = 1.0 / 3600;
constexpr double kRecoveryBurst = 3;
constexpr double kReportsPerSecond = 1.0 / 600;
constexpr double kReportBurst = 5;

// How long a right password is taken without a slow check, and how many
// accounts are remembered at most.
constexpr long long kSignInMemorySeconds = 10 * 60;
// Ten minutes, in seconds, matching the now() clock that RecentSignIns is given.
constexpr std::size_t kMaxRememberedSignIns = 10000;

}  // namespace

SiteContext::SiteContext(const std::string& location, const OnlineRoster* roster,
                         SiteOptions options, LoginThrottle& throttle, std::ostream* log)
    : store(OpenStore(location, log)),
      tokens(store->FormKey(FormTokens::NewKey())),
      throttle(throttle),
      unknown_login_id_hash(HashPassword("no account has this hash")),
      sign_ins(kSignInsPerSecond, kSignInBurst),
      sign_ups(kSignUpsPerSecond, kSignUpBurst),
      recoveries(kRecoveriesPerSecond, kRecoveryBurst),
      reports(kReportsPerSecond, kReportBurst),
      roster(roster),
      options(std::move(options)) {}

RecentSignIns::RecentSignIns() {
  // libsodium must be initialised before a key is drawn. The key is random for each process, so
  // remembered sign-ins do not outlive a restart.
  if (sodium_init() < 0) throw std::runtime_error("cannot start libsodium");
  crypto_generichash_keygen(key_.data());
}

std::string RecentSignIns::Digest(const Account& account, std::string_view password) const {
  // The stored hash is part of the message, so after a password change the stored hash differs and
  // the old digest no longer matches.
  std::string message = account.password_hash + '\n' + std::string(password);
  std::string digest(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     key_.data(), key_.size());
  return digest;
}

bool RecentSignIns::Knows(const Account& account, std::string_view password,
                          long long now) const {
  auto it = entries_.find(account.user_number);
  // An entry older than 600 seconds counts as unknown, so the full check runs again and
  // re-remembers it.
  if (it == entries_.end() || now - it->second.remembered > kSignInMemorySeconds) return false;
  std::string digest = Digest(account, password);
  // Compares the digests in constant time.
  return sodium_memcmp(digest.data(), it->second.digest.data(), digest.size()) == 0;
}

void RecentSignIns::Remember(const Account& account, std::string_view password, long long now) {
  // When the map is full, stale entries are dropped first; if all 10000 are still fresh,
  // everything is cleared, and each account pays one slow check again.
  if (entries_.size() >= kMaxRememberedSignIns) {
    std::erase_if(entries_, [now](const auto& item) {
      return now - item.second.remembered > kSignInMemorySeconds;
    });
    if (entries_.size() >= kMaxRememberedSignIns) entries_.clear();
  }
  // Overwrites any earlier entry for the account and restarts its ten-minute window.
  entries_[account.user_number] = Entry{Digest(account, password), now};
}

std::optional<FormFields> RequestFields(const HttpRequest& request) {
  // Only the media type before any ';' is compared, so "application/x-www-form-urlencoded;
  // charset=Shift_JIS" is read, while other POST bodies give nullopt and SiteHandler answers 400.
  if (request.method != "POST") return ParseFormFields(request.query);
  std::string_view type = request.content_type;
  type = type.substr(0, type.find(';'));
  if (type != "application/x-www-form-urlencoded") return std::nullopt;
  return ParseFormFields(request.body);
}

std::variant<Account, HttpReply> SignIn(SiteContext& site, const HttpRequest& request,
                                        const std::string& login_id, const std::string& password) {
  constexpr const char* kTitle = "ログイン";
  // Every refusal leads back to the page that asked.
  const std::vector<std::pair<std::string, std::string>> back = {{request.path, "入力しなおす"}};
  // Refused before the store is asked, so an empty form costs neither a lookup nor a throttle
  // turn.
  if (login_id.empty() || password.empty()) {
    return MessageReply(403, kTitle, "ログインIDとパスワードが必要です。Posyvaleからこのページを開いてください。", back);
  }
  std::optional<Account> account = site.store->FindByLoginId(login_id);
  const auto now = LoginThrottle::Clock::now();
  // Allows only looks; the rate is taken further on, and only for a right password. Wrong
  // passwords are left to the throttle.
  if (account && !site.sign_ins.Allows(std::to_string(account->user_number), now)) {
    return MessageReply(429, kTitle, "ページを開くのが速すぎます。少したってからもう一度お試しください。", back);
  }
  // A cache hit skips both the throttle and the slow hash.
  if (account && site.recent_sign_ins.Knows(*account, password, site.now())) {
    site.sign_ins.Take(std::to_string(account->user_number), now);
    return *account;
  }
  std::optional<LoginThrottle::Clock::time_point> turn =
      site.throttle.Admit(request.remote_address, login_id, now);
  // When Admit gives no time, the reader is told to wait 10 seconds. Otherwise the wait is rounded
  // up to whole seconds, so 1.2 seconds left is shown as 2.
  if (!turn || *turn > now) {
    // The sites answer at once rather than hold their only thread.
    const auto wait = turn ? std::chrono::ceil<std::chrono::seconds>(*turn - now).count() : 10;
    return MessageReply(429, kTitle,
                        "パスワードの間違いが続きました。" + std::to_string(wait) +
                            "秒たってからもう一度お試しください。", back);
  }
  if (!VerifyPassword(password, account ? account->password_hash : site.unknown_login_id_hash) ||
      !account) {
    return MessageReply(403, kTitle, "ログインIDかパスワードが違います。", back);
  }
  // Success is reported to the throttle, counted against the page rate and cached, so the next
  // page within ten minutes skips the slow hash.
  site.throttle.Succeeded(request.remote_address, login_id);
  site.sign_ins.Take(std::to_string(account->user_number), now);
  site.recent_sign_ins.Remember(*account, password, site.now());
  return *account;
}

std::string HiddenField(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + HtmlEscape(name) + "\" value=\"" + HtmlText(value) +
         "\">";
}

std::string TokenField(SiteContext& site, std::string_view purpose, std::string_view subject) {
  return HiddenField("token", site.tokens.Make(purpose, subject, site.now()));
}

bool TokenAccepted(SiteContext& site, const FormFields& fields, std::string_view purpose,
                   std::string_view subject) {
  return site.tokens.Check(FieldOr(fields, "token"), purpose, subject, site.now());
}

TokenUse UseToken(SiteContext& site, const FormFields& fields, std::string_view purpose,
                  std::string_view subject) {
  const std::string token = FieldOr(fields, "token");
  const long long now = site.now();
  // ValidUntil gives nullopt for a token that is not for this purpose and subject, or no longer
  // valid at now. The store records the token until it expires and reports whether this is its
  // first use.
  std::optional<long long> valid_until = site.tokens.ValidUntil(token, purpose, subject, now);
  if (!valid_until) return TokenUse::kInvalid;
  return site.store->UseFormToken(token, now, *valid_until) ? TokenUse::kFirst : TokenUse::kAgain;
}

bool TokenWasUsed(SiteContext& site, const FormFields& fields) {
  return site.store->FormTokenUsed(FieldOr(fields, "token"));
}

HttpReply RedirectReply(const std::string& target) {
  // The 303 still carries a short message page for clients that do not follow Location.
  HttpReply reply = MessageReply(303, "Posyvale", "移動します。");
  reply.location = target;
  return reply;
}

namespace {

// "N.ico" or "iN.ico" with a number of at most two digits.
bool IsPictureName(std::string_view name) {
  // Only an optional "i", one or two digits and ".ico" pass, so "i12.ico" is accepted while
  // "123.ico", ".ico" and any name with a slash are refused before a path is built.
  if (name.starts_with("i")) name.remove_prefix(1);
  if (!name.ends_with(".ico")) return false;
  name.remove_suffix(4);
  return !name.empty() && name.size() <= 2 &&
         name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

HttpHandler SiteHandler(SiteContext& site, SiteFrame frame, SitePages pages) {
  return [&site, frame = std::move(frame), pages = std::move(pages)](const HttpRequest& request) {
    // Pictures are tried before the fields are read, so an icon is served even if the body could
    // not be parsed.
    if (std::optional<HttpReply> picture = PictureReply(site, request)) {
      return InSiteFrame(frame, std::move(*picture));
    }
    std::optional<FormFields> fields = RequestFields(request);
    if (!fields) {
      return InSiteFrame(frame, MessageReply(400, "Posyvale", "送られてきた内容を読めませんでした。"));
    }
    return InSiteFrame(frame, pages(request, *fields));
  };
}

std::optional<HttpReply> PictureReply(const SiteContext& site, const HttpRequest& request) {
  constexpr std::string_view kPrefix = "/picture/";
  if (!std::string_view(request.path).starts_with(kPrefix)) return std::nullopt;
  std::string name = request.path.substr(kPrefix.size());
  // The 404 is built first and returned unchanged for no folder, a refused name or a file that
  // cannot be opened.
  HttpReply reply = MessageReply(404, "Not Found", "その絵はありません。");
  if (site.options.pictures_folder.empty() || !IsPictureName(name)) return reply;
  std::ifstream file(std::filesystem::path(site.options.pictures_folder) / "icon" / name,
                     std::ios::binary);
  if (!file) return reply;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  reply.status = 200;
  reply.content_type = "image/vnd.microsoft.icon";
  reply.body = bytes.str();
  // Icons may be cached for a day (86400 seconds).
  reply.cache_control = "public, max-age=86400";
  return reply;
}

std::string CharacterImage(const SiteContext& site, int appearance) {
  // Without a pictures folder the result is empty, so callers can paste it in unconditionally.
  if (site.options.pictures_folder.empty()) return {};
  return "<img src=\"/picture/" + std::to_string(appearance) + ".ico\" alt=\"\">";
}

namespace {

// A character as UTF-8; empty for a surrogate or beyond U+10FFFF.
std::string EncodeUtf8(unsigned long code) {
  std::string utf8;
  // Standard UTF-8 widths; for example U+1F600 (128512) becomes the four bytes F0 9F 98 80.
  if (code < 0x80) {
    utf8 += static_cast<char>(code);
  } else if (code < 0x800) {
    utf8 += static_cast<char>(0xC0 | (code >> 6));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    if (code >= 0xD800 && code <= 0xDFFF) return {};
    utf8 += static_cast<char>(0xE0 | (code >> 12));
    utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    utf8 += static_cast<char>(0xF0 | (code >> 18));
    utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  }
  return utf8;
}

}  // namespace

std::string CharactersOutsideCp932(std::string_view text) {
  std::string found;
  // Each search resumes after the "&#" just found, so a malformed reference does not stop the
  // scan.
  for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    std::size_t digits = at + 2;
    const bool hex = digits < text.size() && (text[digits] == 'x' || text[digits] == 'X');
    if (hex) ++digits;
    const std::size_t end = text.find(';', digits);
    // A reference is skipped when it has no ';', no digits, or more than seven digits; the length
    // limit keeps stoul in range. Values past U+10FFFF yield an empty character and are skipped as
    // well.
    if (end == std::string_view::npos || end == digits || end - digits > 7) continue;
    const std::string number(text.substr(digits, end - digits));
    if (number.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) continue;
    const std::string character = EncodeUtf8(std::stoul(number, nullptr, hex ? 16 : 10));
    // A reference to a character CP932 holds was typed as it stands.
    if (character.empty() || Utf8ToCp932(character)) continue;
    // Each character is kept once, in order of its first appearance.
    if (found.find(character) == std::string::npos) found += character;
  }
  return found;
}

std::string TextProblem(std::string_view text, std::size_t max_bytes, bool no_comma) {
  // The characters the browser could not send are reported before length, so the reader learns of
  // them even in a text that is too long. Length counts CP932 bytes, so a full-width character
  // counts as two.
  if (text.empty()) return "入力されていません。";
  if (const std::string outside = CharactersOutsideCp932(text); !outside.empty()) {
    return "「" + outside + "」はこのサイトでは使えません（Shift_JIS にない文字です）。ほかの文字に変えてください。";
  }
  if (text.size() > max_bytes) {
    return "長すぎます（半角で" + std::to_string(max_bytes) + "文字まで、全角はその半分まで）。";
  }
  if (!IsPrintableCp932(text)) return "使えない文字が入っています。";
  if (no_comma && text.find(',') != std::string_view::npos) return "「,」（コンマ）は使えません。";
  return {};
}

}  // namespace posyvaled
