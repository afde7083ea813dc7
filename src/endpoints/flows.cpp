/*
 * These are the helpers that route guards and resource handlers share. When authorised or boundId
 * fails, it writes the answer itself and returns false, so the caller only has to return.
 */
#include "endpoints/flows.hpp"

#include "database/user/user.hpp"
#include "endpoints/http/cookies.hpp"

namespace endpoints::flows {

bool authorised(Context& c) {
  const std::optional<std::string> token = readCookie(c.request(), "token");
  if (!token) {
    c.json(http::status::unauthorized, errorBody("missing token"));
    return false;
  }
  if (const auto [username, err] = database::retrying([&] { return database::user::CheckToken(*token); }); err) {
    c.json(http::status::unauthorized, errorBody(*err));
    return false;
  }
  return true;
}

bool boundId(Context& c, int64_t& id) {
  // An empty "id" segment binds as 0 and passes; only a segment that is not an integer is refused.
  if (bindPathId(c.param("id"), id)) return true;
  c.json(http::status::bad_request, errorBody("missing id"));
  return false;
}

void answer(Context& c, const logging::Error& error, std::string success) {
  if (error) return c.json(http::status::bad_request, errorBody(*error));
  c.json(http::status::ok, std::move(success));
}

}  // namespace endpoints::flows
