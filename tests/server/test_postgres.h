#pragma once

#include <string>

namespace posyvaled {

// A real PostgreSQL server for the tests of this process: started on first
// use in a temporary folder, reachable only through a Unix socket there (so
// runs in parallel never meet), stopped when the process ends. Under root
// it runs as the "postgres" user, as PostgreSQL refuses to run as root.
// Throws std::runtime_error, with the server's log, when it cannot start.
class TestPostgres {
 public:
  static TestPostgres& Instance();
  ~TestPostgres();

  // Creates an empty database and returns its postgresql:// URI.
  std::string NewDatabase();
  // Stops the server (ending every connection, as an operator's restart
  // does) and starts it again with the same settings and data.
  void Restart();

 private:
  TestPostgres();
  std::string UriOf(const std::string& database) const;

  std::string folder_;
  std::string bin_;
  int databases_made_ = 0;
};

}  // namespace posyvaled
