#pragma once
// Finds the AVC or HEVC decoder configuration record (ISO/IEC 14496-15) in a video format's
// extensions and fills the decoder fields from it. The extensions are scanned for a "datv" code
// followed by a record that parses, not read as a dictionary; candidates that fail are skipped.
#include "media/FormatDescription.h"

namespace media {

void extractAvcParameterSets(FormatDescription& format);
void extractHevcParameterSets(FormatDescription& format);

} // namespace media
