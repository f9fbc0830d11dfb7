// SystemClipboardPort: the local clipboard's plain text (the system's ANSI text format), which
// the clipboard sharing reads when it changed and writes with text from the peer.
// Called on the capture, main and receive threads; implementations are thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qs {

class SystemClipboardPort {
 public:
  virtual ~SystemClipboardPort() = default;
  // The clipboard's text; empty when it holds none or cannot be opened.
  virtual std::string ReadClipboardText() = 0;
  // Puts `text` on the clipboard; false when the clipboard could not be opened.
  virtual bool WriteClipboardText(std::string_view text) = 0;
};

}  // namespace qs
