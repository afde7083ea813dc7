// The hashing limit's input: how long one cost-12 bcrypt hash takes on one
// core, with the same library call the service makes (libxcrypt's crypt_rn
// with a "$2a$12$" setting).
//
//   league_bcrypt_time [COUNT]        prints "seconds_per_hash=S hashes=N"
//   league_bcrypt_time --hash PASS    prints one "$2a$12$..." hash of PASS, so the
//                                     benchmark's accounts can be seeded without
//                                     paying one hash per account
#include <crypt.h>
#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string setting() {
  char salt[16];
  if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) {
    std::perror("getrandom");
    std::exit(1);
  }
  char out[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2a$", 12, salt, sizeof salt, out, sizeof out)) {
    std::perror("crypt_gensalt_rn");
    std::exit(1);
  }
  return out;
}

std::string hash(const char* password, const std::string& set) {
  crypt_data data{};
  const char* h = crypt_rn(password, set.c_str(), &data, sizeof data);
  if (!h || h[0] == '*') {
    std::fprintf(stderr, "crypt_rn failed\n");
    std::exit(1);
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hash") == 0) {
    std::printf("%s\n", hash(argv[2], setting()).c_str());
    return 0;
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 5;
  if (count < 1) {
    std::fprintf(stderr, "usage: %s [COUNT] | --hash PASSWORD\n", argv[0]);
    return 2;
  }
  // One hash first, untimed: page faults and cold caches are not the cost.
  hash("warm-up password", setting());
  double total = 0;
  for (int i = 0; i < count; ++i) {
    const std::string set = setting();  // a new salt each time, as at login
    const auto t0 = std::chrono::steady_clock::now();
    hash("correct horse battery staple", set);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::printf("seconds_per_hash=%.6f hashes=%d\n", total / count, count);
  return 0;
}
