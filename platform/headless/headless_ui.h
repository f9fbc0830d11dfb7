// HeadlessUi: the user of the headless client. Message boxes and status texts go to the
// standard error stream (unless quiet) and are kept; prompts are answered from a script: the
// session number for the session-ID dialog and the file names for the recorder's save dialog
// (an exhausted script cancels). Nobody types a proxy login or a session note: those dialogs
// are cancelled.
// Thread-safe (one lock).
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/ui_port.h"

namespace qs::headless {

class HeadlessUi : public UiPort {
 public:
  explicit HeadlessUi(bool quiet) : quiet_(quiet) {}

  void ScriptSessionId(int32_t session_id);
  void ScriptSaveNames(std::vector<std::string> names);
  // Writes a line to the standard error stream unless quiet.
  void Say(const std::string& line);
  std::vector<std::string> Messages() const;

  int ShowMessage(std::string_view text, std::string_view caption, uint32_t style) override;
  std::optional<std::string> AskSessionInfo(const SessionInfoTexts& texts) override;
  std::optional<int32_t> AskSessionId() override;
  void ShowStatus(std::string_view text, Event* cancel) override;
  void HideStatus() override {}
  std::string ProxyLoginDialog(std::string_view realm) override;
  std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view filter_name,
                                             std::string_view pattern) override;
  void ShowEndDialog() override;

 private:
  const bool quiet_;
  mutable std::mutex lock_;
  std::optional<int32_t> session_id_;
  std::deque<std::string> save_names_;
  std::vector<std::string> messages_;
};

}  // namespace qs::headless
