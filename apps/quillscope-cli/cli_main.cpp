// quillscope-cli: the Quillscope client without a display. It joins a session at the relay
// (or plays a recording back) with the Windows client's command line, plays whichever role the
// relay gives it, shares a synthetic desktop or PNG pictures as the customer, decodes the
// customer's screen as the support side (recording it with "/record"), and ends after a set time.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "apps/quillscope-cli/cli_options.h"
#include "core/app/command_line.h"
#include "core/base/version.h"
#include "platform/headless/headless_client.h"
#include "platform/headless/image_screen.h"
#include "platform/headless/png_file.h"
#include "platform/headless/synthetic_screen.h"

namespace {

// How long each PNG stays on the ImageScreen before the next one is shown.
constexpr std::chrono::milliseconds kPictureTime{2000};

constexpr const char* kUsage =
    "usage: quillscope-cli [client options] [--screen SOURCE] [--snapshot FILE.png]\n"
    "                      [--exit-after SECONDS] [--swap-after SECONDS] [--quiet]\n"
    "  client options   as the Windows client: /sid:N /server:HOST /port:N /httpport:N\n"
    "                   /record[:DIR] /disablecontrol /log[:DIR], or a recording to play\n"
    "  --screen SOURCE  synthetic (default), synthetic:WIDTHxHEIGHT, or PNG files\n"
    "                   separated by commas, shown in turn (one stays as a still screen)\n"
    "  --snapshot FILE  write the picture the session left (support: the decoded screen;\n"
    "                   customer: the captured screen) as PNG\n"
    "  --exit-after S   the local user ends the session after S seconds\n"
    "  --swap-after S   the local user switches the view once after S seconds\n"
    "  --quiet          no progress lines on standard error\n"
    "  --version        print the program version\n";

// Holds the client only while Run is in progress, so a signal before or after it finds null and
// does nothing. It is atomic because the signal handler reads it.
std::atomic<qs::headless::HeadlessClient*> gRunningClient{nullptr};

// Asks the running client to end instead of letting the signal kill the process. Run then returns
// normally, and the snapshot and summary below are still produced.
extern "C" void EndOnSignal(int) {
  if (auto* client = gRunningClient.load()) client->RequestEnd();
}

}  // namespace

int main(int argc, char** argv) {
  // "--help" and "--version" are checked across all arguments before parsing, so they win wherever
  // they stand, even beside arguments that would fail to parse.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::string(argv[i]) == "--version") {
      // The version is printed with its size as the precision, because the code treats it as data
      // plus length rather than as a terminated string.
      std::printf("quillscope-cli %.*s\n", static_cast<int>(qs::PROGRAM_VERSION.size()),
                  qs::PROGRAM_VERSION.data());
      return 0;
    }
  }
  qs::cli::CliOptions cli;
  std::string error;
  if (!qs::cli::ParseCliArguments(argc, argv, cli, error)) {
    std::fprintf(stderr, "quillscope-cli: %s\n%s", error.c_str(), kUsage);
    // Exit code 2 marks a bad command line or unloadable pictures. Exit code 1 marks a failed
    // snapshot; otherwise the client's own code is returned.
    return 2;
  }

  qs::headless::HeadlessUi ui(cli.quiet);
  std::unique_ptr<qs::headless::HeadlessScreen> screen;
  // ParseScreen sets cli.screen to "synthetic" or "pictures"; any value other than "synthetic"
  // takes the picture branch.
  if (cli.screen == "synthetic") {
    qs::headless::SyntheticScreenOptions synthetic;
    synthetic.width = cli.screen_width;
    synthetic.height = cli.screen_height;
    screen = std::make_unique<qs::headless::SyntheticScreen>(synthetic);
  } else {
    std::vector<qs::PixelImage> pictures;
    if (!qs::headless::ImageScreen::Load(cli.pictures, pictures, error)) {
      std::fprintf(stderr, "quillscope-cli: %s\n", error.c_str());
      return 2;
    }
    screen = std::make_unique<qs::headless::ImageScreen>(std::move(pictures), kPictureTime);
  }

  qs::headless::HeadlessOptions options;
  // The joined client_command_line is parsed by the Windows client's own parser.
  options.command_line =
      qs::ParseCommandLine(cli.client_command_line, ui, qs::headless::ImageCaption());
  options.exit_after = cli.exit_after;
  options.swap_after = cli.swap_after;
  // `screen` is declared before `client`, so it outlives the client that holds a reference to it.
  qs::headless::HeadlessClient client(*screen, ui, options);
  gRunningClient = &client;
  // The handlers are installed only after the pointer is set and are reset before it is cleared.
  // Outside that window a signal gets default handling.
  std::signal(SIGINT, EndOnSignal);
  std::signal(SIGTERM, EndOnSignal);
  int code = client.Run();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  gRunningClient = nullptr;

  // A snapshot failure sets the code to 1 but does not skip the summary line.
  if (!cli.snapshot.empty()) {
    const auto picture = client.LastPicture();
    if (!picture) {
      std::fprintf(stderr, "quillscope-cli: no picture for %s\n", cli.snapshot.c_str());
      code = 1;
    } else if (!qs::headless::WritePngFile(cli.snapshot, *picture, error)) {
      std::fprintf(stderr, "quillscope-cli: %s\n", error.c_str());
      code = 1;
    }
  }
  // The summary goes to standard output every time, even after a failed snapshot.
  std::printf("%s\n", qs::headless::SummaryLine(client.Stats()).c_str());
  return code;
}
