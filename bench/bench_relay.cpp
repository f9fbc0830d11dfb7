// quillscope-relay on loopback beside haproxy (TCP mode), measured in the same run:
//  - forwarding: K pairs (1, 10, 100) streaming with the client's rule (16,000-byte writes, the
//    next after the acknowledgement); haproxy forwards the same volume of plain byte streams
//    between as many connection pairs. Figures: MB/s and process CPU seconds per GB.
//  - idle capacity: 10,000 sessions of two joined participants, each holding an event long poll
//    and sending keep-alives; haproxy holding as many idle connections. Figures: RSS and CPU.
// One load-generator process on one Asio thread; every phase is bounded in time.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>  // Asio 1.74's awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "relay/core/wire.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/relay_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace qs;
using namespace qs::relay;

// Write size for both forwarding loops, relay and haproxy alike; main rounds each pair's volume up
// to a whole number of these blocks.
constexpr size_t kBlock = 16000;
// Decimal units, so MB/s and per-GB figures divide by 1e6 and 1e9 bytes rather than powers of two.
constexpr double kMB = 1e6;
constexpr double kGB = 1e9;

// ---- child processes ----

// User plus system CPU seconds of process `pid` so far (all its threads).
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so parsing starts two characters after
  // the last ')', at field 3 (state); the loop then skips fields 3 to 13, leaving utime and stime
  // as fields 14 and 15, both in clock ticks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident set size in MB, from the VmRSS line of /proc/<pid>/status, which is given in kB; 0 when
// the line is not found.
double RssMB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // rfind at position 0 is a prefix test; stod skips the blanks after the colon and stops at "
    // kB", so "VmRSS:  204800 kB" gives 200.0.
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::string gRelayThreads = "0";  // the relay's default: one per core

// Caller flags are appended after the common ones, so each run adds its own --max-sessions; a
// relay that fails to start gives nullptr, and callers turn that into default figures with ok
// false.
std::unique_ptr<test::RelayProcess> StartRelay(const std::vector<std::string>& extra) {
  std::vector<std::string> flags = {"--log-level", "error", "--open-sessions", "--join-limit", "0",
                                    "--max-connections", "0", "--max-connections-per-address",
                                    "0", "--threads", gRelayThreads};
  flags.insert(flags.end(), extra.begin(), extra.end());
  auto relay = std::make_unique<test::RelayProcess>(flags);
  if (!relay->started()) return nullptr;
  return relay;
}

// Descriptors a process may open here (the hard limit, which an unprivileged process keeps).
size_t DescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<size_t>(limit.rlim_max);
}

std::unique_ptr<test::ChildProcess> StartHaproxy(uint16_t listen, uint16_t backend,
                                                 const std::string& dir) {
  const std::string config = dir + "/haproxy.cfg";
  // Two descriptors per forwarded connection, and some for itself.
  const size_t maxconn = (DescriptorLimit() - 200) / 2;
  // The 300-second client and server timeouts outlast the default 10-second settle plus 20-second
  // window, so idle forwarded connections stay open while they are measured.
  std::ofstream(config) << "global\n  maxconn " << maxconn << "\n"
                        << "defaults\n  mode tcp\n  timeout connect 5s\n"
                        << "  timeout client 300s\n  timeout server 300s\n"
                        << "frontend relay\n  bind 127.0.0.1:" << listen << "\n"
                        << "  default_backend sink\n"
                        << "backend sink\n  server sink 127.0.0.1:" << backend << "\n";
  auto haproxy = std::make_unique<test::ChildProcess>(
      "/usr/sbin/haproxy", std::vector<std::string>{"-db", "-f", config}, "/dev/null");
  // Readiness is a plain connect on a throwaway io_context, retried for up to 5 seconds; these
  // probe connections are the ones the sink later sees close without sending a byte.
  const bool listening = test::WaitUntil(
      [&] {
        asio::io_context io;
        tcp::socket probe(io);
        boost::system::error_code ec;
        probe.connect(tcp::endpoint(asio::ip::address_v4::loopback(), listen), ec);
        return !ec;
      },
      std::chrono::seconds(5));
  return listening ? std::move(haproxy) : nullptr;
}

// ---- relay client steps ----

