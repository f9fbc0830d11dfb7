// TransferWindowPort: the file transfer window as the transfer protocol drives it: listings and
// answers that arrived, progress, failures, and the overwrite confirmation. The protocol calls
// it on the receive thread and the sender worker; implementations hand the calls to the
// window's thread (private window messages), except ConfirmOverwrite, which the window's own
// thread runs.
#pragma once

#include <string>
#include <string_view>

namespace qs {

class TransferWindowPort {
 public:
  virtual ~TransferWindowPort() = default;
  // A listing of the peer's folder was stored: the remote pane redraws.
  virtual void RemoteListed() = 0;
  // The peer's expansion of a download selection (a path list).
  virtual void Expanded(std::string_view path_list) = 0;
  // The peer's answer to an existence query (sources, "|", the existing targets).
  virtual void ExistingReported(std::string_view reply) = 0;
  // A transfer failed or was aborted: "File transfer failed: " and `text`.
  virtual void TransferFailed(std::string_view text) = 0;
  // The file in transfer and the overall percent; -1 resets the display.
  virtual void ShowProgress(std::string_view path, int percent) = 0;
  // For every existing target in order, asks whether to overwrite it (Yes, Yes all, No,
  // Cancel). The targets to transfer, lower case, as a path list; empty for Cancel.
  virtual std::string ConfirmOverwrite(std::string_view targets, std::string_view existing,
                                       bool remote_system) = 0;
};

}  // namespace qs
