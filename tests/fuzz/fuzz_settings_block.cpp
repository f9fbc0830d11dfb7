// The settings block reader (a branded executable's block), the branding tool's block finder and
// rewriter, and the 568-byte settings record a peer sends on channel 6.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/app/settings_block.h"
#include "core/app/settings_branding.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRecord(const qs::Settings& s) {
  Check(s.AppName.size() < qs::SETTINGS_SHORT_TEXT_WIDTH);
  Check(s.Caption.size() < qs::SETTINGS_SHORT_TEXT_WIDTH);
  Check(s.EndMessage.size() < qs::SETTINGS_END_MESSAGE_WIDTH);
  const qs::Bytes record = qs::SerializeSettings(s);
  Check(record.size() == qs::SETTINGS_RECORD_SIZE);
  Check(qs::ParseSettings(record) == s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  qs::BlockSettings read = qs::ReadSettingsFromBlock(input);
  CheckRecord(read.Record);
  Check(read.RelayHost.size() < qs::RELAY_HOST_WIDTH);
  qs::SettingNumber(input);

  qs::SettingsStore store;
  const bool whole = size == qs::SETTINGS_RECORD_SIZE && input.substr(0, 4) == std::string(4, '\0');
  Check(store.AcceptPeerSettings(data, size) == whole);
  if (whole) CheckRecord(store.Current());

  size_t offset = 0;
  std::string error;
  if (qs::FindSettingsBlock(input, offset, error)) {
    Check(offset + qs::SETTINGS_BLOCK_SIZE <= size);
  }

  // The input as the lines of a block: rewriting must give a block the reader and finder agree on.
  const size_t body = qs::SETTINGS_BLOCK_SIZE - qs::SETTINGS_BEGIN_MARKER.size() -
                      qs::SETTINGS_END_MARKER.size();
  std::string block(qs::SETTINGS_BEGIN_MARKER);
  block += input.substr(0, body);
  block.append(body - std::min(body, size), 'X');
  block += qs::SETTINGS_END_MARKER;
  std::string rewritten;
  if (qs::RewriteSettingsBlock(block, {{"appname", "fuzz"}}, false, rewritten).ok()) {
    Check(rewritten.size() == qs::SETTINGS_BLOCK_SIZE);
    Check(qs::FindSettingsBlock(rewritten, offset, error) && offset == 0);
    Check(qs::LookupSetting(rewritten, "appname") == "fuzz");
  }
  return 0;
}
