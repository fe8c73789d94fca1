/*
 * Holds the game server's host and the addresses of the service and community sites. Environment
 * variables override them once, at start, through LoadServiceEndpoints. Page URLs are built from
 * them, and text is escaped before it goes into a query or the viewer's command.
 */
#include "client/session/service.h"

#include <cstdio>
#include <cstdlib>

std::string ServiceHost = "127.0.0.1";
std::string CommunitySite = "http://127.0.0.1:8080";
std::string ServiceSite;

namespace {

void OverrideFromEnvironment(const char* variable, std::string& value) {
  const char* text = std::getenv(variable);
  // An unset or empty variable keeps the current value.
  if (text && *text) value = text;
}

void DropTrailingSlashes(std::string& address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
}

}  // namespace

void LoadServiceEndpoints() {
  OverrideFromEnvironment("POSYVALE_SERVICE_HOST", ServiceHost);
  OverrideFromEnvironment("POSYVALE_COMMUNITY_SITE", CommunitySite);
  OverrideFromEnvironment("POSYVALE_SERVICE_SITE", ServiceSite);
  DropTrailingSlashes(CommunitySite);
  DropTrailingSlashes(ServiceSite);
}

std::string ServicePageUrl(std::string_view path) {
  return (ServiceSite.empty() ? "http://" + ServiceHost : ServiceSite) + std::string(path);
}

std::string CommunityPageUrl(std::string_view path) { return CommunitySite + std::string(path); }

std::string EscapeForViewer(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Control bytes, space, every byte from 0x7f up (so each CP932 byte of a wide character), and
    // @ % & # + become "%XX" in upper case; a space becomes "%20". '@' is escaped because it
    // separates the viewer's command fields.
    if (byte <= 0x20 || byte >= 0x7f || c == '@' || c == '%' || c == '&' || c == '#' || c == '+') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}
