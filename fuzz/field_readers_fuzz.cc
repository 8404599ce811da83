// libFuzzer target: the text-field, number-field and line readers (whole,
// in part and by their ends) over any bytes. The first byte picks the order of
// readers; every read consumes at least one byte or ends the file, so the loop
// ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure.h"
#include "text_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned order = data[0];
  zw::StringSource in(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  for (size_t round = 0; round <= size; ++round) {
    try {
      switch ((order >> (3 * (round % 2))) & 7) {
        case 0:
          zw::ReadTextField(in);
          break;
        case 1:
          zw::ReadNumberField(in);
          break;
        case 2:
          zw::ReadTextField(in, 2);
          break;
        case 3:
          zw::ReadLineEnds(in, 3, 2);
          break;
        case 4:
          zw::ReadTextField(in, 0);
          break;
        default:
          zw::ReadLine(in);
          break;
      }
    } catch (const zw::Failure& f) {
      if (f.number == zw::kInputPastEndOfFile) return 0;
      if (f.number != zw::kTypeMismatch) __builtin_trap();
    }
  }
  __builtin_trap();  // more reads than bytes: a reader did not move on
}
