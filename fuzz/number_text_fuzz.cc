// libFuzzer target: the number text of any finite single-precision value,
// read back, gives the same value within the seven digits the text keeps.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "text_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(float)) return 0;
  float v;
  std::memcpy(&v, data, sizeof v);
  if (!std::isfinite(v)) return 0;
  std::string text = zw::NumberText(v);
  if (text.empty() || (text[0] != ' ' && text[0] != '-')) __builtin_trap();
  if (text.size() > 14) __builtin_trap();  // sign, 7 digits, point, E+nn
  float back = zw::ToSingle(zw::NumericValue(text));
  double error = std::fabs(static_cast<double>(back) - v);
  if (error > 6e-7 * std::fabs(static_cast<double>(v)) + 1.5e-45)
    __builtin_trap();
  return 0;
}
