/*
 * Builds the HTML of the web sites' pages. PageHtml wraps a body in one fixed document with inline
 * styles and the header colour. PageReply puts that document into an HttpReply with a status and
 * cache policy, and MessageReply escapes a single message into it. FormatTime and the two fixed
 * bodies supply text for pages.
 */
#include "site_pages.h"

#include <ctime>

#include "site_forms.h"

namespace posyvaled {

std::string PageHtml(std::string_view title, std::string_view body_html) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"UTF-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>";
  // The title is escaped for both <title> and the <h1> bar, while body_html is inserted as it is.
  html += HtmlEscape(title);
  html += "</title><style>"
          "body{margin:0;font-family:sans-serif;font-size:13px;background:#ffffcc;color:#222}"
          "h1{margin:0;padding:6px 10px;font-size:16px;color:#fff;background:";
  html += kPageHeaderColour;
  html += "}"
          "main{padding:6px 10px}h2{font-size:14px;margin:10px 0 4px}"
          "table{border-collapse:collapse}td,th{padding:2px 6px;border-bottom:1px solid #ddd;"
          "text-align:left}p{margin:4px 0}.note{color:#555}.error{color:#b00}.done{color:#070}"
          "input[type=text],input[type=password]{width:12em}img{vertical-align:middle}"
          "ul{margin:4px 0;padding-left:20px}"
          "</style></head><body><h1>";
  html += HtmlEscape(title);
  html += "</h1><main>";
  html += body_html;
  html += "</main></body></html>\n";
  return html;
}

HttpReply PageReply(std::string_view title, std::string_view body_html, int status,
                    std::string cache_control) {
  HttpReply reply;
  reply.status = status;
  reply.body = PageHtml(title, body_html);
  reply.cache_control = std::move(cache_control);
  return reply;
}

HttpReply MessageReply(int status, std::string_view title, std::string_view message) {
  // The message is escaped here, so callers pass plain text, not HTML.
  return PageReply(title, "<p>" + HtmlEscape(message) + "</p>", status);
}

std::string FormatTime(long long seconds_since_epoch) {
  std::time_t time = static_cast<std::time_t>(seconds_since_epoch);
  std::tm parts{};
  // gmtime_r gives UTC into the caller's own struct, so threads formatting times at once share no
  // buffer.
  gmtime_r(&time, &parts);
  char text[32];
  // The 32-byte buffer holds the 16 characters of, for example, "1970-01-01 00:00" for 0 seconds,
  // with room for longer years.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return text;
}

std::string HowToPlayBody() {
  // A fixed HTML fragment passed unchanged as PageHtml's body_html, so it must stay valid HTML
  // with any special characters already escaped.
  return R"(<h2>歩く・話す</h2>
<p>矢印キーで自分のキャラクタが歩きます。画面の端まで歩くと、となりのマップへ移ります。</p>
<p>画面下の入力欄に文字を打って「送信」を押すと、吹き出しで話せます。同じマップにいる人に届きます。
入力欄とキャラクタの操作は、画面下のボタンで切り替えます。</p>
<h2>画面の中の場所</h2>
<ul>
<li>左上の扉：おわる　・　カバン：アイテム　・　ノート：チャットログの表示と非表示</li>
<li>掲示板：伝言版（歩いて入ると書き込みもできます）</li>
<li>お店：アイテムＳｈｏｐ　・　男の子用と女の子用のキャラクタのお店</li>
<li>ポスト：ポストカードの受け取りと送信</li>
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
  // Like HowToPlayBody, fixed HTML used as a page body without escaping.
  return R"(<h2>ログインできません</h2>
<p>ログインIDとパスワードをもう一度確かめてください。パスワードを忘れたときは、コミュニティの「パスワード忘れ」のページをご覧ください。</p>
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
