/*
 * Service endpoints read from the environment: POSYVALE_SERVICE_HOST sets the host for both the
 * game server and the pages unless POSYVALE_SERVICE_SITE names a separate web site. Query values
 * are percent-escaped byte by byte so the viewer page receives them unchanged.
 */
#include "client/session/service.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TEST(ServiceEndpoints, ServiceSiteVariableMovesTheWebSiteButNotTheGameServer) {
  ServiceHost = "127.0.0.1";
  ServiceSite.clear();
  setenv("POSYVALE_SERVICE_HOST", "game.example", 1);
  unsetenv("POSYVALE_SERVICE_SITE");
  LoadServiceEndpoints();
  EXPECT_EQ(ServicePageUrl("/faq.htm"), "http://game.example/faq.htm");

  // The site keeps its scheme and port; its trailing slashes are dropped so the page path's own
  // slash is not doubled.
  setenv("POSYVALE_SERVICE_SITE", "http://127.0.0.1:8000//", 1);
  LoadServiceEndpoints();
  EXPECT_EQ(ServicePageUrl("/faq.htm"), "http://127.0.0.1:8000/faq.htm");
  EXPECT_EQ(ServiceHost, "game.example");

  unsetenv("POSYVALE_SERVICE_HOST");
  unsetenv("POSYVALE_SERVICE_SITE");
  ServiceSite.clear();
}

TEST(ServiceEndpoints, QueryValuesReachThePageByteForByte) {
  struct Case {
    const char* value;
    const char* escaped;
  };
  // Escapes use uppercase hex; '=' is kept as is, while '&', '#', '+' and '%' are escaped, as are
  // bytes of 0x80 and up.
  const Case cases[] = {
      {"hana", "hana"},
      {"p@ss word", "p%40ss%20word"},
      // Characters that would end or change a query value.
      {"a&b=c#d+e%f", "a%26b=c%23d%2Be%25f"},
      // A double-byte handle name ("hana" in hiragana) and a half-width katakana.
      {"\x82\xcd\x82\xc8\xb1", "%82%CD%82%C8%B1"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForViewer(c.value), c.escaped) << c.value;
}

}  // namespace
