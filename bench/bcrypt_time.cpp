// The hashing limit's input: how long one cost-12 bcrypt hash takes, with the
// same library call the service makes (libxcrypt's crypt_rn with a "$2a$12$"
// setting).
//
//   league_bcrypt_time [COUNT [THREADS]]
//       THREADS threads (default 1) each hash COUNT times (default 5); prints
//       "seconds_per_hash=S cpu_seconds_per_hash=C hashes=N": the elapsed and
//       the CPU time of one hash, averaged. With one thread per core, as the
//       service's hashing pool has, the elapsed time also holds what other
//       work on the machine takes from those cores, as it does for the
//       logins measured beside it; the CPU time is the hash's own cost.
//   league_bcrypt_time --hash PASSWORD
//       prints one "$2a$12$..." hash of PASSWORD, so the benchmark's accounts
//       can be seeded without paying one hash per account.
#include <crypt.h>
#include <sys/random.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
  double elapsed = 0;
  double cpu = 0;
};

void hashMany(int count, Timing& out) {
  for (int i = 0; i < count; ++i) {
    const std::string set = setting();  // a new salt each time, as at login
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpu();
    hash("correct horse battery staple", set);
    out.cpu += threadCpu() - c0;
    out.elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hash") == 0) {
    std::printf("%s\n", hash(argv[2], setting()).c_str());
    return 0;
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 5;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  if (count < 1 || threads < 1) {
    std::fprintf(stderr, "usage: %s [COUNT [THREADS]] | --hash PASSWORD\n", argv[0]);
    return 2;
  }
  // One hash first, untimed: page faults and cold caches are not the cost.
  hash("warm-up password", setting());
  std::vector<Timing> timings(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (auto& t : timings) pool.emplace_back(hashMany, count, std::ref(t));
  for (auto& t : pool) t.join();
  Timing sum;
  for (const auto& t : timings) {
    sum.elapsed += t.elapsed;
    sum.cpu += t.cpu;
  }
  const double n = static_cast<double>(count) * threads;
  std::printf("seconds_per_hash=%.6f cpu_seconds_per_hash=%.6f hashes=%d\n", sum.elapsed / n, sum.cpu / n,
              count * threads);
  return 0;
}
