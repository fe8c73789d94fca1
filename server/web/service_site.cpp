// The service web site: top page, news, how to play, questions, the item
// and character shops, the message board and the character creation page.
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "game/item_rules.h"
#include "protocol/handle_names.h"
#include "protocol/inventory_messages.h"
#include "protocol/world_messages.h"
#include "web/site_context.h"
#include "web/site_pages.h"

namespace posyvaled {
namespace {

constexpr int kNewsShown = 20;
constexpr int kPostsPerPage = 10;
// A board post is one line of at most 200 bytes of CP932.
constexpr std::size_t kMaxPostBytes = 200;
// The client keeps handle names in 31-byte fields.
constexpr std::size_t kMaxHandleBytes = kHandleNameSize - 1;
constexpr int kLastAppearance = 33;
// The way from a page that needs a character.
const std::pair<std::string, std::string> kToCharacterCreation{"/usr_login.htm", "キャラクタ作成へ"};

constexpr std::array<const char*, 11> kOrdinaryItemNames = {
    "花", "ケーキ", "ボール", "麦わら帽子", "手紙", "宝石",
    "くまのぬいぐるみ", "キャンディ", "星のステッキ", "りんご", "ハートの風船"};

struct ShopItem {
  std::string code;
  std::string name;  // UTF-8
  int price = 0;
};

struct Shop {
  const char* path;
  const char* title;
  std::vector<ShopItem> items;
  // Appearance items are worn, not spent: one of each is all a user needs,
  // so these shops sell none the user owns or wears.
  bool once = false;
};

std::vector<ShopItem> OrdinaryItems() {
  std::vector<ShopItem> items;
  for (std::size_t i = 0; i < kOrdinaryItemNames.size(); ++i) {
    items.push_back({"i" + std::to_string(i), kOrdinaryItemNames[i], kOrdinaryItemCost});
  }
  return items;
}

// Boys are the even appearances and girls the odd ones; an appearance item
// can only be worn by a character of the same kind.
std::vector<ShopItem> AppearanceItems(int first, const char* kind) {
  std::vector<ShopItem> items;
  for (int appearance = first; appearance <= kLastAppearance; appearance += 2) {
    items.push_back({std::to_string(appearance), std::string(kind) + " No." + std::to_string(appearance),
                     kAppearanceItemCost});
  }
  return items;
}

const std::vector<Shop>& Shops() {
  static const std::vector<Shop> shops = {
      {"/ItemShop/item.php", "アイテムＳｈｏｐ", OrdinaryItems()},
      {"/ItemShop/m.php", "男の子用キャラクタ", AppearanceItems(2, "男の子"), true},
      {"/ItemShop/f.php", "女の子用キャラクタ", AppearanceItems(1, "女の子"), true},
  };
  return shops;
}

std::string ItemPicture(const SiteContext& site, const ShopItem& item) {
  if (site.options.pictures_folder.empty()) return {};
  return "<img src=\"/picture/" + item.code + ".ico\" alt=\"\">";
}

// A user's name leading to the user's page on the community site, when its
// address is known.
std::string UserName(SiteContext& site, const std::string& handle_name) {
  std::optional<Account> account = site.store->FindByHandleName(handle_name);
  if (site.options.community_url.empty() || !account) return HtmlText(handle_name);
  return UserLink(site.options.community_url, account->user_number, handle_name);
}

// The part of a page shown to readers who came from the client with their
// login: the login as hidden fields for the next form.
std::string LoginFields(const Account& account, const FormFields& fields) {
  return HiddenField("id", account.login_id) + HiddenField("pass", FieldOr(fields, "pass"));
}

// What the shop's row of an item says in place of, or beside, its button:
// whether the user wears it or has it already.
std::string OwnedMark(const Shop& shop, const ShopItem& item, const Account& account,
                      const std::vector<Item>& inventory) {
  if (shop.once && item.code == std::to_string(account.appearance)) return "着ています";
  bool owned = std::any_of(inventory.begin(), inventory.end(),
                           [&item](const Item& held) { return held.item_code == item.code; });
  return owned ? "持っています" : "";
}

HttpReply ShopPage(SiteContext& site, const Shop& shop, const Account& account,
                   const FormFields& fields, const std::string& notice) {
  std::optional<Profile> profile = site.store->FindProfile(account.user_number);
  const std::vector<Item> inventory = site.store->Inventory(account.user_number);
  std::string body = notice;
  body += "<p>" + HtmlText(profile->handle_name) + " さんのポイント：<b>" +
          std::to_string(profile->points) + "</b></p>";
  body += "<table><tr><th></th><th>品物</th><th>ポイント</th><th></th></tr>";
  const std::string token = TokenField(site, "buy", std::to_string(account.user_number));
  for (const ShopItem& item : shop.items) {
    const std::string mark = OwnedMark(shop, item, account, inventory);
    body += "<tr><td>" + ItemPicture(site, item) + "</td><td>" + HtmlEscape(item.name) + "</td><td>" +
            std::to_string(item.price) + "</td><td>";
    if (!mark.empty()) body += "<span class=\"owned\">" + mark + "</span>";
    if (mark.empty() || !shop.once) {
      body += "<form method=\"post\" action=\"" + std::string(shop.path) +
              "\" accept-charset=\"Shift_JIS\">" + LoginFields(account, fields) + token +
              HiddenField("item", item.code) + "<input type=\"submit\" value=\"買う\"></form>";
    }
    body += "</td></tr>";
  }
  body += "</table><p class=\"note\">買ったアイテムは、次にアイテムの窓を開いたときに入っています。</p>";
  return PageReply(shop.title, body);
}

// The shop's address with the reader's login and what a result page shows.
std::string ShopTarget(const Shop& shop, const FormFields& fields, const std::string& result) {
  return std::string(shop.path) + "?id=" + PercentEncode(FieldOr(fields, "id")) +
         "&pass=" + PercentEncode(FieldOr(fields, "pass")) + "&" + result;
}

// The notice a result page of a purchase shows, from its query.
std::string PurchaseNotice(const Shop& shop, const FormFields& fields) {
  const std::string code = FieldOr(fields, "item");
  for (const ShopItem& item : shop.items) {
    if (item.code != code) continue;
    if (fields.count("bought") != 0) {
      return "<p class=\"done\">「" + HtmlEscape(item.name) + "」をお買い上げいただきました。</p>";
    }
    if (fields.count("owned") != 0) {
      return "<p class=\"error\">「" + HtmlEscape(item.name) + "」はもう持っています。</p>";
    }
    if (fields.count("short") != 0) {
      return "<p class=\"error\">ポイントが足りません。「" + HtmlEscape(item.name) + "」は" +
             std::to_string(item.price) + "ポイントです。</p>";
    }
  }
  if (fields.count("again") != 0) {
    return "<p class=\"note\">この注文はもう受け付けました。</p>";
  }
  return {};
}

// The shop's goods for a reader without a login, who cannot buy here.
HttpReply ShopWindow(SiteContext& site, const Shop& shop) {
  std::string body = "<p class=\"note\">お買い物は、Posyvaleの中でお店に入るとできます。</p>"
                     "<table><tr><th></th><th>品物</th><th>ポイント</th></tr>";
  for (const ShopItem& item : shop.items) {
    body += "<tr><td>" + ItemPicture(site, item) + "</td><td>" + HtmlEscape(item.name) + "</td><td>" +
            std::to_string(item.price) + "</td></tr>";
  }
  body += "</table><p>";
  for (const Shop& other : Shops()) {
    if (&other != &shop) body += "<a href=\"" + std::string(other.path) + "\">" + other.title + "</a>　";
  }
  return PageReply(shop.title, body + "</p>", 200, "max-age=3600");
}

HttpReply HandleShop(SiteContext& site, const Shop& shop, const HttpRequest& request,
                     const FormFields& fields) {
  if (request.method != "POST" && fields.count("id") == 0 && fields.count("pass") == 0) {
    return ShopWindow(site, shop);
  }
  auto signed_in = SignIn(site, request, FieldOr(fields, "id"), FieldOr(fields, "pass"));
  if (auto* refusal = std::get_if<HttpReply>(&signed_in)) return *refusal;
  const Account& account = std::get<Account>(signed_in);
  if (!account.handle_name) {
    return MessageReply(403, shop.title, "先にキャラクタを作成してください。", {kToCharacterCreation});
  }
  if (request.method != "POST") {
    return ShopPage(site, shop, account, fields, PurchaseNotice(shop, fields));
  }
  const std::string code = FieldOr(fields, "item");
  const ShopItem* wanted = nullptr;
  for (const ShopItem& item : shop.items) {
    if (item.code == code) wanted = &item;
  }
  const std::string user = std::to_string(account.user_number);
  const std::pair<std::string, std::string> back{ShopTarget(shop, fields, ""), "お店に戻る"};
  if (!TokenAccepted(site, fields, "buy", user)) {
    return MessageReply(403, shop.title, "このページは古くなりました。お店を開き直してください。", {back});
  }
  if (wanted == nullptr) return MessageReply(400, shop.title, "このお店にない品物です。", {back});
  // A second click or a form sent again shows the shop as it is now.
  if (UseToken(site, fields, "buy", user) != TokenUse::kFirst) {
    return RedirectReply(ShopTarget(shop, fields, "again=1"));
  }
  switch (site.store->BuyItem(account.user_number, wanted->code, wanted->price, nullptr, shop.once)) {
    case PurchaseResult::kBought:
      return RedirectReply(ShopTarget(shop, fields, "bought=1&item=" + PercentEncode(wanted->code)));
    case PurchaseResult::kNotEnoughPoints:
      return RedirectReply(ShopTarget(shop, fields, "short=1&item=" + PercentEncode(wanted->code)));
    case PurchaseResult::kAlreadyOwned:
      return RedirectReply(ShopTarget(shop, fields, "owned=1&item=" + PercentEncode(wanted->code)));
    case PurchaseResult::kNoAccount:
      break;
  }
  return MessageReply(403, shop.title, "アカウントが見つかりません。", {back});
}

constexpr const char* kBoardTitle = "伝言板";
constexpr const char* kBoardPath = "/bbs/shortBBS2.php";

// What the page links keep of the reader's query: the login of a reader
// who may post, or the name and key of one who only reads.
std::string BoardQuery(const FormFields& fields, bool may_post, int page) {
  std::string query = may_post ? "id=" + PercentEncode(FieldOr(fields, "id")) +
                                     "&amp;pass=" + PercentEncode(FieldOr(fields, "pass"))
                               : "name=" + PercentEncode(FieldOr(fields, "name")) + "&amp;key2=" +
                                     PercentEncode(FieldOr(fields, "key2"));
  return std::string(kBoardPath) + "?" + query + "&amp;page=" + std::to_string(page);
}

// The board as its writer opened it, with login ID and password.
std::string WriterBoardTarget(const FormFields& fields) {
  return std::string(kBoardPath) + "?id=" + PercentEncode(FieldOr(fields, "id")) +
         "&pass=" + PercentEncode(FieldOr(fields, "pass"));
}

int PageNumber(const FormFields& fields) {
  std::optional<int> page = ParseWholeNumber(FieldOr(fields, "page", "0"));
  return page && *page >= 0 && *page < 100000 ? *page : 0;
}

HttpReply BoardPage(SiteContext& site, const FormFields& fields, const Account* writer,
                    const std::string& notice, const FieldProblem& problem = {}) {
  const int page = PageNumber(fields);
  std::string body = notice;
  if (writer) {
    body += "<form method=\"post\" action=\"" + std::string(kBoardPath) +
            "\" accept-charset=\"Shift_JIS\">" + LoginFields(*writer, fields) +
            TokenField(site, "post", std::to_string(writer->user_number)) +
            HtmlText(*writer->handle_name) +
            "：<input type=\"text\" name=\"text\" maxlength=\"100\" style=\"width:26em\" value=\"" +
            (problem.field.empty() ? std::string() : HtmlText(FieldOr(fields, "text"))) +
            "\"> <input type=\"submit\" value=\"書き込む\">" + ProblemNote("text", problem) + "</form>";
  } else {
    body += "<p class=\"note\">伝言板に歩いて入ると書き込めます。</p>";
  }
  const std::vector<BoardPost> posts = site.store->BoardPosts(page * kPostsPerPage, kPostsPerPage);
  body += "<table>";
  for (const BoardPost& post : posts) {
    body += "<tr><td class=\"note date\">" + FormatTime(post.posted_at) + "</td><td class=\"name\"><b>" +
            UserName(site, post.handle_name) + "</b></td><td class=\"text\">" + HtmlText(post.text) +
            "</td></tr>";
  }
  body += "</table>";
  if (posts.empty()) body += "<p>まだ書き込みはありません。</p>";
  body += "<p>";
  if (page > 0) body += "<a href=\"" + BoardQuery(fields, writer, page - 1) + "\">新しい書き込み</a> ";
  if ((page + 1) * kPostsPerPage < site.store->BoardPostCount()) {
    body += "<a href=\"" + BoardQuery(fields, writer, page + 1) + "\">古い書き込み</a>";
  }
  body += "</p>";
  return PageReply(kBoardTitle, body);
}

HttpReply HandleBoard(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  // A reader who came by a click carries no password and only reads.
  if (fields.count("id") == 0 && request.method != "POST") {
    return BoardPage(site, fields, nullptr, "");
  }
  auto signed_in = SignIn(site, request, FieldOr(fields, "id"), FieldOr(fields, "pass"));
  if (auto* refusal = std::get_if<HttpReply>(&signed_in)) return *refusal;
  const Account& account = std::get<Account>(signed_in);
  if (!account.handle_name) {
    return MessageReply(403, kBoardTitle, "先にキャラクタを作成してください。", {kToCharacterCreation});
  }
  if (request.method != "POST") {
    const bool posted = fields.count("posted") != 0;
    return BoardPage(site, fields, &account, posted ? "<p class=\"done\">書き込みました。</p>" : "");
  }
  const std::string user = std::to_string(account.user_number);
  if (!TokenAccepted(site, fields, "post", user)) {
    return MessageReply(403, kBoardTitle, "このページは古くなりました。伝言板を開き直してください。",
                        {{WriterBoardTarget(fields), "伝言板に戻る"}});
  }
  const std::string text = FieldOr(fields, "text");
  if (std::string problem = TextProblem(text, kMaxPostBytes, false); !problem.empty()) {
    return BoardPage(site, fields, &account, "", {"text", problem});
  }
  // A post sent twice (a second click, Back and Reload) is posted once.
  if (UseToken(site, fields, "post", user) == TokenUse::kFirst) {
    site.store->AddBoardPost(account.user_number, site.now(), text);
  }
  return RedirectReply(WriterBoardTarget(fields) + "&posted=1");
}

constexpr const char* kCharacterTitle = "キャラクタ作成";

// The looks to choose from, `chosen` checked.
std::string AppearanceChoices(const SiteContext& site, int chosen) {
  std::string choices;
  for (int appearance = 0; appearance <= kLastAppearance; ++appearance) {
    choices += "<label style=\"display:inline-block;margin:2px\"><input type=\"radio\" name=\"appearance\" value=\"" +
               std::to_string(appearance) + "\"" + (appearance == chosen ? " checked" : "") + ">" +
               CharacterImage(site, appearance) + (appearance % 2 == 0 ? "男" : "女") +
               std::to_string(appearance) + "</label>";
  }
  return choices;
}

// The form, holding what was typed into a refused one but the password.
HttpReply CharacterForm(SiteContext& site, const HttpRequest& request, const FormFields& fields,
                        const FieldProblem& problem, const std::string& notice = "") {
  const int chosen = ParseWholeNumber(FieldOr(fields, "appearance", "0")).value_or(0);
  std::string body = notice +
      "<p>Posyvaleの中で使うキャラクタの名前と見た目を決めます。</p>"
      "<form method=\"post\" action=\"/usr_login.htm\" accept-charset=\"Shift_JIS\">" +
      TokenField(site, "character", request.remote_address) +
      TextInput("ログインID", "id", FieldOr(fields, "id"), 31, problem) +
      PasswordInput("パスワード", "pass", problem) +
      TextInput("キャラクタの名前", "handle", FieldOr(fields, "handle"), 31, problem) +
      "<p>見た目（男の子は偶数、女の子は奇数）：" + ProblemNote("appearance", problem) + "</p><p>" +
      AppearanceChoices(site, chosen) + "</p><p><input type=\"submit\" value=\"作成する\"></p></form>";
  return PageReply(kCharacterTitle, body);
}

// Whether a character's name reads the same as `handle`, but for case and
// width. Characters are made seldom, so every name is looked at.
bool LooksLikeAHandleInUse(SiteContext& site, const std::string& handle) {
  const std::u32string key = HandleNameKey(handle);
  for (const Member& member : site.store->NewestMembers(std::numeric_limits<int>::max())) {
    if (HandleNameKey(member.handle_name) == key) return true;
  }
  return false;
}

// The result page of a character made: its name and look.
HttpReply CreatedPage(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  std::optional<int> user_number = ParseWholeNumber(FieldOr(fields, "created"));
  std::optional<Account> account = user_number ? site.store->FindByUserNumber(*user_number)
                                               : std::nullopt;
  if (!account || !account->handle_name) return CharacterForm(site, request, {}, {});
  return PageReply(kCharacterTitle, "<p class=\"done\">キャラクタ「" + HtmlText(*account->handle_name) +
                                        "」ができました。Posyvaleにログインできます。</p>" +
                                        CharacterImage(site, account->appearance));
}

HttpReply HandleCharacter(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  if (request.method != "POST") return CreatedPage(site, request, fields);
  if (!TokenAccepted(site, fields, "character", request.remote_address)) {
    return CharacterForm(site, request, fields, {},
                         "<p class=\"error\">このページは古くなりました。もう一度入力してください。</p>");
  }
  const std::string handle = FieldOr(fields, "handle");
  std::string problem = TextProblem(handle, kMaxHandleBytes, true);
  if (problem.empty()) problem = HandleNameProblem(handle);
  if (!problem.empty()) {
    return CharacterForm(site, request, fields, {"handle", problem});
  }
  std::optional<int> appearance = ParseWholeNumber(FieldOr(fields, "appearance"));
  if (!appearance || *appearance < 0 || *appearance > kLastAppearance) {
    return CharacterForm(site, request, fields, {"appearance", "見た目を選んでください。"});
  }
  auto signed_in = SignIn(site, request, FieldOr(fields, "id"), FieldOr(fields, "pass"));
  if (auto* refusal = std::get_if<HttpReply>(&signed_in)) {
    // A mistyped login keeps the name and look chosen; a throttled one says
    // how long to wait.
    if (refusal->status != 403) return *refusal;
    return CharacterForm(site, request, fields, {"pass", "ログインIDかパスワードが違います。"});
  }
  const Account& account = std::get<Account>(signed_in);
  const FieldProblem taken{"handle", "その名前はほかの人が使っています。"};
  if (!account.handle_name && LooksLikeAHandleInUse(site, handle)) {
    return CharacterForm(site, request, fields, taken);
  }
  const std::string created = "/usr_login.htm?created=" + std::to_string(account.user_number);
  // The form sent again (a second click, Back and Reload) shows what the
  // first one made.
  if (UseToken(site, fields, "character", request.remote_address) != TokenUse::kFirst) {
    return RedirectReply(created);
  }
  switch (site.store->CreateCharacter(account.user_number, handle, *appearance)) {
    case CharacterResult::kCreated:
      GiveStarterAppearanceItems(*site.store, account.user_number, *appearance);
      return RedirectReply(created);
    case CharacterResult::kHandleTaken:
      return CharacterForm(site, request, fields, taken);
    case CharacterResult::kAlreadyHasCharacter:
      break;
  }
  return MessageReply(409, kCharacterTitle, "このアカウントにはもうキャラクタがあります。");
}

std::string CommunityLink(const SiteContext& site, const char* path, const char* text) {
  if (site.options.community_url.empty()) return text;
  return "<a href=\"" + HtmlEscape(site.options.community_url) + path + "\">" + text + "</a>";
}

std::string NewsList(SiteContext& site, int count) {
  std::string list;
  for (const NewsItem& item : site.store->LatestNews(count)) {
    list += "<p><span class=\"note\">" + FormatTime(item.posted_at).substr(0, 10) + "</span> " +
            HtmlText(item.text) + "</p>";
  }
  return list.empty() ? "<p>お知らせはありません。</p>" : list;
}

HttpReply TopPage(SiteContext& site) {
  std::string body =
      "<p>Posyvaleは、みんなで歩いて、話して、アイテムやポストカードをやりとりする小さな世界です。</p>"
      "<h2>はじめかた</h2><ol><li>" + CommunityLink(site, "/register.php", "新規登録") +
      "で、ログインIDとパスワードを決めます。</li>"
      "<li><a href=\"/usr_login.htm\">キャラクタ作成</a>で、キャラクタの名前と見た目を決めます。</li>"
      "<li>Posyvaleを起動して、ログインIDとパスワードでログインします。"
      "分からないことは<a href=\"/tsukaikata/index1.htm\">使い方</a>と<a href=\"/faq.htm\">FAQ</a>へ。</li></ol>"
      "<h2>お知らせ</h2>" + NewsList(site, 3) +
      "<p><a href=\"/oshirase/oshirase.htm\">お知らせをすべて見る</a>　<a href=\"/bbs/shortBBS2.php\">伝言板を読む</a></p>";
  return PageReply("Posyvale", body, 200, "no-cache");
}

HttpReply ServePage(SiteContext& site, const HttpRequest& request, const FormFields& fields) {
  const std::string& path = request.path;
  if (path == "/" || path == "/index.htm" || path == "/index.html") return TopPage(site);
  if (path == "/oshirase/oshirase.htm") return PageReply("お知らせ", NewsList(site, kNewsShown), 200, "no-cache");
  if (path == "/tsukaikata/index1.htm") return PageReply("使い方", HowToPlayBody(), 200, "max-age=3600");
  if (path == "/faq.htm") return PageReply("FAQ", QuestionsBody(), 200, "max-age=3600");
  for (const Shop& shop : Shops()) {
    if (path == shop.path) return HandleShop(site, shop, request, fields);
  }
  if (path == kBoardPath) return HandleBoard(site, request, fields);
  if (path == "/usr_login.htm") return HandleCharacter(site, request, fields);
  return MessageReply(404, "Not Found", "そのページはありません。");
}

}  // namespace

HttpHandler ServiceSiteHandler(SiteContext& site) {
  return SiteHandler(site, ServiceFrame(site.options.community_url), [&site](const HttpRequest& request, const FormFields& fields) {
    return ServePage(site, request, fields);
  });
}

}  // namespace posyvaled
