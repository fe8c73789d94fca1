// The community web site: who is online and the newest members, new
// accounts, the user's own password and recovery address, what to do
// about a lost password, each user's page and reports of users.
#include <sodium.h>

#include <string>

#include "auth/password_hash.h"
#include "base/text_encoding.h"
#include "game/item_rules.h"
#include "protocol/inventory_messages.h"
#include "protocol/profile_messages.h"
#include "protocol/world_messages.h"
#include "web/mail_command.h"
#include "web/site_context.h"
#include "web/site_pages.h"

namespace posyvaled {
namespace {

// How many of the newest members the top page lists.
constexpr int kNewestMembersShown = 10;
// The client keeps login ID and password in 31-byte fields and sends them
// between commas.
constexpr std::size_t kMaxLoginBytes = 31;
// Counted in bytes, as size() counts them, like the 31-byte limit.
constexpr std::size_t kMinPasswordBytes = 4;

// Lists who is online, then the newest members; the reply is marked no-cache so each visit asks
// again.
HttpReply TopPage(SiteContext& site) {
  std::string body = "<h2 id=\"online\">いまログインしている人</h2>";
  // Without a roster the online list is empty, and the page says nobody is there.
  std::vector<std::string> online = site.roster ? site.roster->HandleNames() : std::vector<std::string>();
  if (online.empty()) body += "<p>いまは誰もいません。</p>";
  for (const std::string& name : online) {
    // Each name is looked up again to link it; a name that no account has is linked with user
    // number 0.
    std::optional<Account> account = site.store->FindByHandleName(name);
    body += UserLink("", account ? account->user_number : 0, name) + "　";
  }
  body += "<h2>新しいメンバー</h2><ul>";
  for (const Member& member : site.store->NewestMembers(kNewestMembersShown)) {
    body += "<li>" + CharacterImage(site, member.appearance) +
            UserLink("", member.user_number, member.handle_name) + "</li>";
  }
  body += "</ul>";
  return PageReply("Posyvale ｺﾐｭﾆﾃｨ", body, 200, "no-cache");
}

constexpr const char* kRegisterTitle = "新規登録";

// Only the login ID is filled back in, and the password fields are always rendered empty. The
// token field ties the form to the purpose "register" and to the requesting address.
HttpReply RegisterForm(SiteContext& site, const HttpRequest& request, const FormFields& fields,
                       const FieldProblem& problem, const std::string& notice = "") {
  std::string body = notice +
      "<form method=\"post\" action=\"/register.php\" accept-charset=\"Shift_JIS\">" +
      TokenField(site, "register", request.remote_address) +
      TextInput("ログインID", "id", FieldOr(fields, "id"), 31, problem) +
      PasswordInput("パスワード", "pass", problem) + PasswordInput("パスワード（確認）", "pass2", problem) +
      "<p><input type=\"submit\" value=\"登録する\"></p></form>"
      "<p class=\"note\">ログインIDとパスワードは半角31文字まで、「,」は使えません。パスワードは4文字以上にしてください。</p>";
  return PageReply(kRegisterTitle, body);
}

std::string CharacterPageLink(const SiteContext& site) {
  // Without a configured service URL the page names the place in plain text instead of linking to
  // it.
  if (site.options.service_url.empty()) return "Posyvaleのキャラクタ作成のページ";
  return "<a href=\"" + HtmlEscape(site.options.service_url) + "/usr_login.htm\">キャラクタ作成のページ</a>";
}

// The result page of an account made, or the form.
HttpReply RegisterPage(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  // The page reached by the redirect after a successful sign-up; the query carries the ID, which
  // HtmlText escapes before it is shown.
  if (fields.count("registered") != 0) {
    return PageReply(kRegisterTitle, "<p class=\"done\">ログインID「" + HtmlText(FieldOr(fields, "id")) +
                                         "」を登録しました。</p><p>次に、" + CharacterPageLink(site) +
                                         "でキャラクタの名前と見た目を決めてください。</p>");
  }
  if (fields.count("again") != 0) {
    // Reached when an already used token came back, so the form starts over empty.
    return RegisterForm(site, request, {}, {}, "<p class=\"note\">この登録はもう受け付けました。</p>");
  }
  return RegisterForm(site, request, {}, {});
}

// Validates in this order: token, login ID, password text, password length, confirmation. Only
// then does it look at the token's earlier use, the login ID's owner and the rate limit, so a form
// refused for its content uses up nothing.
HttpReply HandleRegister(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  if (request.method != "POST") return RegisterPage(site, request, fields);
  if (!TokenAccepted(site, fields, "register", request.remote_address)) {
    return RegisterForm(site, request, fields, {},
                        "<p class=\"error\">このページは古くなりました。もう一度入力してください。</p>");
  }
  const std::string login_id = FieldOr(fields, "id");
  const std::string password = FieldOr(fields, "pass");
  if (std::string problem = TextProblem(login_id, kMaxLoginBytes, true); !problem.empty()) {
    return RegisterForm(site, request, fields, {"id", problem});
  }
  if (std::string problem = TextProblem(password, kMaxLoginBytes, true); !problem.empty()) {
    return RegisterForm(site, request, fields, {"pass", problem});
  }
  if (password.size() < kMinPasswordBytes) {
    return RegisterForm(site, request, fields, {"pass", "4文字以上にしてください。"});
  }
  if (password != FieldOr(fields, "pass2")) {
    return RegisterForm(site, request, fields, {"pass2", "確認のパスワードが違います。"});
  }
  // The form sent again (a second click, Back and Reload) makes no second
  // account. The token is used up only with the account made, as anyone
  // may fetch the form.
  if (TokenWasUsed(site, fields)) return RedirectReply("/register.php?again=1");
  const FieldProblem taken{"id", "そのログインIDはほかの人が使っています。"};
  // Checked first for a friendly answer; the DuplicateLoginIdError catch below still covers two
  // requests racing for one ID.
  if (site.store->FindByLoginId(login_id)) return RegisterForm(site, request, fields, taken);
  const auto now = RequestRate::Clock::now();
  // Allows only asks; the slot is taken after the account exists, so a refused or failed attempt
  // costs no sign-up.
  if (!site.sign_ups.Allows(request.remote_address, now)) {
    return MessageReply(429, kRegisterTitle, "このアドレスからの登録が続きました。しばらくたってからもう一度お試しください。");
  }
  UseToken(site, fields, "register", request.remote_address);
  NewAccount account;
  account.login_id = login_id;
  // Only the hash is stored. The new account has no character yet and stands at kStartX, kStartY.
  account.password_hash = HashPassword(password);
  account.x = kStartX;
  account.y = kStartY;
  int user_number = 0;
  try {
    user_number = site.store->AddAccount(account);
  } catch (const DuplicateLoginIdError&) {
    return RegisterForm(site, request, fields, taken);
  }
  site.sign_ups.Take(request.remote_address, now);
  // Every starter item is added by its own store call after the account is made.
  for (const char* code : kStarterItems) site.store->AddItem(user_number, code);
  // Redirecting after the POST means that reloading the result page sends nothing again.
  return RedirectReply("/register.php?registered=1&id=" + PercentEncode(login_id));
}

constexpr const char* kAccountTitle = "パスワードとメールアドレス";
// The way back from a page that refused a recovery mail.
const std::pair<std::string, std::string> kBackToLostPassword{"/user.php#lost", "入力しなおす"};
// How long a recovery link works.
constexpr long long kRecoverySeconds = 3600;
// The longest reason and chat excerpt of a report: a short text, and one
// line as the chat log shows it.
constexpr std::size_t kMaxReasonBytes = 200;
// 127 bytes, the same size the report form's excerpt field is given.
constexpr std::size_t kMaxExcerptBytes = 127;

// Shown when a form's token is no longer accepted, on the account and report pages alike.
const char* const kStaleForm = "<p class=\"error\">このページは古くなりました。もう一度入力してください。</p>";
// What a refused sign-in says next to the password.
const char* const kWrongLogin = "ログインIDかパスワードが違います。";

// Only the ID is refilled, never the password.
std::string LoginInputs(const FormFields& fields, const FieldProblem& problem) {
  return TextInput("ログインID", "id", FieldOr(fields, "id"), 31, problem) +
         PasswordInput("パスワード", "pass", problem);
}

std::string NewPasswordInputs(const FieldProblem& problem) {
  return PasswordInput("新しいパスワード", "new", problem) +
         PasswordInput("新しいパスワード（確認）", "new2", problem);
}

// A form of the account page sent and refused: which one, what was typed
// into it and what to change. The page's other forms come empty.
struct AccountRefusal {
  // Which account form was refused, as its hidden action field names it; empty when none was.
  std::string action;
  // What was sent with the refused form, used to refill that form only.
  FormFields fields;
  FieldProblem problem;
};

// What the form of `action` holds: what was typed when it is the refused one.
struct AccountFormState {
  // These refer into an AccountRefusal or into StateOf's static empties, so a state must not
  // outlive the refusal it came from.
  const FormFields& fields;
  const FieldProblem& problem;
};

AccountFormState StateOf(const AccountRefusal& refusal, std::string_view action) {
  // Static, so the references handed back for the other forms stay valid after the call returns.
  static const FormFields kNoFields;
  static const FieldProblem kNoProblem;
  if (refusal.action != action) return {kNoFields, kNoProblem};
  return {refusal.fields, refusal.problem};
}

// Opens a form without closing it: callers append inputs and </form>. Every account form shares
// the token purpose "account", and they are told apart by the hidden action.
std::string AccountForm(SiteContext& site, const HttpRequest& request, const char* action) {
  return "<form method=\"post\" action=\"/user.php\" accept-charset=\"Shift_JIS\">" +
         TokenField(site, "account", request.remote_address) + HiddenField("action", action);
}

// How to reach the operator, as the operator gave it: a mail address
// becomes a mail link and a web address a link; anything else is shown as
// it is.
std::string OperatorContact(const SiteContext& site) {
  const std::string& contact = site.options.contact;
  if (contact.empty()) return "<p>運営者の連絡先は、このサイトを案内した人にお尋ねください。</p>";
  // Escaped once here, then used both as the link target and as the shown text.
  const std::string shown = HtmlEscape(contact);
  std::string target;
  // http and https addresses link as they are; text with @ and none of space, <, >, a double quote
  // or a single quote becomes a mailto link; anything else stays plain text.
  if (contact.starts_with("http://") || contact.starts_with("https://")) {
    target = shown;
  } else if (contact.find('@') != std::string::npos && contact.find_first_of(" <>\"'") == std::string::npos) {
    target = "mailto:" + shown;
  }
  return "<p>運営者の連絡先：" + (target.empty() ? shown : "<a href=\"" + target + "\">" + shown + "</a>") +
         "</p>";
}

// What a user can do about a lost password: the recovery mail when the
// server sends mail, the operator otherwise or without a recovery address.
std::string LostPasswordSection(SiteContext& site, const HttpRequest& request, const AccountRefusal& refusal) {
  std::string section =
      "<h2 id=\"lost\">パスワードを忘れたとき</h2>"
      "<p>パスワードを覚えているうちは、上の「パスワードの変更」でいつでも変えられます。</p>";
  // The lost-password form is refilled only when it is the one that was refused.
  const AccountFormState lost = StateOf(refusal, "lost");
  // With no mail command configured there is no form at all, only the way to reach the operator.
  if (site.options.mail_command.empty()) {
    return section +
           "<p>このサーバはメールを送らないので、パスワードの再設定のメールは届きません。"
           "運営者に、ログインIDと新しいパスワードの受け取り方を伝えてください。"
           "運営者が新しいパスワードを設定してお知らせします（パスワードは元に戻せない形で保存しているので、運営者にも分かりません）。</p>" +
           OperatorContact(site);
  }
  return section +
         "<p>下に登録したメールアドレスへ、パスワードを再設定するためのリンクを送ります。"
         "メールアドレスを登録していないときは、運営者に連絡してください。</p>" +
         OperatorContact(site) +
         AccountForm(site, request, "lost") +
         TextInput("ログインID", "id", FieldOr(lost.fields, "id"), 31, lost.problem) +
         "<p><input type=\"submit\" value=\"メールを送る\"></p></form>";
}

// The account page; a refused form on it holds what was typed but
// passwords, with what to change next to the field.
HttpReply AccountPage(SiteContext& site, const HttpRequest& request, const std::string& notice,
                      const AccountRefusal& refusal = {}) {
  // Three forms share the page; StateOf refills only the refused one and gives the others empty
  // fields and no problem.
  const AccountFormState change = StateOf(refusal, "change");
  const AccountFormState email = StateOf(refusal, "email");
  std::string body = notice + "<h2>パスワードの変更</h2>" + AccountForm(site, request, "change") +
                     LoginInputs(change.fields, change.problem) + NewPasswordInputs(change.problem) +
                     "<p><input type=\"submit\" value=\"変更する\"></p></form>"
                     "<p class=\"note\">パスワードは4文字以上、半角31文字まで、「,」は使えません。</p>"
                     "<h2>パスワード再設定用のメールアドレス</h2>" +
                     AccountForm(site, request, "email") + LoginInputs(email.fields, email.problem) +
                     TextInput("メールアドレス", "email", FieldOr(email.fields, "email"), 254, email.problem) +
                     "<p><input type=\"submit\" value=\"登録する\"></p></form>"
                     "<p class=\"note\">空にして登録すると、アドレスを消します。</p>" +
                     LostPasswordSection(site, request, refusal);
  return PageReply(kAccountTitle, body);
}

// The problem of a new password and its confirmation, as registration
// judges them; no field when none.
FieldProblem NewPasswordProblem(const FormFields& fields) {
  // Same rules in the same order as registration: allowed text, at least four bytes, then a match
  // with "new2".
  const std::string password = FieldOr(fields, "new");
  if (std::string problem = TextProblem(password, kMaxLoginBytes, true); !problem.empty()) {
    return {"new", problem};
  }
  if (password.size() < kMinPasswordBytes) return {"new", "4文字以上にしてください。"};
  if (password != FieldOr(fields, "new2")) return {"new2", "確認のパスワードが違います。"};
  return {};
}

// A login ID or password left empty, named at its field.
FieldProblem MissingLogin(const FormFields& fields) {
  // The ID is checked first, so when both fields are empty only the ID is flagged.
  for (const char* name : {"id", "pass"}) {
    if (FieldOr(fields, name).empty()) return {name, "入力されていません。"};
  }
  return {};
}

// Signs in with the form's login ID and password. A missing or mistyped
// one brings the account page back with the form as it was sent; a
// throttled one says how long to wait.
std::variant<Account, HttpReply> SignInFromAccountForm(SiteContext& site, const HttpRequest& request,
                                                       const FormFields& fields) {
  // The refused form is found by the sent action, so the typed values come back on the right form.
  const std::string action = FieldOr(fields, "action");
  if (FieldProblem missing = MissingLogin(fields); !missing.field.empty()) {
    return AccountPage(site, request, "", {action, fields, missing});
  }
  auto signed_in = SignIn(site, request, FieldOr(fields, "id"), FieldOr(fields, "pass"));
  // A 403 from SignIn counts as a wrong ID or password and is shown at the password field; any
  // other refusal, such as a throttled one, is passed back unchanged.
  if (auto* refusal = std::get_if<HttpReply>(&signed_in); refusal && refusal->status == 403) {
    return AccountPage(site, request, "", {action, fields, {"pass", kWrongLogin}});
  }
  return signed_in;
}

HttpReply ChangePassword(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  // The new password is checked before signing in, so a rejected new password never reaches
  // SignIn.
  if (FieldProblem problem = NewPasswordProblem(fields); !problem.field.empty()) {
    return AccountPage(site, request, "", {"change", fields, problem});
  }
  auto signed_in = SignInFromAccountForm(site, request, fields);
  if (auto* refusal = std::get_if<HttpReply>(&signed_in)) return *refusal;
  const Account& account = std::get<Account>(signed_in);
  // The new hash comes from the "new" field; the old password served only to sign in.
  site.store->SavePasswordHash(account.login_id, HashPassword(FieldOr(fields, "new")));
  return RedirectReply("/user.php?changed=1");
}

HttpReply SaveEmail(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  // An empty address is allowed and clears the stored one; anything else must pass IsMailAddress
  // first.
  const std::string address = FieldOr(fields, "email");
  if (!address.empty() && !IsMailAddress(address)) {
    return AccountPage(site, request, "", {"email", fields, {"email", "メールアドレスとして読めません。"}});
  }
  auto signed_in = SignInFromAccountForm(site, request, fields);
  if (auto* refusal = std::get_if<HttpReply>(&signed_in)) return *refusal;
  site.store->SaveRecoveryEmail(std::get<Account>(signed_in).user_number, address);
  // The query tells AccountNotice whether an address was saved (1) or removed (0).
  return RedirectReply(address.empty() ? "/user.php?email=0" : "/user.php?email=1");
}

// A recovery token is 32 random bytes in hex; the store keeps only its
// hash, so a copy of the database opens no account.
std::string NewRecoveryToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // sodium_bin2hex writes 64 hex digits and a terminating NUL into the 65-byte buffer, which the
  // return turns into a std::string.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Unkeyed libsodium generichash (BLAKE2b) of the token, hex-encoded; the same token always gives
// the same hash, which is how RecoverPassword finds the account.
std::string TokenHash(std::string_view token) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string RecoveryMailBody(SiteContext& site, const Account& account, const std::string& token) {
  // The login ID is CP932 and is converted to UTF-8 for the mail; an ID that does not convert
  // shows as "?". The link carries the raw token, which only the mail holds.
  return "Posyvale のログインID「" + Cp932ToUtf8(account.login_id).value_or("?") +
         "」のパスワードを再設定するには、1時間以内に次のページを開いてください。\n\n" +
         site.options.community_url + "/user.php?recover=" + token +
         "\n\n心当たりがなければ、このメールは捨ててください。パスワードは変わりません。\n";
}

// The same answer whether or not the login ID has an address, so that the
// page tells nobody which IDs exist.
HttpReply SendRecoveryMail(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  // Without a mail command the form is not offered, and a post to it just shows the page again.
  if (site.options.mail_command.empty()) return AccountPage(site, request, "");
  const std::string login_id = FieldOr(fields, "id");
  if (std::string problem = TextProblem(login_id, kMaxLoginBytes, true); !problem.empty()) {
    return AccountPage(site, request, "", {"lost", fields, {"id", problem}});
  }
  const auto now = RequestRate::Clock::now();
  // Both the address and the login ID are limited, the ID under an "id:" prefix that keeps its key
  // apart from addresses. Both are checked before either is taken, so a refusal uses up neither.
  if (!site.recoveries.Allows(request.remote_address, now) ||
      !site.recoveries.Allows("id:" + login_id, now)) {
    return MessageReply(429, kAccountTitle, "再設定のメールを続けて頼まれました。しばらくたってからもう一度お試しください。",
                        {kBackToLostPassword});
  }
  // Slots are taken whether or not the account exists, so the rate limit behaves the same for
  // unknown IDs.
  site.recoveries.Take(request.remote_address, now);
  site.recoveries.Take("id:" + login_id, now);
  std::optional<Account> account = site.store->FindByLoginId(login_id);
  if (account && !account->recovery_email.empty()) {
    const std::string token = NewRecoveryToken();
    // Saving a new hash replaces any earlier token; the link works for kRecoverySeconds, one hour,
    // by the site's clock.
    site.store->SaveRecoveryToken(account->user_number, TokenHash(token), site.now() + kRecoverySeconds);
    const std::string mail = FormatMail(account->recovery_email, "Posyvale パスワードの再設定",
                                        RecoveryMailBody(site, *account, token));
    if (!RunMailCommand(site.options.mail_command, mail)) {
      return MessageReply(503, kAccountTitle, "メールを送れませんでした。しばらくたってからもう一度お試しください。",
                          {kBackToLostPassword});
    }
  }
  return RedirectReply("/user.php?mailed=1");
}

HttpReply RecoveryForm(SiteContext& site, const HttpRequest& request, const std::string& token,
                       const std::string& notice, const FieldProblem& problem = {}) {
  return PageReply(kAccountTitle, notice + "<h2>新しいパスワード</h2>" +
                                      AccountForm(site, request, "recover") +
                                      HiddenField("recover", token) + NewPasswordInputs(problem) +
                                      "<p><input type=\"submit\" value=\"設定する\"></p></form>");
}

// Checks the new password first, then takes a rate slot on every try; the "recover:" prefix keeps
// these counts apart from the mail requests in the same limiter.
HttpReply Recover(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  const std::string token = FieldOr(fields, "recover");
  if (FieldProblem problem = NewPasswordProblem(fields); !problem.field.empty()) {
    return RecoveryForm(site, request, token, "", problem);
  }
  // Each try hashes a password: a few per address, as mails are.
  const auto now = RequestRate::Clock::now();
  if (!site.recoveries.Take("recover:" + request.remote_address, now)) {
    return MessageReply(429, kAccountTitle, "続けて試されました。しばらくたってからもう一度お試しください。",
                        {{"/user.php?recover=" + PercentEncode(token), "入力しなおす"}});
  }
  // RecoverPassword looks the token up by its hash at site.now(); a wrong, used or expired token
  // all get the same 403 page.
  if (!site.store->RecoverPassword(TokenHash(token), site.now(), HashPassword(FieldOr(fields, "new")))) {
    return MessageReply(403, kAccountTitle, "このリンクはもう使えません（1時間を過ぎたか、使われたあとです）。",
                        {{"/user.php#lost", "再設定のメールをもう一度頼む"}});
  }
  return RedirectReply("/user.php?changed=1");
}

// What a result page of the account forms says, from its query.
std::string AccountNotice(const FormFields& fields) {
  // Checked in this order, and only the first match is shown; a query with none of these shows no
  // notice.
  if (fields.count("changed") != 0) return "<p class=\"done\">パスワードを変更しました。</p>";
  if (FieldOr(fields, "email") == "1") return "<p class=\"done\">メールアドレスを登録しました。</p>";
  if (FieldOr(fields, "email") == "0") return "<p class=\"done\">メールアドレスを消しました。</p>";
  if (fields.count("mailed") != 0) {
    return "<p class=\"done\">そのログインIDにメールアドレスが登録されていれば、再設定のためのメールを送りました。"
           "1時間以内にメールのリンクを開いてください。</p>";
  }
  return {};
}

HttpReply HandleAccount(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  if (request.method != "POST") {
    // A GET carrying "recover" is the link from the mail; it shows the new-password form holding
    // the token.
    if (fields.count("recover") != 0) return RecoveryForm(site, request, FieldOr(fields, "recover"), "");
    return AccountPage(site, request, AccountNotice(fields));
  }
  const std::string action = FieldOr(fields, "action");
  // A stale token refills the sent form with no problem marked; the recovery form keeps its token,
  // so the user can simply send it again.
  if (!TokenAccepted(site, fields, "account", request.remote_address)) {
    if (action == "recover") return RecoveryForm(site, request, FieldOr(fields, "recover"), kStaleForm);
    return AccountPage(site, request, kStaleForm, {action, fields, {}});
  }
  if (action == "change") return ChangePassword(site, request, fields);
  if (action == "email") return SaveEmail(site, request, fields);
  if (action == "lost") return SendRecoveryMail(site, request, fields);
  if (action == "recover") return Recover(site, request, fields);
  // An action that no form sends gets a 400 page.
  return MessageReply(400, kAccountTitle, "送られてきた内容を読めませんでした。", {{"/user.php", "入力しなおす"}});
}

constexpr const char* kReportTitle = "ユーザーの通報";

// The form, holding what was typed into a refused one but the password.
HttpReply ReportForm(SiteContext& site, const HttpRequest& request, const FormFields& fields,
                     const FieldProblem& problem, const std::string& notice = "") {
  std::string reported;
  // The reported user is prefilled from uid, as the user page's link sends it, when it names a
  // profile; otherwise the typed handle is kept.
  if (std::optional<int> uid = ParseWholeNumber(FieldOr(fields, "uid"))) {
    if (std::optional<Profile> profile = site.store->FindProfile(*uid)) reported = profile->handle_name;
  }
  if (reported.empty()) reported = FieldOr(fields, "handle");
  std::string body = notice +
      "<p>迷惑な行いをしたユーザーを運営者に知らせます。</p>"
      "<form method=\"post\" action=\"/report.php\" accept-charset=\"Shift_JIS\">" +
      TokenField(site, "report", request.remote_address) + LoginInputs(fields, problem) +
      TextInput("通報するユーザーの名前", "handle", reported, 31, problem) +
      TextInput("理由", "reason", FieldOr(fields, "reason"), 100, problem, "wide") +
      TextInput("チャットの抜き書き（なくてもかまいません）", "excerpt", FieldOr(fields, "excerpt"), 127,
                problem, "wide") +
      "<p><input type=\"submit\" value=\"通報する\"></p></form>";
  return PageReply(kReportTitle, body);
}

// Checks run in order: token, text limits, login fields, sign-in, then the reported user. The
// token is used up only after all of them pass, so a refused report can be corrected and sent
// again.
HttpReply HandleReport(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  if (request.method != "POST") {
    if (fields.count("sent") != 0) {
      return PageReply(kReportTitle, "<p class=\"done\">通報を受け付けました。運営者が確かめます。</p>");
    }
    return ReportForm(site, request, fields, {});
  }
  if (!TokenAccepted(site, fields, "report", request.remote_address)) {
    return ReportForm(site, request, fields, {}, kStaleForm);
  }
  const std::string reason = FieldOr(fields, "reason");
  const std::string excerpt = FieldOr(fields, "excerpt");
  if (std::string problem = TextProblem(reason, kMaxReasonBytes, false); !problem.empty()) {
    return ReportForm(site, request, fields, {"reason", problem});
  }
  // The excerpt is optional, so only a non-empty one is checked.
  if (!excerpt.empty()) {
    if (std::string problem = TextProblem(excerpt, kMaxExcerptBytes, false); !problem.empty()) {
      return ReportForm(site, request, fields, {"excerpt", problem});
    }
  }
  if (FieldProblem missing = MissingLogin(fields); !missing.field.empty()) {
    return ReportForm(site, request, fields, missing);
  }
  auto signed_in = SignIn(site, request, FieldOr(fields, "id"), FieldOr(fields, "pass"));
  if (auto* refusal = std::get_if<HttpReply>(&signed_in)) {
    // A mistyped login keeps the report; a throttled one says how long to wait.
    if (refusal->status != 403) return *refusal;
    return ReportForm(site, request, fields, {"pass", kWrongLogin});
  }
  const Account& reporter = std::get<Account>(signed_in);
  // The handle as typed, matched exactly.
  std::optional<Account> reported = site.store->FindByHandleName(FieldOr(fields, "handle"));
  if (!reported) return ReportForm(site, request, fields, {"handle", "その名前のユーザーはいません。"});
  if (reported->user_number == reporter.user_number) {
    return ReportForm(site, request, fields, {"handle", "自分は通報できません。"});
  }
  // The form sent again (a second click, Back and Reload) files one report.
  if (UseToken(site, fields, "report", request.remote_address) != TokenUse::kFirst) {
    return RedirectReply("/report.php?sent=1");
  }
  // Limited per reporter's user number rather than per address; Take checks and uses a slot in one
  // call.
  if (!site.reports.Take(std::to_string(reporter.user_number), RequestRate::Clock::now())) {
    return MessageReply(429, kReportTitle, "通報が続きました。しばらくたってからもう一度お試しください。",
                        {{"/report.php", "通報のページへ"}});
  }
  // Stored with both user numbers and the site's clock.
  site.store->AddReport({reporter.user_number, reported->user_number, reason, excerpt, site.now()});
  return RedirectReply("/report.php?sent=1");
}

HttpReply UserPage(SiteContext& site, const FormFields& fields) {
  std::optional<int> user_number = ParseWholeNumber(FieldOr(fields, "uid"));
  // Both the profile and the account must exist: the profile gives name, text and points, the
  // account gives the appearance. A non-numeric uid gives a 404.
  std::optional<Profile> profile = user_number ? site.store->FindProfile(*user_number) : std::nullopt;
  std::optional<Account> account = user_number ? site.store->FindByUserNumber(*user_number) : std::nullopt;
  if (!profile || !account) return MessageReply(404, "ユーザー情報", "そのユーザーはいません。");
  std::string body = "<p>" + CharacterImage(site, account->appearance) + " <b>" +
                     HtmlText(profile->handle_name) + "</b></p><table>"
                     "<tr><th>プロフィール</th><td>" +
                     HtmlText(profile->profile_text.empty() ? std::string(kNoProfileText) : profile->profile_text) +
                     "</td></tr><tr><th>ポイント</th><td>" + std::to_string(profile->points) +
                     "</td></tr></table><p class=\"note\"><a href=\"/report.php?uid=" +
                     std::to_string(*user_number) + "\">このユーザーを通報する</a></p>";
  return PageReply("ユーザー情報", body, 200, "no-cache");
}

// Routes by path alone; "/" and "/index.php" are both the top page, and any other path is a 404.
HttpReply ServePage(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  const std::string& path = request.path;
  if (path == "/" || path == "/index.php") return TopPage(site);
  if (path == "/register.php") return HandleRegister(site, request, fields);
  if (path == "/user.php") return HandleAccount(site, request, fields);
  if (path == "/report.php") return HandleReport(site, request, fields);
  if (path == "/userinfo.php") return UserPage(site, fields);
  return MessageReply(404, "Not Found", "そのページはありません。");
}

}  // namespace

HttpHandler CommunitySiteHandler(SiteContext& site) {
  // The lambda holds site by reference, so the SiteContext must outlive the returned handler.
  return SiteHandler(site, CommunityFrame(site.options.service_url), [&site](const HttpRequest& request, const FormFields& fields) {
    return ServePage(site, request, fields);
  });
}

}  // namespace posyvaled
