/*
 * These are the request records that AuthLogin and AuthRegister bind. Each fields function lists
 * the members the binding fills from the request, with their names. The four handlers declared
 * below are the ones the route table registers.
 */
#pragma once
// Registration, login, logout and the token check over HTTP, with the
// session cookie "token".
#include <string>

#include "endpoints/http/context.hpp"
#include "records/record.hpp"

namespace endpoints::auth {

struct LoginInfo {
  std::string Username;
  std::string Password;
};
inline constexpr auto fields(const LoginInfo*) {
  return std::tuple{records::field("Username", "username", &LoginInfo::Username),
                    records::field("Password", "password", &LoginInfo::Password)};
}

struct RegisterInfo {
  std::string Name;
  std::string Username;
  std::string Password;
};
inline constexpr auto fields(const RegisterInfo*) {
  return std::tuple{records::field("Name", "name", &RegisterInfo::Name),
                    records::field("Username", "username", &RegisterInfo::Username),
                    records::field("Password", "password", &RegisterInfo::Password)};
}

void AuthLogin(Context& c);
void AuthLogout(Context& c);
void AuthRegister(Context& c);
void AuthValid(Context& c);

}  // namespace endpoints::auth
