// Heavy headers shared by most translation units; precompiled to keep builds short.
#pragma once
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <mysql.h>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
