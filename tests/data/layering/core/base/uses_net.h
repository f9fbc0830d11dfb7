// A base header that reaches up into the network layer: a back-edge.
#pragma once
#include "core/net/socket_port.h"
