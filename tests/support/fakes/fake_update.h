// Fakes for the update's ports: a download server that answers from a script and a process
// starter that records what it was asked to start. Thread-safe.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/process_start_port.h"
#include "core/update/update_download_port.h"

namespace qs::test {

class FakeDownloads : public UpdateDownloadPort {
 public:
  // ---- Knobs ----
  // The body served, in these chunks (one Read each).
  void Serve(std::vector<std::string> chunks) {
    std::lock_guard<std::mutex> hold(lock_);
    chunks_ = std::move(chunks);
    fail_open_ = false;
  }
  // Opening fails (no session, no connection).
  void FailOpen() {
    std::lock_guard<std::mutex> hold(lock_);
    fail_open_ = true;
  }
  // Reading fails after the chunks served so far.
  void FailAfterChunks(size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    fail_after_ = count;
  }

  // ---- Records ----
  std::vector<std::string> Urls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return urls_;
  }
  std::vector<std::string> UserAgents() const {
    std::lock_guard<std::mutex> hold(lock_);
    return agents_;
  }

  std::unique_ptr<Download> Open(std::string_view url, std::string_view user_agent) override {
    std::lock_guard<std::mutex> hold(lock_);
    urls_.emplace_back(url);
    agents_.emplace_back(user_agent);
    if (fail_open_) return nullptr;
    return std::make_unique<ScriptedDownload>(chunks_, fail_after_);
  }

 private:
  class ScriptedDownload : public Download {
   public:
    ScriptedDownload(std::vector<std::string> chunks, size_t fail_after)
        : chunks_(std::move(chunks)), fail_after_(fail_after) {}
    // Each Read gives the rest of the current chunk, at most `capacity` bytes of it.
    int32_t Read(char* buffer, int32_t capacity) override {
      if (next_ >= fail_after_) return -1;
      if (next_ >= chunks_.size()) return 0;
      const std::string& chunk = chunks_[next_];
      const size_t n = std::min(chunk.size() - offset_, static_cast<size_t>(capacity));
      chunk.copy(buffer, n, offset_);
      offset_ += n;
      if (offset_ == chunk.size()) {
        ++next_;
        offset_ = 0;
      }
      return static_cast<int32_t>(n);
    }

   private:
    std::vector<std::string> chunks_;
    size_t fail_after_;
    size_t next_ = 0;
    size_t offset_ = 0;
  };

  mutable std::mutex lock_;
  std::vector<std::string> chunks_;
  bool fail_open_ = true;  // nothing is served until a test says what
  size_t fail_after_ = static_cast<size_t>(-1);
  std::vector<std::string> urls_;
  std::vector<std::string> agents_;
};

class FakeProcesses : public ProcessStartPort {
 public:
  struct Start {
    std::string path;
    std::string command_line;
  };
  void SetStartResult(bool started) {
    std::lock_guard<std::mutex> hold(lock_);
    started_ = started;
  }
  std::vector<Start> Starts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return starts_;
  }
  bool StartProcess(const std::string& path, const std::string& command_line) override {
    std::lock_guard<std::mutex> hold(lock_);
    starts_.push_back({path, command_line});
    return started_;
  }

 private:
  mutable std::mutex lock_;
  bool started_ = true;
  std::vector<Start> starts_;
};

}  // namespace qs::test
