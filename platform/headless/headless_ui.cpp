/*
 * Stands in for a user: prompts are answered from values set by ScriptSessionId and
 * ScriptSaveNames, each used once, and messages are recorded and echoed through Say. Prompts with
 * no scripted answer are reported and cancelled.
 */
#include "platform/headless/headless_ui.h"

#include <cstdio>
#include <utility>

namespace qs::headless {

void HeadlessUi::ScriptSessionId(int32_t session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  session_id_ = session_id;
}

void HeadlessUi::ScriptSaveNames(std::vector<std::string> names) {
  std::lock_guard<std::mutex> hold(lock_);
  // Replaces any names left from an earlier script; they are handed out front first.
  save_names_.assign(names.begin(), names.end());
}

void HeadlessUi::Say(const std::string& line) {
  // quiet_ is set once in the constructor, so it is read without the lock.
  if (quiet_) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::vector<std::string> HeadlessUi::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

int HeadlessUi::ShowMessage(std::string_view text, std::string_view caption, uint32_t) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the text is recorded, not the caption; the answer is OK whatever the style asks for.
    messages_.emplace_back(text);
  }
  // Appended piece by piece: gcc 12 at -O3 takes the insert inside `"[" + std::string(...)`
  // for an overlapping copy (-Wrestrict).
  std::string line = "[";
  line += caption;
  line += "] ";
  line += text;
  Say(line);
  return MB_ANSWER_OK;
}

std::optional<std::string> HeadlessUi::AskSessionInfo(const SessionInfoTexts& texts) {
  Say(std::string(texts.caption) + ": (cancelled)");
  return std::nullopt;
}

std::string HeadlessUi::ProxyLoginDialog(std::string_view realm) {
  Say("proxy login for " + std::string(realm) + ": (cancelled)");
  return {};
}

void HeadlessUi::ShowEndDialog() { Say("session ended"); }

std::optional<int32_t> HeadlessUi::AskSessionId() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::exchange(session_id_, std::nullopt);  // asked once; a second question cancels
}

void HeadlessUi::ShowStatus(std::string_view text, Event*) { Say("status: " + std::string(text)); }

std::optional<std::string> HeadlessUi::AskSaveFileName(std::string_view title, std::string_view,
                                                       std::string_view) {
  std::optional<std::string> answer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Each ask takes the next scripted name; once they run out the answer is empty, which cancels.
    if (!save_names_.empty()) {
      answer = save_names_.front();
      save_names_.pop_front();
    }
  }
  // Printed after the lock is released, so writing the line does not hold up other callers.
  Say(std::string(title) + ": " + (answer ? *answer : std::string("(cancelled)")));
  return answer;
}

}  // namespace qs::headless
