// A Windows client for the network tests: joins a session at a relay with the product's
// networking (Winsock on the completion port, WinINet with the system proxy configuration, the
// HTTP tunnel), sends a stream of test messages and checks the peer's stream. The native
// integration test runs it under Wine beside a native peer.
//
// stream_client --host H --port P --httpport P --session N --count N --seed S --peer-seed S
//               [--login user:password] [--expect direct|http]
// Exit code 0 when the peer's stream arrived whole and in order; one "summary ..." line.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/run_state.h"
#include "core/base/version.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/diag/transfer_log.h"
#include "core/net/proxy_login.h"
#include "core/session/session_client.h"
#include "core/ui/localized_texts.h"
#include "platform/win32/net/iocp_completion_backend.h"
#include "platform/win32/net/wininet_http_client.h"
#include "platform/win32/net/winsock_socket_port.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/fake_update.h"
#include "tests/support/stream_messages.h"
#include "tests/support/wait.h"

namespace {

using namespace qs;

struct Arguments {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  uint16_t http_port = 0;
  int32_t session = 0;
  uint32_t count = 0;
  uint32_t seed = 0;
  uint32_t peer_seed = 0;
  std::string login;  // "user:password": the answer of every login dialog
  std::string expect;
};

bool Parse(int argc, char** argv, Arguments& args) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--host") {
      args.host = value;
    } else if (key == "--port") {
      args.port = static_cast<uint16_t>(std::stoul(value));
    } else if (key == "--httpport") {
      args.http_port = static_cast<uint16_t>(std::stoul(value));
    } else if (key == "--session") {
      args.session = std::stoi(value);
    } else if (key == "--count") {
      args.count = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "--seed") {
      args.seed = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "--peer-seed") {
      args.peer_seed = static_cast<uint32_t>(std::stoul(value));
    } else if (key == "--login") {
      args.login = value;
    } else if (key == "--expect") {
      args.expect = value;
    } else {
      return false;
    }
  }
  return args.port != 0 && args.http_port != 0 && args.session != 0;
}

class Received {
 public:
  void Add(int channel, const char* bytes, size_t length) {
    if (bytes == nullptr) return;  // the call at the start of every block
    std::lock_guard<std::mutex> lock(lock_);
    messages_.emplace_back(channel, Bytes(bytes, length));
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(lock_);
    return messages_.size();
  }
  std::vector<std::pair<int, Bytes>> Take() {
    std::lock_guard<std::mutex> lock(lock_);
    return messages_;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<int, Bytes>> messages_;
};

int Run(const Arguments& args) {
  WinsockSocketPort sockets;
  WinInetHttpClient http;
  // Every login dialog is answered with the login given on the command line (colons removed
  // as the dialog does); message boxes are printed.
  test::FakeUi user;
  user.EchoMessages(true);
  const size_t colon = args.login.find(':');
  if (colon != std::string::npos) {
    user.AnswerEveryLogin(
        JoinProxyCredentials(args.login.substr(0, colon), args.login.substr(colon + 1)));
  }
  // No update: nothing is served and nothing started.
  test::FakeDownloads downloads;
  test::FakeProcesses processes;
  ProgramUpdater updater(downloads, processes, user, UpdateOptions{});
  RunState run;
  SessionCipher cipher;
  KeyExchange keys(cipher);
  keys.SetOfferPauseMs(0);
  LocalizedTexts texts(0x0409, "Quillscope");
  SessionClientOptions options;
  options.Connection.Hosts = {args.host, ""};
  options.Connection.DirectPort = args.port;
  options.Connection.HttpPort = args.http_port;
  options.Caption = "Quillscope " + std::string(PROGRAM_VERSION);
  SessionClientPorts ports{sockets, http, user, updater,
                           [&sockets] { return ChooseCompletionBackend(sockets); },
                           RaiseWorkerPriority, {}};
  SessionClient client(std::move(ports), run, cipher, keys, texts, std::move(options));
  PacketLayer& layer = client.Packets();

  Received received;
  if (!client.InitSessionClient([&received](int channel, const char* bytes, size_t length) {
        received.Add(channel, bytes, length);
      })) {
    std::printf("error: the session client did not start\n");
    return 2;
  }
  std::string problem;
  const int32_t joined = client.ConnectSession(args.session);
  const int32_t mode = client.Connections().TransportMode();
  const std::string mode_name = mode == TRANSPORT_HTTP ? "http" : mode == TRANSPORT_DIRECT ? "direct" : "none";
  if (joined != CONNECT_JOINED) {
    problem = "join gave " + std::to_string(joined);
  } else if (!args.expect.empty() && args.expect != mode_name) {
    problem = "transport is " + mode_name;
  } else {
    uint32_t sent = 0;
    while (sent < args.count && layer.SendPeerMessage(0, test::StreamMessage(args.seed, sent))) {
      ++sent;
    }
    test::WaitUntil([&] { return received.Count() >= args.count; }, std::chrono::seconds(120));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // late duplicates show now
    problem = sent < args.count ? "sent only " + std::to_string(sent)
                                : test::CheckStream(received.Take(), args.peer_seed, args.count);
  }
  std::printf("summary joined=%d mode=%s received=%u logins=%d aborted=%d\n", joined,
              mode_name.c_str(), static_cast<unsigned>(received.Count()), user.LoginsAsked(),
              run.gTransportAborted ? 1 : 0);
  client.CloseSessionClient();
  if (!problem.empty()) {
    const std::string log = CurrentTransferLog().MemoryLog();
    std::printf("error: %s\nlog tail:\n%s\n", problem.c_str(),
                log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  Arguments args;
  if (!Parse(argc, argv, args)) {
    std::printf("usage: stream_client --host H --port P --httpport P --session N --count N "
                "--seed S --peer-seed S [--login user:password] [--expect direct|http]\n");
    return 2;
  }
  return Run(args);
}
