#pragma once

namespace media {

// "TAVRIN_ALLOW_FRAME_REORDERING" whose first character is '1', 'y' or 'Y' lets the decoder hold
// pictures back for reordering. A value of eight or more characters counts as not set.
bool frameReorderingAllowed();

} // namespace media