tcp::endpoint Loopback(uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// Two 8-byte doubles make the 16-byte offer; every join in this program sends the same one.
Bytes KeyOffer() {
  // A fixed plausible public key: the relay wraps the session key with it for every joiner.
  Bytes offer(16, '\0');
  qs::StoreF64(offer.data(), 10000019.0);
  qs::StoreF64(offer.data() + 8, 3181.0 * 3187.0);
  return offer;
}

// The answer's size is fixed by the request kind in its first 32-bit field, so one read completes
// it; the request is taken by value so its buffer lives in the coroutine frame across the write.
awaitable<Bytes> Exchange(tcp::socket& socket, Bytes request) {
  co_await asio::async_write(socket, asio::buffer(request), use_awaitable);
  Bytes answer(AnswerLength(qs::LoadI32(request.data())), '\0');
  co_await asio::async_read(socket, asio::buffer(answer), use_awaitable);
  co_return answer;
}

awaitable<RelayIdentity> Join(tcp::socket& socket, int32_t session_id, const Bytes& offer) {
  const Bytes answer = co_await Exchange(socket, BuildJoinRequest(session_id, {127, 0, 0, 1}, offer));
  if (!qs::LoadI32(answer.data() + ANSWER_SUCCESS_OFFSET)) throw std::runtime_error("join refused");
  co_return RelayIdentity{session_id, qs::LoadI32(answer.data() + JOIN_ANSWER_SERIAL_OFFSET),
                          qs::LoadI32(answer.data() + JOIN_ANSWER_PARTICIPANT_OFFSET)};
}

// Runs `work` on a fresh io_context until it finishes (or `limit` passes); false on failure.
template <typename Work>
bool RunAll(asio::io_context& io, Work work, std::chrono::seconds limit) {
  // Stays false when the work throws or is still running after `limit`.
  bool ok = false;
  asio::co_spawn(io, work(), [&](std::exception_ptr e) {
    ok = !e;
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_relay: %s\n", error.what());
      }
    }
    // Stopping here makes run_for return as soon as the work completes instead of waiting out the
    // limit.
    io.stop();
  });
  io.run_for(limit);
  // restart is needed after stop or run_for returning so the same io_context can run again; the
  // sockets made during setup stay bound to it for the measured phase.
  io.restart();
  return ok;
}

// ---- forwarding ----

struct Figures {
  double mb_per_s = 0;
  double cpu_s_per_gb = 0;
  // Default false, so the `return {}` of a failed setup counts as an incomplete run.
  bool ok = false;
};

// The count goes through a pointer so the caller can sum partial totals when the 120-second bound
// stops the run; a read error throws out of the loop.
awaitable<void> Drain(tcp::socket& socket, uint64_t expected, uint64_t* received) {
  std::vector<char> buffer(65536);
  while (*received < expected) {
    *received += co_await socket.async_read_some(asio::buffer(buffer), use_awaitable);
  }
}

