// The network layer may use the base.
#pragma once
#include "core/base/uses_net.h"
#include <windows.h>
