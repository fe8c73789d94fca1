// The community web site: who is online and the newest members, new
// accounts, what to do about a lost password, and each user's page.
#include <string>

#include "inventory_messages.h"
#include "password_hash.h"
#include "profile_messages.h"
#include "site_context.h"
#include "site_pages.h"
#include "world_messages.h"

namespace posyvaled {
namespace {

// The top page lists at most this many members from NewestMembers.
constexpr int kNewestMembersShown = 10;
// The client keeps login ID and password in 31-byte fields and sends them
// between commas.
constexpr std::size_t kMaxLoginBytes = 31;
// HandleRegister compares this with the password's size in bytes, not characters.
constexpr std::size_t kMinPasswordBytes = 4;

// Links to the member's page by user number; the handle name is escaped by HtmlText.
std::string UserLink(const Member& member) {
  return "<a href=\"/userinfo.php?uid=" + std::to_string(member.user_number) + "\">" +
         HtmlText(member.handle_name) + "</a>";
}

// Built on every request and sent with no-cache, because the online list and the newest members
// change. A missing roster shows as nobody online.
HttpReply TopPage(SiteContext& site) {
  std::string body = "<p><a href=\"/register.php\">新規登録</a> ・ <a href=\"/user.php#lost\">パスワードを忘れたとき</a>";
  // The link to the service's own site appears only when service_url is set.
  if (!site.options.service_url.empty()) {
    body += " ・ <a href=\"" + HtmlEscape(site.options.service_url) + "/\">Posyvale 公式 HP</a>";
  }
  body += "</p><h2>いまログインしている人</h2>";
  std::vector<std::string> online = site.roster ? site.roster->HandleNames() : std::vector<std::string>();
  if (online.empty()) body += "<p>いまは誰もいません。</p>";
  for (const std::string& name : online) body += HtmlText(name) + "　";
  body += "<h2>新しいメンバー</h2><ul>";
  for (const Member& member : site.store->NewestMembers(kNewestMembersShown)) {
    body += "<li>" + CharacterImage(site, member.appearance) + UserLink(member) + "</li>";
  }
  body += "</ul>";
  return PageReply("Posyvale コミュニティ", body, 200, "no-cache");
}

constexpr const char* kRegisterTitle = "新規登録";

// notice is inserted unescaped; callers pass fixed markup or the output of FormError. The hidden
// token is made for the purpose "register" and the requester's address, and HandleRegister checks
// it with the same pair.
HttpReply RegisterForm(SiteContext& site, const HttpRequest& request, const std::string& notice) {
  std::string body = notice +
      "<form method=\"post\" action=\"/register.php\" accept-charset=\"Shift_JIS\">" +
      TokenField(site, "register", request.remote_address) +
      "<p>ログインID：<input type=\"text\" name=\"id\" maxlength=\"31\"></p>"
      "<p>パスワード：<input type=\"password\" name=\"pass\" maxlength=\"31\"></p>"
      "<p>パスワード（確認）：<input type=\"password\" name=\"pass2\" maxlength=\"31\"></p>"
      "<p><input type=\"submit\" value=\"登録する\"></p></form>"
      "<p class=\"note\">ログインIDとパスワードは半角31文字まで、「,」は使えません。パスワードは4文字以上にしてください。</p>";
  return PageReply(kRegisterTitle, body);
}

// Both parts are escaped, so the result can be passed to RegisterForm as a notice.
std::string FormError(std::string_view what, std::string_view problem) {
  return "<p class=\"error\">" + HtmlEscape(what) + "：" + HtmlEscape(problem) + "</p>";
}

std::string CharacterPageLink(const SiteContext& site) {
  // Without service_url the text names the page without linking to it.
  if (site.options.service_url.empty()) return "Posyvaleのキャラクタ作成のページ";
  return "<a href=\"" + HtmlEscape(site.options.service_url) + "/usr_login.htm\">キャラクタ作成のページ</a>";
}

// The result page of an account made, or the form.
HttpReply RegisterPage(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  // Reached by the redirect after an account is made. The ID comes back from the query string and
  // is escaped before it is shown.
  if (fields.count("registered") != 0) {
    return PageReply(kRegisterTitle, "<p class=\"done\">ログインID「" + HtmlText(FieldOr(fields, "id")) +
                                         "」を登録しました。</p><p>次に、" + CharacterPageLink(site) +
                                         "でキャラクタの名前と見た目を決めてください。</p>");
  }
  // Reached when the same form was posted again after its token had already been used.
  if (fields.count("again") != 0) {
    return RegisterForm(site, request, "<p class=\"note\">この登録はもう受け付けました。</p>");
  }
  return RegisterForm(site, request, "");
}

// Checks run in order: the token, the shape of the fields, the password length and its
// confirmation, a reused token, an ID already taken, and the sign-up rate per address. The token
// is used up, and the rate charged, only around an account actually made.
HttpReply HandleRegister(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  // A GET only shows the form or a result page; nothing is changed.
  if (request.method != "POST") return RegisterPage(site, request, fields);
  if (!TokenAccepted(site, fields, "register", request.remote_address)) {
    // A token that is refused sends back an empty form carrying a fresh token; nothing typed is
    // kept.
    return RegisterForm(site, request, "<p class=\"error\">このページは古くなりました。もう一度入力してください。</p>");
  }
  const std::string login_id = FieldOr(fields, "id");
  const std::string password = FieldOr(fields, "pass");
  // TextProblem gives an empty string when the text is acceptable, and otherwise the message to
  // show.
  if (std::string problem = TextProblem(login_id, kMaxLoginBytes, true); !problem.empty()) {
    return RegisterForm(site, request, FormError("ログインID", problem));
  }
  if (std::string problem = TextProblem(password, kMaxLoginBytes, true); !problem.empty()) {
    return RegisterForm(site, request, FormError("パスワード", problem));
  }
  if (password.size() < kMinPasswordBytes) {
    return RegisterForm(site, request, FormError("パスワード", "4文字以上にしてください。"));
  }
  if (password != FieldOr(fields, "pass2")) {
    return RegisterForm(site, request, FormError("パスワード", "確認のパスワードが違います。"));
  }
  // The form sent again (a second click, Back and Reload) makes no second
  // account. The token is used up only with the account made, as anyone
  // may fetch the form.
  if (site.tokens.WasUsed(FieldOr(fields, "token"))) return RedirectReply("/register.php?again=1");
  // One message serves both the lookup below and a DuplicateLoginIdError from AddAccount, since
  // the ID can be taken between the two.
  const std::string taken = FormError("ログインID", "そのログインIDはほかの人が使っています。");
  if (site.store->FindByLoginId(login_id)) return RegisterForm(site, request, taken);
  const auto now = RequestRate::Clock::now();
  // This only asks; the address is charged by Take after the account exists, so refused forms cost
  // nothing.
  if (!site.sign_ups.Allows(request.remote_address, now)) {
    return MessageReply(429, kRegisterTitle, "このアドレスからの登録が続きました。しばらくたってからもう一度お試しください。");
  }
  UseToken(site, fields, "register", request.remote_address);
  NewAccount account;
  account.login_id = login_id;
  // Only the hash is stored, which is what the lost-password page tells users.
  account.password_hash = HashPassword(password);
  // Every new account starts at the same place.
  account.x = kStartX;
  account.y = kStartY;
  int user_number = 0;
  try {
    user_number = site.store->AddAccount(account);
  } catch (const DuplicateLoginIdError&) {
    return RegisterForm(site, request, taken);
  }
  site.sign_ups.Take(request.remote_address, now);
  // Every new account is given the starter items.
  for (const char* code : kStarterItems) site.store->AddItem(user_number, code);
  // Redirecting after the POST makes a reload fetch the result page instead of sending the form
  // again. The ID is percent-encoded for the query.
  return RedirectReply("/register.php?registered=1&id=" + PercentEncode(login_id));
}

HttpReply LostPasswordPage() {
  std::string body =
      "<h2 id=\"lost\">パスワードを忘れたとき</h2>"
      "<p>パスワードは元に戻せない形で保存しているので、運営者にも分かりません。"
      "運営者に、ログインIDと新しいパスワードの受け取り方を伝えてください。"
      "運営者が新しいパスワードを設定してお知らせします。</p>"
      "<p class=\"note\">運営者の方へ：<code>posyvaled --db データベース set-password ログインID 新しいパスワード</code> "
      "で設定できます。</p>";
  // The page is fixed text, so it may be cached for an hour.
  return PageReply("パスワード", body, 200, "max-age=3600");
}

HttpReply UserPage(SiteContext& site, const FormFields& fields) {
  // A uid that does not parse as a whole number gives no number, and so the 404 below.
  std::optional<int> user_number = ParseWholeNumber(FieldOr(fields, "uid"));
  std::optional<Profile> profile = user_number ? site.store->FindProfile(*user_number) : std::nullopt;
  std::optional<Account> account = user_number ? site.store->FindByUserNumber(*user_number) : std::nullopt;
  // Both records are needed: the account gives the appearance, and the profile gives the name,
  // text and points.
  if (!profile || !account) return MessageReply(404, "ユーザー情報", "そのユーザーはいません。");
  // Every text that comes from a user goes through HtmlText.
  std::string body = "<p>" + CharacterImage(site, account->appearance) + " <b>" +
                     HtmlText(profile->handle_name) + "</b></p><table>"
                     "<tr><th>プロフィール</th><td>" +
                     (profile->profile_text.empty() ? "（まだありません）" : HtmlText(profile->profile_text)) +
                     "</td></tr><tr><th>ポイント</th><td>" + std::to_string(profile->points) +
                     "</td></tr></table>";
  return PageReply("ユーザー情報", body, 200, "no-cache");
}

}  // namespace

HttpHandler CommunitySiteHandler(SiteContext& site) {
  // The handler keeps a reference to site, so site must outlive it.
  return [&site](const HttpRequest& request) -> HttpReply {
    // Pictures are answered before form fields are parsed, so a picture request never fails on its
    // fields.
    if (std::optional<HttpReply> picture = PictureReply(site, request)) return *picture;
    std::optional<FormFields> fields = RequestFields(request);
    // Unreadable fields end the request with 400 before any page is chosen.
    if (!fields) return MessageReply(400, "Posyvale", "送られてきた内容を読めませんでした。");
    const std::string& path = request.path;
    // Paths are compared whole; any other path gets 404.
    if (path == "/" || path == "/index.php") return TopPage(site);
    if (path == "/register.php") return HandleRegister(site, request, *fields);
    if (path == "/user.php") return LostPasswordPage();
    if (path == "/userinfo.php") return UserPage(site, *fields);
    return MessageReply(404, "Not Found", "そのページはありません。");
  };
}

}  // namespace posyvaled
