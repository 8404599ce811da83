// Clock, random generator and console.
//
// The date text ("03-07-1994") and the time text ("21:07:45") are read anew
// at each request; the seconds value seeds the random generator of the daily
// draw. The console writes at its cursor, beginning a new row before a text
// that does not fit the rest of the current one. No program starts a command
// interpreter: what the programs need of one is done in the program.
#ifndef ZW_COMMON_CLOCK_CONSOLE_H_
#define ZW_COMMON_CLOCK_CONSOLE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os.h"
#include "session.h"

namespace zw {

// Month "-" day "-" year, ten characters.
std::string DateText(const LocalTime& t);
// Hour ":" minute ":" second, rounded at half a second (23:59:59.50 gives
// "24:00:00").
std::string TimeText(const LocalTime& t);
// Seconds since midnight with hundredths.
float SecondsValue(const LocalTime& t);

inline std::string DateText(Session& s) { return DateText(s.os().Now()); }
inline std::string TimeText(Session& s) { return TimeText(s.os().Now()); }
inline float SecondsValue(Session& s) { return SecondsValue(s.os().Now()); }

// The 24-bit generator of the daily draw.
class Random {
 public:
  // Sets bits 8 to 23 of the state from the seed's double-precision form;
  // bits 0 to 7 keep their value.
  void Seed(double x);
  // Steps the state and returns the new value, 0 <= g < 1.
  float Next();
  // The value of the current state, without stepping.
  float Current() const;
  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = 327680;
};

// The text console of 80 columns.
class Console {
 public:
  explicit Console(Session& session) : session_(session) {}

  // Writes `text` at the cursor. On a terminal its control characters,
  // which could come from a player's name, are shown as "?" (Printable:
  // 0x00 to 0x1F, 0x7F, and 0x80 to 0x9F where they can be controls);
  // anywhere else every byte passes unchanged.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteNumberLine(float value);
  // Writes one line on standard error: a warning that does not end the run.
  void Warn(std::string_view line);

 private:
  void Put(std::string_view bytes);
  bool Terminal();
  // Appends `text` as it shows at the cursor, and moves the cursor on.
  void Compose(std::string_view text, std::string* out);
  Session& session_;
  int column_ = 1;
  std::optional<bool> terminal_;
};

}  // namespace zw

#endif  // ZW_COMMON_CLOCK_CONSOLE_H_
