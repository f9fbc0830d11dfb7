// Child processes for the native tests and benchmarks (POSIX only): a program started with
// posix_spawn, with its standard output and error in a file, or its standard output in a pipe
// for the lines it prints once it is ready. A child is ended by its process id: Stop, or the
// destructor for one still running, sends SIGTERM, gives it time to end, then sends SIGKILL,
// and reaps it, so that no test or benchmark leaves a process behind.
//
// Threads: an object is used by one thread at a time. Lifetime: the child lives at most as long
// as the object.
#pragma once

#ifdef _WIN32
#error "child_process.h is for the native tests and benchmarks"
#endif

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/wait.h"

extern char** environ;

namespace qs::test {

class ChildProcess {
 public:
  struct OutputPipe {};

  // Runs `program` with `arguments`; standard output and error go to `output_file` (created or
  // emptied; "/dev/null" drops them). Standard input is /dev/null.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& output_file)
      : output_file_(output_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    Spawn(program, arguments, actions);
  }
  // The same with standard output into a pipe that ReadLine reads; standard error stays this
  // process's, so that the child's complaints show in the test's log.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, OutputPipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;  // no other child inherits either end
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    Spawn(program, arguments, actions);
    close(ends[1]);
    if (pid_ > 0) {
      pipe_ = ends[0];
    } else {
      close(ends[0]);
    }
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Whether the child still runs; once it ended it is reaped and its exit code kept.
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    exited_ = true;
    exit_code_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  // The exit code, or -1 when the child did not end within `limit` (or died by a signal).
  int Wait(std::chrono::milliseconds limit) {
    WaitUntil([&] { return !Running(); }, limit);
    return exited_ ? exit_code_ : -1;
  }
  // Ends a child still running: SIGTERM, up to `grace` to end, then SIGKILL.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) {
    if (Running()) {
      kill(pid_, SIGTERM);  // still ours to signal: it is not reaped, so its id is not reused
      if (!WaitUntil([&] { return !Running(); }, grace)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
      }
    }
    if (pipe_ >= 0) {
      close(pipe_);
      pipe_ = -1;
    }
  }

  // The next line the child printed, without its newline, read from the pipe as it comes;
  // nothing when the child closed its output before a whole line or `limit` passed first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t newline = unread_.find('\n');
      if (newline != std::string::npos) {
        std::string line = unread_.substr(0, newline);
        unread_.erase(0, newline + 1);
        return line;
      }
      if (pipe_ < 0) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd readable{pipe_, POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char chunk[512];
      const ssize_t n = read(pipe_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the child closed its output
        close(pipe_);
        pipe_ = -1;
        return std::nullopt;
      }
      unread_.append(chunk, static_cast<size_t>(n));
    }
  }

  // What the child wrote to its output file so far.
  std::string Output() const {
    std::ifstream in(output_file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void Spawn(const std::string& program, std::vector<std::string> arguments,
             posix_spawn_file_actions_t& actions) {
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }

  std::string output_file_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  int pipe_ = -1;
  std::string unread_;  // read from the pipe, not yet returned as a line
};

}  // namespace qs::test
