// The MariaDB server that the scripts start (for scripts/run, scripts/test
// and the suites' private servers alike) keeps to its own files: statements
// read and write files only in an empty directory of the server's own, no
// client's file is loaded, and the data directory is its owner's alone.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

unsigned mode(const std::string& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return 0;
  return s.st_mode & 07777;
}

bool inside(const fs::path& directory, const fs::path& path) {
  const fs::path d = fs::canonical(directory), p = fs::canonical(path);
  return std::mismatch(d.begin(), d.end(), p.begin(), p.end()).first == d.end();
}

std::string temporaryFile(const std::string& name, const std::string& text) {
  const std::string path = "/tmp/league-private-server-" + std::to_string(::getpid()) + "-" + name;
  std::ofstream(path) << text;
  return path;
}

}  // namespace

TEST(PrivateServer, ItsDirectoriesAreItsOwnersAlone) {
  Sql sql;
  const std::string data = sql.value("select @@datadir");
  const std::string files = sql.value("select @@secure_file_priv");
  EXPECT_EQ(mode(data), 0700u) << data;
  // Without a directory MariaDB lets statements reach every file.
  ASSERT_NE(files, "NULL");
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(fs::is_directory(files)) << files;
  EXPECT_TRUE(fs::is_empty(files)) << files;
  EXPECT_EQ(mode(files), 0700u) << files;
  EXPECT_FALSE(inside(data, files)) << "inside the data directory it would read as a database";
}

TEST(PrivateServer, StatementsReachNoFileOutsideItsDirectory) {
  Sql sql;
  const std::string secret = temporaryFile("secret", "not for the database\n");
  EXPECT_EQ(sql.value("select load_file('" + secret + "')"), "NULL");
  const std::string outfile = "/tmp/league-private-server-" + std::to_string(::getpid()) + "-out";
  EXPECT_THROW(sql.exec("select 1 into outfile '" + outfile + "'"), std::runtime_error);
  EXPECT_FALSE(fs::exists(outfile));
  fs::remove(secret);
  fs::remove(outfile);
}

TEST(PrivateServer, AClientsFilesAreNeverLoaded) {
  const std::string db = freshDatabase("private_server");
  Sql(db).exec("create table `t` (`x` int)");
  const std::string rows = temporaryFile("rows", "1\n2\n");
  // A client that offers its files; the server must still refuse them.
  MYSQL* m = mysql_init(nullptr);
  const unsigned offer = 1;
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &offer);
  ASSERT_TRUE(mysql_real_connect(m, "127.0.0.1", "root", "", db.c_str(), DbServer::port(), nullptr, 0))
      << mysql_error(m);
  const std::string load = "load data local infile '" + rows + "' into table `t`";
  EXPECT_NE(mysql_real_query(m, load.data(), load.size()), 0) << "the client's file was loaded";
  mysql_close(m);
  EXPECT_EQ(Sql(db).number("select count(*) from `t`"), 0);
  fs::remove(rows);
}
