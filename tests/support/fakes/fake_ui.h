// FakeUi: the user for tests. Every prompt is answered from a script (an exhausted script
// cancels) and every message box, status text and dialog is recorded.
// Thread-safe: one lock guards the scripts and the records; accessors return copies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/ui_port.h"

namespace qs::test {

class FakeUi : public UiPort {
 public:
  struct Message {
    std::string text;
    std::string caption;
    uint32_t style = 0;
  };

  // ---- Knobs ----
  // Answers of the session-ID dialog, in order.
  void ScriptSessionIds(std::vector<int32_t> ids) {
    std::lock_guard<std::mutex> hold(lock_);
    session_ids_.assign(ids.begin(), ids.end());
  }
  // Answers of the proxy login dialog, in order ("user:password"; empty cancels).
  void ScriptProxyLogins(std::vector<std::string> answers) {
    std::lock_guard<std::mutex> hold(lock_);
    logins_.assign(answers.begin(), answers.end());
  }
  // The same login answer every time it is asked.
  void AnswerEveryLogin(std::string answer) {
    std::lock_guard<std::mutex> hold(lock_);
    every_login_ = std::move(answer);
  }
  // Answers of the save dialog, in order (nothing: the user cancels).
  void ScriptSaveNames(std::vector<std::optional<std::string>> answers) {
    std::lock_guard<std::mutex> hold(lock_);
    save_names_.assign(answers.begin(), answers.end());
  }
  void SetSessionInfoAnswer(std::optional<std::string> answer) {
    std::lock_guard<std::mutex> hold(lock_);
    info_answer_ = std::move(answer);
  }
  // Message boxes are also printed to standard output (programs run by other tests).
  void EchoMessages(bool on) { echo_ = on; }

  // ---- Records ----
  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const Message& m : Messages()) texts.push_back(m.text);
    return texts;
  }
  std::vector<std::string> Statuses() const {
    std::lock_guard<std::mutex> hold(lock_);
    return statuses_;
  }
  // The cancel event of the last status shown with one.
  Event* LastCancel() const {
    std::lock_guard<std::mutex> hold(lock_);
    return cancel_;
  }
  // "title|filter|pattern" per save dialog.
  std::vector<std::string> SaveDialogs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return save_dialogs_;
  }
  std::vector<SessionInfoTexts> InfoDialogs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return info_dialogs_;
  }
  std::string LastRealm() const {
    std::lock_guard<std::mutex> hold(lock_);
    return last_realm_;
  }
  int SessionIdAsks() const { return Count(session_id_asks_); }
  int LoginsAsked() const { return Count(logins_asked_); }
  int Hides() const { return Count(hides_); }
  int EndDialogs() const { return Count(end_dialogs_); }

  // ---- UiPort ----
  int ShowMessage(std::string_view text, std::string_view caption, uint32_t style) override {
    if (echo_) {
      std::printf("message: %.*s\n", static_cast<int>(text.size()), text.data());
      std::fflush(stdout);
    }
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back({std::string(text), std::string(caption), style});
    return MB_ANSWER_OK;
  }
  std::optional<std::string> AskSessionInfo(const SessionInfoTexts& texts) override {
    std::lock_guard<std::mutex> hold(lock_);
    info_dialogs_.push_back(texts);
    return info_answer_;
  }
  std::optional<int32_t> AskSessionId() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++session_id_asks_;
    if (session_ids_.empty()) return std::nullopt;
    const int32_t id = session_ids_.front();
    session_ids_.pop_front();
    return id;
  }
  void ShowStatus(std::string_view text, Event* cancel) override {
    std::lock_guard<std::mutex> hold(lock_);
    statuses_.emplace_back(text);
    if (cancel != nullptr) cancel_ = cancel;
  }
  void HideStatus() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++hides_;
  }
  std::string ProxyLoginDialog(std::string_view realm) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++logins_asked_;
    last_realm_ = realm;
    if (every_login_) return *every_login_;
    if (logins_.empty()) return {};
    std::string answer = logins_.front();
    logins_.pop_front();
    return answer;
  }
  std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view filter_name,
                                             std::string_view pattern) override {
    std::lock_guard<std::mutex> hold(lock_);
    save_dialogs_.push_back(std::string(title) + "|" + std::string(filter_name) + "|" +
                            std::string(pattern));
    if (save_names_.empty()) return std::nullopt;
    std::optional<std::string> answer = save_names_.front();
    save_names_.pop_front();
    return answer;
  }
  void ShowEndDialog() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++end_dialogs_;
  }

 private:
  int Count(const int& counter) const {
    std::lock_guard<std::mutex> hold(lock_);
    return counter;
  }

  mutable std::mutex lock_;
  bool echo_ = false;
  std::deque<int32_t> session_ids_;
  std::deque<std::string> logins_;
  std::optional<std::string> every_login_;
  std::deque<std::optional<std::string>> save_names_;
  std::optional<std::string> info_answer_;
  std::vector<Message> messages_;
  std::vector<std::string> statuses_;
  std::vector<std::string> save_dialogs_;
  std::vector<SessionInfoTexts> info_dialogs_;
  std::string last_realm_;
  Event* cancel_ = nullptr;
  int session_id_asks_ = 0;
  int logins_asked_ = 0;
  int hides_ = 0;
  int end_dialogs_ = 0;
};

}  // namespace qs::test
