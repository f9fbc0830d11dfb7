// The Windows program's wiring may include every folder of its platform.
#pragma once
#include "platform/win32/net/winsock.h"
