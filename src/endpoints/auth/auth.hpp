#pragma once
// Registration, login, logout and the token check over HTTP, with the
// session cookie "token".
#include <string>

#include "database/record.hpp"
#include "endpoints/context.hpp"

namespace endpoints::auth {

struct LoginInfo {
  std::string Username;
  std::string Password;
};
inline constexpr auto fields(const LoginInfo*) {
  return std::tuple{database::field("Username", "username", &LoginInfo::Username),
                    database::field("Password", "password", &LoginInfo::Password)};
}

struct RegisterInfo {
  std::string Name;
  std::string Username;
  std::string Password;
};
inline constexpr auto fields(const RegisterInfo*) {
  return std::tuple{database::field("Name", "name", &RegisterInfo::Name),
                    database::field("Username", "username", &RegisterInfo::Username),
                    database::field("Password", "password", &RegisterInfo::Password)};
}

void AuthLogin(Context& c);
void AuthLogout(Context& c);
void AuthRegister(Context& c);
void AuthValid(Context& c);

}  // namespace endpoints::auth