// Each pair is a writer and a reader joined to the same session 10000 + i; the reader sends one
// data-read request, and after that everything the relay passes on to it is counted by Drain.
Figures RelayForwarding(int pairs, uint64_t per_pair) {
  // 1000 sessions leave room for the largest default pair count, 100.
  auto relay = StartRelay({"--max-sessions", "1000"});
  if (!relay) return {};
  const uint16_t direct_port = relay->direct_port;
  asio::io_context io;
  std::vector<tcp::socket> writers, readers;
  std::vector<RelayIdentity> writer_ids;
  const Bytes offer = KeyOffer();
  const bool set_up = RunAll(io, [&]() -> awaitable<void> {
    for (int i = 0; i < pairs; ++i) {
      writers.emplace_back(io);
      readers.emplace_back(io);
      co_await writers.back().async_connect(Loopback(direct_port), use_awaitable);
      co_await readers.back().async_connect(Loopback(direct_port), use_awaitable);
      writer_ids.push_back(co_await Join(writers.back(), 10000 + i, offer));
      const RelayIdentity reader = co_await Join(readers.back(), 10000 + i, offer);
      co_await asio::async_write(readers.back(),
                                 asio::buffer(BuildIdentityRequest(REQUEST_DATA_READ, reader)),
                                 use_awaitable);
    }
  }, std::chrono::seconds(60));
  if (!set_up) return {};

  std::vector<uint64_t> received(pairs, 0);
  int finished = 0;
  // CPU is sampled after setup, so joins and connects are not charged to forwarding.
  const double cpu_before = CpuSeconds(relay->pid());
  const auto start = Clock::now();
  for (int i = 0; i < pairs; ++i) {
    asio::co_spawn(io, [&, i]() -> awaitable<void> {
      const Bytes write = BuildDataWriteHeader(writer_ids[i], static_cast<int32_t>(kBlock)) + Bytes(kBlock, 'q');
      // Each 16,000-byte write waits for this 3-byte acknowledgement before the next goes out.
      char ack[3];
      // per_pair is a multiple of kBlock, so exactly per_pair / kBlock writes are made.
      for (uint64_t sent = 0; sent < per_pair; sent += kBlock) {
        co_await asio::async_write(writers[i], asio::buffer(write), use_awaitable);
        co_await asio::async_read(writers[i], asio::buffer(ack), use_awaitable);
      }
    }, asio::detached);
    // A reader finishing counts whether or not it failed; the last one stops the io_context,
    // leaving any detached writer where it is.
    asio::co_spawn(io, Drain(readers[i], per_pair, &received[i]), [&](std::exception_ptr) {
      if (++finished == pairs) io.stop();
    });
  }
  io.run_for(std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds(relay->pid()) - cpu_before;
  uint64_t total = 0;
  for (uint64_t r : received) total += r;
  // For example, 1000 MB received in 2 s with 0.8 CPU seconds used gives 500 MB/s and 0.8 s/GB; ok
  // only when every pair received its whole volume.
  return {total / kMB / seconds, cpu / (total / kGB), total >= per_pair * pairs};
}

Figures HaproxyForwarding(int pairs, uint64_t per_pair, const std::string& dir) {
  asio::io_context io;
  // Port 0 lets the system choose the sink's port; haproxy is then pointed at it as its only
  // backend.
  tcp::acceptor sink(io, Loopback(0));
  const uint16_t listen = test::FreeLoopbackPort();
  auto haproxy = StartHaproxy(listen, sink.local_endpoint().port(), dir);
  if (!haproxy) return {};
  std::vector<tcp::socket> clients, served;
  const bool set_up = RunAll(io, [&]() -> awaitable<void> {
    for (int i = 0; i < pairs; ++i) {
      clients.emplace_back(io);
      co_await clients.back().async_connect(Loopback(listen), use_awaitable);
      // One byte from the client lets the sink tell this client's backend connection apart from
      // haproxy's probe connections.
      co_await asio::async_write(clients.back(), asio::buffer("x", 1), use_awaitable);
      // haproxy's connections for our readiness probes come first and close at once.
      for (;;) {
        // A connection that ends before its first byte is a readiness probe and is dropped when
        // `accepted` goes out of scope; the first one that delivers a byte is taken as client i's.
        tcp::socket accepted = co_await sink.async_accept(use_awaitable);
        char first;
        boost::system::error_code ec;
        co_await asio::async_read(accepted, asio::buffer(&first, 1),
                                  asio::redirect_error(use_awaitable, ec));
        if (!ec) {
          served.push_back(std::move(accepted));
          break;
        }
      }
    }
  }, std::chrono::seconds(60));
  if (!set_up) return {};

  std::vector<uint64_t> received(pairs, 0);
  int finished = 0;
  const double cpu_before = CpuSeconds(haproxy->pid());
  const auto start = Clock::now();
  // Plain streams have no acknowledgements, so writers run unpaced and only TCP flow control holds
  // them back.
  const Bytes block(kBlock, 'q');
  for (int i = 0; i < pairs; ++i) {
    asio::co_spawn(io, [&, i]() -> awaitable<void> {
      for (uint64_t sent = 0; sent < per_pair; sent += kBlock) {
        co_await asio::async_write(clients[i], asio::buffer(block), use_awaitable);
      }
    }, asio::detached);
    asio::co_spawn(io, Drain(served[i], per_pair, &received[i]), [&](std::exception_ptr) {
      if (++finished == pairs) io.stop();
    });
  }
  io.run_for(std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds(haproxy->pid()) - cpu_before;
  uint64_t total = 0;
  for (uint64_t r : received) total += r;
  return {total / kMB / seconds, cpu / (total / kGB), total >= per_pair * pairs};
}

// The run with the median CPU per GB; an incomplete run counts as the worst.
Figures Median(std::vector<Figures> runs) {
  // Complete runs sort before incomplete ones, then by CPU per GB; for example, runs at 0.5, 0.9
  // and one incomplete sort to [0.5, 0.9, incomplete] and index 1 picks 0.9. main keeps rounds at
  // least 1, so the vector is never empty.
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) {
    if (a.ok != b.ok) return a.ok;
    return a.cpu_s_per_gb < b.cpu_s_per_gb;
  });
  return runs[runs.size() / 2];
}

