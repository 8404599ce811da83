// libFuzzer target: the numeric value of any text ends in a number or a
// "Type mismatch", never in a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure.h"
#include "text_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    zw::ToSingle(zw::NumericValue(text));
  } catch (const zw::Failure& f) {
    if (f.number != zw::kTypeMismatch) __builtin_trap();
  }
  return 0;
}
