// A platform folder other than app wiring another one.
#include "platform/win32/app/program.h"
#include "platform/win32/base/handle.h"
