// The settings block as shipped. The branding tool finds it in the executable file by its
// markers and rewrites it in place, so it must reach the image whole, unmerged and unchanged:
// it is a named object kept by `used`, and it is only read through volatile loads.
#include "core/app/settings_block.h"

namespace qs {

#define QS_X16 "XXXXXXXXXXXXXXXX"
#define QS_FILLER_LINE QS_X16 QS_X16 QS_X16 QS_X16 QS_X16 QS_X16 QS_X16 "\r\n"
#define QS_FILLER_6_LINES \
  QS_FILLER_LINE QS_FILLER_LINE QS_FILLER_LINE QS_FILLER_LINE QS_FILLER_LINE QS_FILLER_LINE

[[gnu::used]] const char kSettingsBlock[SETTINGS_BLOCK_SIZE + 1] =
    "[<BEGIN:SETTINGS>]\r\n"
    "This is an empty settings section. It starts with the begin..settings code and ends with "
    "end..settings. the last\r\n"
    "char must be a \".\". it is initially filled with dummy data.\r\n"
    QS_FILLER_6_LINES QS_FILLER_6_LINES QS_FILLER_6_LINES
    QS_FILLER_6_LINES QS_FILLER_6_LINES QS_FILLER_6_LINES
    "[</END:SETTINGS>].";

#undef QS_FILLER_6_LINES
#undef QS_FILLER_LINE
#undef QS_X16

static_assert(sizeof(kSettingsBlock) == SETTINGS_BLOCK_SIZE + 1);

std::string ImageSettingsBlock() {
  std::string block(SETTINGS_BLOCK_SIZE, '\0');
  const volatile char* image = kSettingsBlock;
  for (size_t i = 0; i < SETTINGS_BLOCK_SIZE; ++i) block[i] = image[i];
  return block;
}

}  // namespace qs
