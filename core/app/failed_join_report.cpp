#include "core/app/failed_join_report.h"

namespace qs {

bool ReportFailedJoin(TransferLog& log, bool joined_session, bool user_cancelled,
                      bool join_failed, const LocalizedTexts& texts, UiPort& ui,
                      std::string_view caption) {
  if (joined_session || (user_cancelled && !join_failed)) return false;
  const std::optional<std::string> path = log.SaveMemoryLog();
  // No request to send a file that does not exist.
  if (!path) return false;
  ui.ShowMessage(texts.ConnectionFailedMessage(*path), caption,
                 MB_STYLE_SYSTEM_MODAL | MB_STYLE_ICON_EXCLAMATION);
  return true;
}

}  // namespace qs
