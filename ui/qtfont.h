// The form library's font description as a QFont (layer-internal).
#pragma once

#include <QFont>

#include "tfont.h"

namespace hexpeek {

/// The QFont for `font`. Face names the system lacks fall back to a face of the same kind:
/// the proportional and the fixed-pitch Japanese faces the program names map to IPA's Gothic faces.
[[nodiscard]] QFont ToQFont(const TFont& font);

}  // namespace hexpeek