// ---- idle capacity ----

struct IdleFigures {
  double rss_mb = 0;
  double cpu_s = 0;
  // Answers whose success field was zero, from polls and keep-alives alike.
  uint64_t failures = 0;
  bool ok = false;
};

// Connects `count` sockets, at most `parallel` at a time (so the listen backlog keeps up).
awaitable<void> ConnectMany(asio::io_context& io, std::vector<tcp::socket>& sockets, size_t count,
                            uint16_t port) {
  constexpr size_t kParallel = 256;
  sockets.reserve(sockets.size() + count);
  for (size_t done = 0; done < count;) {
    // For example, 600 sockets are made in batches of 256, 256 and 88.
    const size_t batch = std::min(kParallel, count - done);
    const size_t first = sockets.size();
    for (size_t i = 0; i < batch; ++i) sockets.emplace_back(io);
    for (size_t i = 0; i < batch; ++i) {
      co_await sockets[first + i].async_connect(Loopback(port), use_awaitable);
    }
    done += batch;
  }
}

IdleFigures RelayIdle(int sessions, std::chrono::seconds window) {
  // 100 sessions of headroom above those joined.
  auto relay = StartRelay({"--max-sessions", std::to_string(sessions + 100)});
  if (!relay) return {};
  const uint16_t direct_port = relay->direct_port;
  asio::io_context io;
  const size_t participants = static_cast<size_t>(sessions) * 2;
  std::vector<RelayIdentity> ids(participants);
  std::vector<tcp::socket> pool, polls;
  const Bytes offer = KeyOffer();
  const bool joined = RunAll(io, [&]() -> awaitable<void> {
    // 64 pooled connections carry every join and, later, every keep-alive.
    co_await ConnectMany(io, pool, 64, direct_port);
    // 64 joiners side by side; participant p joins session 10000 + p / 2.
    size_t next = 0, done = 0;
    for (auto& socket : pool) {
      asio::co_spawn(io, [&]() -> awaitable<void> {
        // All joiners share `next` and `done` on the single Asio thread, so each participant index
        // is taken once without a lock; a join that throws ends only that joiner and leaves `done`
        // short.
        for (size_t p; (p = next++) < participants; ++done) {
          ids[p] = co_await Join(socket, 10000 + static_cast<int32_t>(p / 2), offer);
        }
      }, asio::detached);
    }
    asio::steady_timer wait(io);
    // Checked every 20 ms; if a join failed, `done` never reaches `participants` and the
    // 300-second limit makes RunAll return false.
    while (done < participants) {
      wait.expires_after(std::chrono::milliseconds(20));
      co_await wait.async_wait(use_awaitable);
    }
    // Poll connections are made only after all joins; they never join, since each request carries
    // the participant's identity.
    co_await ConnectMany(io, polls, participants, direct_port);
  }, std::chrono::seconds(300));
  if (!joined) return {};

  IdleFigures figures;
  // Every participant holds an event long poll and asks again as soon as it is answered; the
  // pooled connections send each participant a keep-alive every 20 seconds.
  for (size_t p = 0; p < participants; ++p) {
    // Asks again as soon as an answer arrives; a socket error ends this detached loop without
    // counting a failure.
    asio::co_spawn(io, [&, p]() -> awaitable<void> {
      for (;;) {
        const Bytes answer =
            co_await Exchange(polls[p], BuildIdentityRequest(REQUEST_WAIT_EVENT, ids[p]));
        if (!qs::LoadI32(answer.data() + ANSWER_SUCCESS_OFFSET)) ++figures.failures;
      }
    }, asio::detached);
  }
  for (size_t c = 0; c < pool.size(); ++c) {
    asio::co_spawn(io, [&, c]() -> awaitable<void> {
      asio::steady_timer pace(io);
      // Spreads keep-alives so each participant gets one about every 20 s: with 64 connections and
      // 20,000 participants the step is 20,000,000 * 64 / 20,000 = 64,000 us, and each connection
      // serves about 312 participants, c, c + 64, and so on.
      const auto step = std::chrono::microseconds(20'000'000 * pool.size() / participants);
      for (size_t p = c;; p = (p + pool.size()) % participants) {
        // The timer is armed before the request, so the exchange time falls within the step
        // instead of adding to it.
        pace.expires_after(step);
        const Bytes answer =
            co_await Exchange(pool[c], BuildIdentityRequest(REQUEST_KEEP_ALIVE, ids[p]));
        if (!qs::LoadI32(answer.data() + ANSWER_SUCCESS_OFFSET)) ++figures.failures;
        co_await pace.async_wait(use_awaitable);
      }
    }, asio::detached);
  }
  // The settle period is left out of the CPU figure.
  io.run_for(std::chrono::seconds(10));  // every poll is held now
  const double cpu_before = CpuSeconds(relay->pid());
  io.run_for(window);
  figures.cpu_s = CpuSeconds(relay->pid()) - cpu_before;
  figures.rss_mb = RssMB(relay->pid());
  // Set once setup has succeeded; failed requests are reported through `failures` instead.
  figures.ok = true;
  return figures;
}

