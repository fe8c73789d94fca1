// The look shared by every page of the two web sites and the pages that
// only inform: how to play and the questions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/site_http.h"

namespace posyvaled {

// The header bar's colour; tests look for it in a captured window.
inline constexpr char kPageHeaderColour[] = "#2f6fb3";

// What every page of a site shows around its content: the site's name
// leading to its top, a short navigation and the way to the other site.
struct SiteFrame {
  std::string site_name;  // UTF-8
  // Paths on the site and their link texts (UTF-8).
  std::vector<std::pair<std::string, std::string>> navigation;
  // The other site's root address (without a trailing "/") and its name;
  // no link when the address is not known.
  std::string other_site_url;
  std::string other_site_name;
};

SiteFrame ServiceFrame(const std::string& community_url);
SiteFrame CommunityFrame(const std::string& service_url);

// A page's content, put into its site's frame by InSiteFrame: `title` and
// `body_html` are UTF-8, the body already escaped.
HttpReply PageReply(std::string_view title, std::string_view body_html, int status = 200,
                    std::string cache_control = "no-store");

// A page with a single message paragraph (UTF-8, escaped here) and the ways
// on: `links` (targets and texts, UTF-8) and always the site's top.
HttpReply MessageReply(int status, std::string_view title, std::string_view message,
                       const std::vector<std::pair<std::string, std::string>>& links = {});

// The whole page of a reply made by PageReply; other replies unchanged.
HttpReply InSiteFrame(const SiteFrame& frame, HttpReply reply);

// A link to a user's page on the community site at `community_url` ("" on
// the community site itself); the name alone when `user_number` is 0.
std::string UserLink(std::string_view community_url, int user_number, std::string_view cp932_name);

// What to change in one field of a refused form: the field's name and the
// problem (UTF-8); no field when `field` is empty.
struct FieldProblem {
  std::string field;
  std::string text;
};

// A labelled text input holding `cp932_value`, what was typed before, with
// the problem next to it when it is this field's; "wide" as `css_class`
// makes room for a sentence.
std::string TextInput(std::string_view label, std::string_view name, std::string_view cp932_value,
                      int max_length, const FieldProblem& problem, std::string_view css_class = "");
// A password input: what was typed is never sent back.
std::string PasswordInput(std::string_view label, std::string_view name, const FieldProblem& problem);
// The problem next to a field, when it is `name`'s.
std::string ProblemNote(std::string_view name, const FieldProblem& problem);

// "YYYY-MM-DD HH:MM" in UTC.
std::string FormatTime(long long seconds_since_epoch);

std::string HowToPlayBody();
std::string QuestionsBody();

}  // namespace posyvaled
