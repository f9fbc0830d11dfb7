// WinClipboard: the clipboard's plain text in the system's ANSI code page (CF_TEXT).
// Threading: any thread; the clipboard is opened and closed within each call, with a few
// retries while another program holds it. Stateless.
#pragma once

#include "core/input/system_clipboard_port.h"

namespace qs {

class WinClipboard final : public SystemClipboardPort {
 public:
  std::string ReadClipboardText() override;
  bool WriteClipboardText(std::string_view text) override;
};

}  // namespace qs
