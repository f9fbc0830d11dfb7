// After a run that joined no session, the connection log kept in memory goes to a file and the
// user is asked to send it (text B 73 names the file actually written). Nothing happens when a
// session was joined, when the user only cancelled the session-ID dialog without a failed join,
// or when the log already went to a file.
#pragma once

#include <string_view>

#include "core/diag/transfer_log.h"
#include "core/ui/localized_texts.h"
#include "core/ui/ui_port.h"

namespace qs {

// True when the log file was written (and the message shown: exclamation icon, system-modal,
// captioned `caption`).
bool ReportFailedJoin(TransferLog& log, bool joined_session, bool user_cancelled,
                      bool join_failed, const LocalizedTexts& texts, UiPort& ui,
                      std::string_view caption);

}  // namespace qs
