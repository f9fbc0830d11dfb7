// Where the scaled picture of the remote screen sits in the viewer's client area, and where a
// part of the remote screen lands in it. Pure functions: thread-safe.
#pragma once

#include "core/screen/tile_layout.h"

namespace qs {

// The rectangle the remote screen (remote_width x remote_height) occupies when scaled into a
// client area, keeping its aspect ratio: the full width, centred vertically, when the client is
// relatively narrower than the remote screen, else the full height, centred horizontally. At
// least one pixel a side (a thin client still maps points); empty when either size is not
// positive.
TileRect ScaledDrawRect(int client_width, int client_height, int remote_width, int remote_height);

// The client pixels that show `remote` (remote screen pixels) within `draw`, rounded outwards
// and grown by one pixel a side, since smoothing reaches into the neighbours.
TileRect MapRemoteToDrawRect(const TileRect& remote, const TileRect& draw, int remote_width,
                             int remote_height);

}  // namespace qs
