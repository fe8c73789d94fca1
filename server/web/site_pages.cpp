/*
 * Builds the HTML of the two web sites. A handler returns a reply holding a page_title and only
 * the body content, and InSiteFrame wraps such a reply into a whole page with the site's header,
 * navigation and style. ServiceFrame and CommunityFrame describe the two sites, each linking to
 * the other at a URL the caller passes. The other helpers render links, form fields with their
 * problem notes, UTC times and two fixed help texts; CP932 values pass through HtmlText and UTF-8
 * strings through HtmlEscape.
 */
#include "web/site_pages.h"

#include <ctime>

#include "web/site_forms.h"

namespace posyvaled {

namespace {

std::string Link(std::string_view target, std::string_view text) {
  // Target and text are both treated as UTF-8 and escaped, so a target may carry "&" between query
  // fields.
  return "<a href=\"" + HtmlEscape(target) + "\">" + HtmlEscape(text) + "</a>";
}

std::string FrameHeader(const SiteFrame& frame) {
  std::string header = "<header>" + Link("/", frame.site_name) + "<nav>";
  for (const auto& [target, text] : frame.navigation) header += Link(target, text);
  if (!frame.other_site_url.empty()) {
    // "/" is appended, so other_site_url is expected without a trailing slash: a base "U" links to
    // "U/".
    header += "<span class=\"other\">" + Link(frame.other_site_url + "/", frame.other_site_name) +
              "</span>";
  }
  return header + "</nav></header>";
}

// Names and dates keep to one line; a long text wraps inside its own cell,
// even without blanks, so that a table keeps its columns.
constexpr const char* kStyle =
    "body{margin:0;font-family:sans-serif;font-size:13px;background:#ffffcc;color:#222}"
    "header{padding:4px 10px;background:#1f4f86}header a{color:#fff;margin-right:10px}"
    "header>a{font-weight:bold}nav{display:inline}nav .other{margin-left:6px}"
    "h1{margin:0;padding:6px 10px;font-size:16px;color:#fff;background:";

std::string PageHtml(const SiteFrame& frame, std::string_view title, std::string_view body_html) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"UTF-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>";
  html += HtmlEscape(title);
  html += "</title><style>";
  html += kStyle;
  // kStyle ends in the open "background:" of h1, so kPageHeaderColour supplies its value and the
  // next literal closes the rule with "}".
  html += kPageHeaderColour;
  html += "}"
          "main{padding:6px 10px}h2{font-size:14px;margin:10px 0 4px}"
          "table{border-collapse:collapse}td,th{padding:2px 6px;border-bottom:1px solid #ddd;"
          "text-align:left;vertical-align:top}.name,.date{white-space:nowrap}"
          ".text{overflow-wrap:anywhere;word-break:break-all}"
          "p{margin:4px 0}.note{color:#555}.error{color:#b00}.done{color:#070}"
          "input[type=text],input[type=password]{width:12em}input.wide{width:26em}img{vertical-align:middle}"
          "ul{margin:4px 0;padding-left:20px}"
          "</style></head><body>";
  html += FrameHeader(frame);
  html += "<h1>";
  html += HtmlEscape(title);
  html += "</h1><main>";
  // body_html goes in unescaped; whoever built it must already have escaped its texts.
  html += body_html;
  html += "</main></body></html>\n";
  return html;
}

}  // namespace

SiteFrame ServiceFrame(const std::string& community_url) {
  return {"Posyvale",
          {{"/oshirase/oshirase.htm", "お知らせ"},
           {"/tsukaikata/index1.htm", "使い方"},
           {"/faq.htm", "FAQ"},
           {"/ItemShop/item.php", "アイテムショップ"},
           {"/bbs/shortBBS2.php", "伝言板"},
           {"/usr_login.htm", "キャラクタ作成"}},
          community_url,
          "ｺﾐｭﾆﾃｨ"};
}

SiteFrame CommunityFrame(const std::string& service_url) {
  return {"Posyvale ｺﾐｭﾆﾃｨ",
          {{"/#online", "いまログインしている人"},
           {"/register.php", "新規登録"},
           {"/user.php", "パスワードの変更"},
           {"/user.php#lost", "ﾊﾟｽﾜｰﾄﾞ忘れ"},
           {"/report.php", "通報"}},
          service_url,
          "公式 HP"};
}

HttpReply PageReply(std::string_view title, std::string_view body_html, int status,
                    std::string cache_control) {
  HttpReply reply;
  reply.status = status;
  reply.page_title = title;
  reply.body = body_html;
  reply.cache_control = std::move(cache_control);
  return reply;
}

HttpReply MessageReply(int status, std::string_view title, std::string_view message,
                       const std::vector<std::pair<std::string, std::string>>& links) {
  // The message is escaped as UTF-8; each extra link is followed by an ideographic space, and a
  // link to the top page always comes last.
  std::string body = "<p>" + HtmlEscape(message) + "</p><p>";
  for (const auto& [target, text] : links) body += Link(target, text) + "　";
  body += Link("/", "トップページへ") + "</p>";
  return PageReply(title, body, status);
}

