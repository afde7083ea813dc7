#pragma once
// The request log (one line on standard output per request) and the reports
// of failures on standard error: what they show of a request, with the
// credentials masked and no byte of the client's able to start a line or
// reach a terminal.
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "endpoints/http/http.hpp"

namespace endpoints {

// The request target as logs show it: the values of "password" and "token"
// in the query string are masked.
std::string loggableTarget(std::string_view target);

// Forwarding headers count only when a proxy on this machine sends them:
// anyone else could write anything there.
bool fromLocalProxy(const boost::asio::ip::address& peer);

// The client as the log names it: the address that a proxy on this machine
// appended to the forwarding header, else the peer.
std::string clientAddress(const Request& request, const boost::asio::ip::address& peer);

// One line on standard output once the request is answered.
void logRequest(std::chrono::steady_clock::duration took, unsigned status, std::string_view client,
                const Request& request, std::string_view failure);

// Reports on standard error a failure that ended a connection outside any
// handler.
void reportDropped(std::string_view failure);

// The recovery report of a failure, as written to standard error.
std::string recoveryReport(std::string_view failure, std::string_view trace, const Request& request);

}  // namespace endpoints
