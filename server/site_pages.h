// The look shared by every page of the two web sites and the pages that
// only inform: how to play and the questions.
#pragma once

#include <string>
#include <string_view>

#include "site_http.h"

namespace posyvaled {

// The header bar's colour; tests look for it in a captured window.
inline constexpr char kPageHeaderColour[] = "#2f6fb3";

// A whole page: `title` and `body_html` are UTF-8, the body already escaped.
std::string PageHtml(std::string_view title, std::string_view body_html);

HttpReply PageReply(std::string_view title, std::string_view body_html, int status = 200,
                    std::string cache_control = "no-store");

// A page with a single message paragraph (UTF-8, escaped here).
HttpReply MessageReply(int status, std::string_view title, std::string_view message);

// "YYYY-MM-DD HH:MM" in UTC.
std::string FormatTime(long long seconds_since_epoch);

std::string HowToPlayBody();
std::string QuestionsBody();

}  // namespace posyvaled