HttpReply InSiteFrame(const SiteFrame& frame, HttpReply reply) {
  // Replies without a title (redirects, status pages, non-HTML bodies) pass unchanged; clearing
  // the title afterwards makes a second call leave the page alone.
  if (reply.page_title.empty()) return reply;
  reply.body = PageHtml(frame, reply.page_title, reply.body);
  reply.page_title.clear();
  return reply;
}

std::string UserLink(std::string_view community_url, int user_number, std::string_view cp932_name) {
  // User number 0 gives the bare name; 42 gives a link to community_url + "/userinfo.php?uid=42".
  if (user_number == 0) return HtmlText(cp932_name);
  return "<a href=\"" + HtmlEscape(community_url) + "/userinfo.php?uid=" +
         std::to_string(user_number) + "\">" + HtmlText(cp932_name) + "</a>";
}

std::string ProblemNote(std::string_view name, const FieldProblem& problem) {
  // The note appears only beside the field the problem names, and is empty for every other field.
  if (problem.field != name) return {};
  return " <span class=\"error\">" + HtmlEscape(problem.text) + "</span>";
}

std::string TextInput(std::string_view label, std::string_view name, std::string_view cp932_value,
                      int max_length, const FieldProblem& problem, std::string_view css_class) {
  // The attribute is left out when empty; "wide" picks up the 26em width in the frame's style.
  const std::string class_attribute =
      css_class.empty() ? "" : " class=\"" + HtmlEscape(css_class) + "\"";
  return "<p>" + HtmlEscape(label) + "：<input type=\"text\"" + class_attribute + " name=\"" + HtmlEscape(name) +
         "\" maxlength=\"" + std::to_string(max_length) + "\" value=\"" + HtmlText(cp932_value) + "\">" +
         ProblemNote(name, problem) + "</p>";
}

std::string PasswordInput(std::string_view label, std::string_view name, const FieldProblem& problem) {
  return "<p>" + HtmlEscape(label) + "：<input type=\"password\" name=\"" + HtmlEscape(name) +
         "\" maxlength=\"31\">" + ProblemNote(name, problem) + "</p>";
}

std::string FormatTime(long long seconds_since_epoch) {
  // Shown in UTC via gmtime_r: 0 gives "1970-01-01 00:00"; the 32-byte buffer holds the 16
  // characters and the terminator for four-digit years.
  std::time_t time = static_cast<std::time_t>(seconds_since_epoch);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return text;
}

std::string HowToPlayBody() {
  // Fixed HTML for the body of the how-to-play page, without the frame.
  return R"(<h2>歩く・話す</h2>
<p>矢印キーで自分のキャラクタが歩きます。画面の端まで歩くと、となりのマップへ移ります。</p>
<p>画面下の入力欄に文字を打って「送信」を押すと、吹き出しで話せます。同じマップにいる人に届きます。
入力欄とキャラクタの操作は、画面下のボタンで切り替えます。</p>
<h2>画面の中の場所</h2>
<ul>
<li>上の看板：「おわる」でおわる　・　「アイテム」でアイテムの窓　・　「ログ」でチャットログの表示と非表示</li>
<li>「伝言板」：書き込みを読めます（歩いて入ると書き込みもできます）</li>
<li>お店：「アイテムショップ」　・　「男の子」と「女の子」のキャラクタのお店</li>
<li>「ゆうびん」：ポストカードの受け取りと送信</li>
</ul>
<h2>アイテム</h2>
<p>お店でポイントを払って買ったアイテムは、次にアイテムの窓を開いたときに入っています。
キャラクタのアイテムを使うと見た目が変わります（男の子は男の子どうし、女の子は女の子どうし）。
ふつうのアイテムは使うと元気が出ます。売るとポイントになり、画面に置くと誰かへのプレゼントになります。</p>
<h2>ポストカード</h2>
<p>キャラクタをクリックするとその人のプロフィールが出ます。友だちに登録すると、ポストからカードを送れます。</p>
)";
}

std::string QuestionsBody() {
  // Fixed HTML for the body of the questions page, without the frame.
  return R"(<h2>ログインできません</h2>
<p>ログインIDとパスワードをもう一度確かめてください。パスワードを忘れたときは、ｺﾐｭﾆﾃｨの「ﾊﾟｽﾜｰﾄﾞ忘れ」のページをご覧ください。</p>
<h2>「キャラクタが作成されていません」と出ます</h2>
<p>登録のあと、キャラクタ作成のページで名前と見た目を決めるとログインできます。</p>
<h2>買ったアイテムが見えません</h2>
<p>アイテムの窓を一度閉じて、もう一度開いてください。</p>
<h2>ポイントはどうやって増えますか</h2>
<p>アイテムを売るとポイントになります。</p>
<h2>見た目を変えられません</h2>
<p>キャラクタのアイテムは、今の見た目と同じ男の子用か女の子用のものだけ使えます。</p>
)";
}

}  // namespace posyvaled
