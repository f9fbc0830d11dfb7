// The credential step of the HTTP paths: a 401 or 407 answer asks the user for a user name and
// password, which the request then carries when it is sent again. Nothing is stored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/run_state.h"
#include "core/net/http_client.h"
#include "core/ui/ui_port.h"

namespace qs {

constexpr std::string_view PROXY_REALM = "Proxy server";
constexpr size_t EXCHANGE_CREDENTIAL_LENGTH = 128;
constexpr size_t TUNNEL_CREDENTIAL_LENGTH = 256;

// The dialog's result: user name + ":" + password, every ":" removed from both parts first.
std::string JoinProxyCredentials(std::string_view user, std::string_view password);

// Asks the user (ProxyLoginDialog, realm "Proxy server"; nothing is shown while the session is
// shutting down) and sets the answer on `request`, each part cut to `max_length` bytes.
// False when the user cancelled. Runs on the thread whose request was challenged.
bool ApplyProxyCredentials(HttpRequest& request, size_t max_length, UiPort& ui,
                           const RunState& run);

}  // namespace qs
