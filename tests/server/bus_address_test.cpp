// The bus addresses an operator gives with --bus.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus/redis_bus.h"

namespace posyvaled {
namespace {

TEST(BusAddress, TakesHostPortCredentialsAndTls) {
  struct Case {
    std::string uri;
    std::string host;
    int port;
    std::string user;
    std::string password;
    bool tls;
  };
  const std::vector<Case> cases = {
      {"redis://10.0.0.5", "10.0.0.5", 6379, "", "", false},
      {"redis://bus.example:6380/", "bus.example", 6380, "", "", false},
      {"redis://:s3cret@10.0.0.5:6379", "10.0.0.5", 6379, "", "s3cret", false},
      {"rediss://posyvale:p%40ss%3Aw%20rd@bus.example:6380", "bus.example", 6380, "posyvale",
       "p@ss:w rd", true},
      {"rediss://:a@b@10.0.0.5", "10.0.0.5", 6379, "", "a@b", true},
  };
  for (const Case& c : cases) {
    std::optional<BusAddress> address = ParseBusUri(c.uri);
    ASSERT_TRUE(address) << c.uri;
    EXPECT_EQ(address->host, c.host) << c.uri;
    EXPECT_EQ(address->port, c.port) << c.uri;
    EXPECT_EQ(address->user, c.user) << c.uri;
    EXPECT_EQ(address->password, c.password) << c.uri;
    EXPECT_EQ(address->tls, c.tls) << c.uri;
  }
  for (const char* refused :
       {"http://10.0.0.5", "redis://", "redis://10.0.0.5:0", "redis://10.0.0.5:65536",
        "redis://10.0.0.5:port", "redis://password@10.0.0.5", "redis://user:@10.0.0.5",
        "redis://:%4@10.0.0.5", "redis://:%zz@10.0.0.5", "redis://10.0.0.5/1"}) {
    EXPECT_FALSE(ParseBusUri(refused)) << refused;
  }
}

}  // namespace
}  // namespace posyvaled
