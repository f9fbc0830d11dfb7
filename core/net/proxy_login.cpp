/*
 * Puts user-entered proxy credentials on a request that got a 401 or 407 answer. The dialog
 * returns "user:password", and ApplyProxyCredentials splits it at the first colon.
 * JoinProxyCredentials removes colons from both parts so that this split gives back the same user
 * and password.
 */
#include "core/net/proxy_login.h"

#include <algorithm>

#include "core/diag/transfer_log.h"

namespace qs {
namespace {

std::string WithoutColons(std::string_view text) {
  std::string out(text);
  out.erase(std::remove(out.begin(), out.end(), ':'), out.end());
  return out;
}

}  // namespace

std::string JoinProxyCredentials(std::string_view user, std::string_view password) {
  return WithoutColons(user) + ":" + WithoutColons(password);
}

bool ApplyProxyCredentials(HttpRequest& request, size_t max_length, UiPort& ui,
                           const RunState& run) {
  if (run.gShuttingDown) return false;
  ui.HideStatus();
  const std::string credentials = ui.ProxyLoginDialog(PROXY_REALM);
  if (credentials.empty()) return false;
  WriteLog("User pass entered. Set ...");
  // With no colon, the whole text is the user name and the password is empty; "ann:pw" gives user
  // "ann" and password "pw".
  const size_t colon = credentials.find(':');
  const std::string_view all(credentials);
  const std::string_view user = all.substr(0, colon);
  const std::string_view password =
      colon == std::string_view::npos ? std::string_view() : all.substr(colon + 1);
  request.SetCredentials(user.substr(0, max_length), password.substr(0, max_length));
  WriteLog("Set.");
  return true;
}

}  // namespace qs
