// Implements Resolution of rsimage/files/metadata.h: densities between inches, centimetres and metres.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "rsimage/files/metadata.h"

namespace rsimage {
namespace {

// Pixels per metre of one unit's count, or 0 without a unit.
double metres_per_unit(Resolution::Unit unit) {
  switch (unit) {
    case Resolution::Unit::per_inch: return 0.0254;
    case Resolution::Unit::per_centimetre: return 0.01;
    case Resolution::Unit::per_metre: return 1;
    case Resolution::Unit::none: break;
  }
  return 0;
}

std::optional<Resolution> in_unit(const Resolution& from, Resolution::Unit unit) {
  const double from_metres = metres_per_unit(from.unit);
  if (!from.known() || from_metres == 0) return std::nullopt;
  const double scale = metres_per_unit(unit) / from_metres;
  const auto count = [scale](uint32_t value) {
    return static_cast<uint32_t>(std::min(std::llround(value * scale), static_cast<long long>(UINT32_MAX)));
  };
  Resolution to{unit, count(from.x), count(from.y)};
  if (!to.known()) return std::nullopt;
  return to;
}

}  // namespace

std::optional<Resolution> Resolution::per_inch() const { return in_unit(*this, Unit::per_inch); }
std::optional<Resolution> Resolution::per_metre() const { return in_unit(*this, Unit::per_metre); }

}  // namespace rsimage
