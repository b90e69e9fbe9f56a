#include "link/server/conversions.h"

#include <cmath>

namespace tessel {

std::int64_t truncate(double x) {
  if (!std::isfinite(x)) return 0;
  const double t = std::trunc(x);
  if (t >= -0x1p63 && t < 0x1p63) return static_cast<std::int64_t>(t);
  // |t| >= 2^63: an exact integer m * 2^shift with a 53-bit m; keep its low 64 bits.
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(t), &exponent);
  const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  const int shift = exponent - 53;
  const std::uint64_t low = shift >= 64 ? 0 : bits << shift;
  return static_cast<std::int64_t>(t < 0 ? ~low + 1 : low);
}

std::int64_t roundToInt(double x) {
  const std::int64_t t = truncate(x);
  // From 2^52 on every double is a whole number: nothing left to round.
  if (!(std::fabs(x) < 0x1p52)) return t;
  const double cut = static_cast<double>(t);
  double up = cut + 1.0;
  up = up - x;
  const double down = x - cut;
  return up <= down ? t + 1 : t;
}

}  // namespace tessel
