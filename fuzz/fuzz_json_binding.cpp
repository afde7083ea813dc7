// JSON bodies bound into a request record of every field kind.
#include <cstdint>
#include <string>

#include "endpoints/http/binding.hpp"
#include "endpoints/http/json.hpp"
#include "records/record.hpp"

namespace {
struct Record {
  std::string Name;
  int64_t Team = 0;
  records::Date Date;
  std::string Country;
};
constexpr auto fields(const Record*) {
  using records::field;
  return std::tuple{field("Name", "name", &Record::Name), field("Team", "team", &Record::Team),
                    field("Date", "date", &Record::Date), field("Country", "country", &Record::Country)};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Record r;
  if (endpoints::bindJson(text, r)) {
    // Whatever bound is written back as valid JSON.
    endpoints::JsonWriter w;
    endpoints::write(w, r);
    (void)w.take();
  }
  Record f;
  endpoints::bindQuery(text, f);
  return 0;
}
