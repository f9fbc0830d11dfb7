// Prints the settings this executable reads from its own settings block, one key=value line per
// key, so that tests can brand a copy of it and see what the branded copy reads.
#include <cstdio>

#include "core/app/settings_block.h"

int main() {
  qs::SettingsStore store;
  store.ReadSettings();
  qs::BlockSettings settings{store.Current(), store.RelayHost(), store.TunnelHost()};
  for (const auto& [key, value] : qs::SettingValueTexts(settings)) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
  }
  return 0;
}
