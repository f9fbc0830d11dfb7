// The report of running processes and the modules each has loaded, with every module's file
// version, written into the transfer log when its file opens. Runs on the thread that writes
// to the log; keeps no state.
#pragma once

#include <string>

#include "core/diag/transfer_log.h"

namespace qs {

// The file version of `path` ("5.01.26.7", "1.00."); empty when the file is missing or has no
// version resource.
std::string GetFileVersionText(const std::string& path);

// The header, then the processes listed the way the running system allows.
void WriteProcessReport(TransferLog& log);
// The same through WriteLog.
void WriteProcessReport();

// The two ways of listing, each without the header: the process status interface of NT-family
// systems ("psApi.dll"), and Tool Help ("kernel32.dll") for the others.
void WriteProcessStatusReport(TransferLog& log);
void WriteToolHelpReport(TransferLog& log);

// Makes `log` write the report after the first line of each file it opens.
void InstallProcessReport(TransferLog& log);

}  // namespace qs
