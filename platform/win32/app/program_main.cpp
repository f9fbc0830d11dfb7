#include "platform/win32/app/program_main.h"

namespace qs {

int RunProgram(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

}  // namespace qs