IdleFigures HaproxyIdle(size_t connections, std::chrono::seconds window, const std::string& dir) {
  asio::io_context io;
  tcp::acceptor sink(io, Loopback(0));
  // Raises the backlog to the system maximum so thousands of connections arriving through haproxy
  // are not refused while the acceptor catches up.
  sink.listen(asio::socket_base::max_listen_connections);
  const uint16_t listen = test::FreeLoopbackPort();
  auto haproxy = StartHaproxy(listen, sink.local_endpoint().port(), dir);
  if (!haproxy) return {};
  std::vector<tcp::socket> clients, served;
  // Runs for the whole function, keeping each accepted connection that delivers its first byte.
  asio::co_spawn(io, [&]() -> awaitable<void> {
    for (;;) {
      tcp::socket accepted = co_await sink.async_accept(use_awaitable);
      boost::system::error_code ec;
      char first;
      co_await asio::async_read(accepted, asio::buffer(&first, 1),
                                asio::redirect_error(use_awaitable, ec));
      if (!ec) served.push_back(std::move(accepted));  // not one of the readiness probes
    }
  }, asio::detached);
  if (!RunAll(io, [&]() -> awaitable<void> {
        co_await ConnectMany(io, clients, connections, listen);
        // haproxy connects to the sink once the client speaks; one byte each.
        for (auto& c : clients) co_await asio::async_write(c, asio::buffer("x", 1), use_awaitable);
      }, std::chrono::seconds(300))) {
    return {};
  }
  io.run_for(std::chrono::seconds(10));
  const double cpu_before = CpuSeconds(haproxy->pid());
  io.run_for(window);
  IdleFigures figures;
  figures.cpu_s = CpuSeconds(haproxy->pid()) - cpu_before;
  figures.rss_mb = RssMB(haproxy->pid());
  // Complete only when every client's byte reached the sink through its own backend connection.
  figures.ok = served.size() == connections;
  return figures;
}

void RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Setting both limits to `wanted` fails for an unprivileged process whose hard limit is lower;
  // lowering the hard limit is allowed, so with a hard limit of 1,048,576 both become 200,000,
  // while with 65,536 the fallback sets the soft limit to 65,536.
  rlimit raised{wanted, wanted};
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {  // not privileged: as far as the hard limit
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t volume_mb = 1000;
  int sessions = 10000;
  int window_s = 20;
  int rounds = 3;
  std::vector<int> pair_counts = {1, 10, 100};
  // Flags are read in name-value pairs; unknown names and a trailing name without a value are
  // ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--volume-mb") volume_mb = std::stoull(argv[i + 1]);
    if (flag == "--sessions") sessions = std::stoi(argv[i + 1]);
    if (flag == "--window") window_s = std::stoi(argv[i + 1]);
    if (flag == "--relay-threads") gRelayThreads = argv[i + 1];
    // At least one round, so Median always has a run to pick.
    if (flag == "--rounds") rounds = std::max(1, std::stoi(argv[i + 1]));
    // A single count replaces the default list of 1, 10 and 100.
    if (flag == "--pairs") pair_counts = {std::stoi(argv[i + 1])};
  }
  // Writes to a connection the peer has closed then fail with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  // Raised before the limit is read below and before any relay or haproxy starts, so the children
  // inherit it.
  RaiseDescriptorLimit(200000);
  const qs::ScratchDir scratch;  // haproxy's configuration
  const std::string dir = scratch.path().string();
  // The relay holds a connection per participant, the load generator the other end of each:
  // both must fit under the descriptor limit.
  const size_t limit = DescriptorLimit();
  // For example, a limit of 4,096 fits (4096 - 300) / 2 = 1,898 sessions.
  const int fitting_sessions = static_cast<int>((limit - 300) / 2);
  const int requested_sessions = sessions;
  sessions = std::min(sessions, fitting_sessions);

  std::printf("relay forwarding over direct TCP (16,000-byte writes, each after the ack) beside\n"
              "haproxy in TCP mode forwarding plain streams; %llu MB per run, median of %d runs\n",
              static_cast<unsigned long long>(volume_mb), rounds);
  std::printf("%6s %12s %16s %14s %18s %12s\n", "pairs", "relay MB/s", "relay CPU s/GB",
              "haproxy MB/s", "haproxy CPU s/GB", "CPU ratio");
  for (int pairs : pair_counts) {
    // Rounded up to whole blocks: 100 MB over 3 pairs is 33,333,333 bytes, which becomes 2,084
    // blocks, 33,344,000 bytes.
    const uint64_t per_pair =
        (volume_mb * 1'000'000 / pairs + kBlock - 1) / kBlock * kBlock;
    // The machine is shared: alternate the two and keep the median run of each.
    std::vector<Figures> relay_runs, haproxy_runs;
    // Relay and haproxy runs alternate each round so load from elsewhere on the machine falls on
    // both alike.
    for (int round = 0; round < rounds; ++round) {
      relay_runs.push_back(RelayForwarding(pairs, per_pair));
      haproxy_runs.push_back(HaproxyForwarding(pairs, per_pair, dir));
    }
    const Figures relay = Median(relay_runs);
    const Figures haproxy = Median(haproxy_runs);
    std::printf("%6d %12.0f %16.3f %14.0f %18.3f %11.2fx%s\n", pairs, relay.mb_per_s,
                relay.cpu_s_per_gb, haproxy.mb_per_s, haproxy.cpu_s_per_gb,
                relay.cpu_s_per_gb / haproxy.cpu_s_per_gb,
                relay.ok && haproxy.ok ? "" : "  (incomplete)");
  }
  std::printf("goal: relay CPU per GB at most 2x haproxy's with 10 and 100 pairs\n\n");

  const auto window = std::chrono::seconds(window_s);
  std::printf("idle capacity: %d sessions, %d participants each holding an event long poll on\n"
              "a connection of its own, keep-alives every 20 s; %d s window\n",
              sessions, sessions * 2, window_s);
  if (sessions < requested_sessions) {
    std::printf("(%d sessions asked for; %zu descriptors per process allow %d)\n",
                requested_sessions, limit, sessions);
  }
  const IdleFigures relay = RelayIdle(sessions, window);
  // For example, 150 MB for 10,000 sessions is 150 * 1024 / 10000, about 15.4 KB a session.
  const double per_session_kb = relay.rss_mb * 1024 / sessions;
  std::printf("  relay    RSS %7.1f MB (%.1f KB a session)   CPU %5.2f s (%.1f%% of a core)%s\n",
              relay.rss_mb, per_session_kb, relay.cpu_s, 100 * relay.cpu_s / window_s,
              relay.ok && relay.failures == 0 ? "" : "  (failed requests or setup)");
  if (sessions < requested_sessions) {
    // A linear scale-up from the measured sessions to the requested count.
    std::printf("           at this rate %d sessions take %.1f MB\n", requested_sessions,
                relay.rss_mb * requested_sessions / sessions);
  }
  // haproxy holding as many sockets: one forwarded connection is two.
  const size_t forwarded = static_cast<size_t>(sessions);
  // sessions client connections plus as many backend ones match the relay's two participant
  // connections per session.
  const IdleFigures haproxy = HaproxyIdle(forwarded, window, dir);
  std::printf("  haproxy  RSS %7.1f MB holding %zu idle forwarded connections (%zu sockets)   "
              "CPU %5.2f s%s\n",
              haproxy.rss_mb, forwarded, forwarded * 2, haproxy.cpu_s,
              haproxy.ok ? "" : "  (incomplete)");
  std::printf("goal: %d idle sessions in under 200 MB RSS\n", requested_sessions);
  return 0;
}
