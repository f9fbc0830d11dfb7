#include "platform/win32/app/program_main.h"

#include <string>

#include "core/app/client_assembly.h"
#include "core/app/command_line.h"
#include "core/app/settings_block.h"
#include "core/diag/transfer_log.h"
#include "core/ui/localized_texts.h"
#include "platform/win32/app/process_setup.h"
#include "platform/win32/app/win_platform.h"
#include "platform/win32/diag/crash_handler.h"
#include "platform/win32/diag/process_report.h"

namespace qs {

int RunProgram(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  // The embedded settings come first here: the command line's message boxes carry the caption
  // they compose.
  SettingsStore settings;
  settings.ReadSettings();
  const LocalizedTexts texts(GetSystemDefaultLangID(), settings.Current().AppName);
  WinPlatform platform(instance, settings, texts);

  ClientOptions options;
  options.command_line =
      ParseCommandLine(command_line != nullptr ? command_line : "", platform.Ui(), settings.Caption());
  if (options.command_line.PlaybackRequested &&
      !IsOrdinaryFile(options.command_line.PlaybackFile)) {
    options.command_line.PlaybackRequested = false;
    options.command_line.PlaybackFile.clear();
  }

  // Process initialisation. Dialog templates carry their font ("MS Sans Serif", 8 points) and
  // zlib is linked in, so neither needs a step of its own.
  SeedRandomGenerator();
  InitCommonControlsFromLibrary();
  WinsockScope winsock;
  InstallCrashHandler();
  InstallProcessReport(CurrentTransferLog());

  ClientAssembly assembly(platform, settings, std::move(options));
  platform.SetRunState(&assembly.run());
  assembly.Run();
  return 0;
}

}  // namespace qs
