/*
 * The handlers bind the request record, call the user store through database::retrying and answer
 * in JSON. Login alone passes through the process-wide throttle first and reports each outcome
 * back to it. Login and logout set the "token" cookie.
 */
#include "endpoints/auth/auth.hpp"

#include "database/user/user.hpp"
#include "endpoints/auth/throttle.hpp"
#include "endpoints/flows.hpp"
#include "endpoints/http/binding.hpp"
#include "endpoints/http/cookies.hpp"
#include "endpoints/http/json.hpp"

namespace endpoints::auth {
namespace user = database::user;

namespace {

// In seconds, so the cookie lasts one hour.
constexpr int kCookieMaxAge = 3600;

// One throttle serves every request of the process; it takes its own lock, so concurrent logins
// can share it.
LoginThrottle throttle;

// {"<first>":<text>,"valid":<valid>}: the members in the order of their keys.
std::string validity(std::string_view key, std::string_view text, bool valid) {
  JsonWriter w;
  w.beginObject();
  w.key(key);
  w.string(text);
  w.key("valid");
  w.boolean(valid);
  w.endObject();
  return w.take();
}

}  // namespace

void AuthLogin(Context& c) {
  LoginInfo info;
  if (!flows::bound(c, info)) return;
  // Read once, so the check and any failure it leads to record the same instant.
  const auto now = LoginThrottle::Clock::now();
  // Refused alike whether or not the account exists, so the refusal tells
  // nothing about it, and at no cost: no database, no hash.
  if (const auto wait = throttle.retryAfter(info.Username, now); wait.count() > 0) {
    c.header(http::field::retry_after, std::to_string(wait.count()));
    return c.json(http::status::too_many_requests, errorBody("too many failed logins"));
  }
  const auto [token, err] = database::retrying([&] { return user::Login(info.Username, info.Password); });
  if (err) {
    // Recorded for every refusal from Login, whether the name is unknown or the password is wrong.
    throttle.failed(info.Username, now);
    return c.json(http::status::unauthorized, errorBody(*err));
  }
  throttle.succeeded(info.Username);
  c.addHeader(http::field::set_cookie, sessionCookie("token", token, kCookieMaxAge));
  JsonWriter w;
  w.beginObject();
  w.key("token");
  w.string(token);
  w.endObject();
  c.json(http::status::ok, w.take());
}

void AuthLogout(Context& c) {
  const std::optional<std::string> token = readCookie(c.request(), "token");
  if (!token) return c.json(http::status::unauthorized, errorBody("missing token"));
  if (const logging::Error err = database::retrying([&] { return user::Logout(*token); }))
    return c.json(http::status::unauthorized, errorBody(*err));
  // The empty value replaces the client's copy of the session cookie.
  c.addHeader(http::field::set_cookie, sessionCookie("token", "", kCookieMaxAge));
  c.json(http::status::ok, messageBody("successful logout"));
}

void AuthRegister(Context& c) {
  RegisterInfo info;
  if (!flows::bound(c, info)) return;
  if (const logging::Error err =
          database::retrying([&] { return user::Register(info.Name, info.Username, info.Password); }))
    return c.json(http::status::bad_request, errorBody(*err));
  c.json(http::status::ok, messageBody("successful register"));
}

void AuthValid(Context& c) {
  const std::optional<std::string> token = readCookie(c.request(), "token");
  // Every answer here is 200, so the "valid" member tells the result rather than the status. A
  // missing cookie puts its text under "error", as in {"error":"missing token","valid":false}.
  if (!token) return c.json(http::status::ok, validity("error", "missing token", false));
  if (database::retrying([&] { return user::CheckToken(*token); }).second)
    return c.json(http::status::ok, validity("message", "your token is invalid", false));
  c.json(http::status::ok, validity("message", "your token is valid", true));
}

}  // namespace endpoints::auth
