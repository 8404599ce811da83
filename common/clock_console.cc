#include "clock_console.h"

#include <cstdio>
#include <cstring>

#include "failure.h"
#include "text_fields.h"

namespace zw {
namespace {

constexpr int kColumns = 80;

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::string DateText(const LocalTime& t) {
  std::string century = t.year - 1900 < 100 ? "19" : "20";
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + century +
         TwoDigits(((t.year % 100) + 100) % 100);
}

std::string TimeText(const LocalTime& t) {
  int hour = t.hour, minute = t.minute, second = t.second;
  if (t.microsecond / 10000 >= 50) ++second;
  if (second == 60) {
    second = 0;
    ++minute;
  }
  if (minute == 60) {
    minute = 0;
    ++hour;
  }
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

float SecondsValue(const LocalTime& t) {
  int whole = (t.hour * 60 + t.minute) * 60 + t.second;
  return static_cast<float>(whole + (t.microsecond / 10000) / 100.0);
}

void Random::Seed(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  uint32_t mixed = static_cast<uint32_t>((bits >> 32) ^ (bits >> 48)) & 0xFFFF;
  state_ = (mixed << 8) | (state_ & 0xFF);
}

float Random::Next() {
  state_ = (state_ * 16598013u + 12820163u) & 0xFFFFFF;
  return Current();
}

float Random::Current() const {
  return static_cast<float>(state_) / 16777216.0f;
}

void Console::Put(std::string_view bytes) {
  // A console that cannot be written (a closed or full log) must not stop
  // the maintenance of the game files.
  session_.os().ConsoleWrite(bytes);
}

bool Console::Terminal() {
  // Asked once: standard output does not change during a run.
  if (!terminal_) terminal_ = session_.os().ConsoleIsTerminal();
  return *terminal_;
}

void Console::Warn(std::string_view line) {
  session_.os().ErrorWrite(std::string(line) + "\n");
}

void Console::Compose(std::string_view text, std::string* out) {
  session_.Check();
  std::string shown;
  if (Terminal()) {
    // C0 and C1 controls: 0x9B alone starts a control sequence on many
    // terminals.
    shown = Printable(text);
    text = shown;
  }
  if (column_ > 1 && column_ - 1 + static_cast<int>(text.size()) > kColumns) {
    *out += '\n';
    column_ = 1;
  }
  out->append(text);
  column_ = 1 + static_cast<int>((column_ - 1 + text.size()) % kColumns);
}

void Console::Write(std::string_view text) {
  std::string out;
  Compose(text, &out);
  Put(out);
}

void Console::WriteLine(std::string_view text) {
  // One write for the line and its end.
  std::string out;
  Compose(text, &out);
  out += '\n';
  Put(out);
  column_ = 1;
}

void Console::WriteNumberLine(float value) { WriteLine(NumberItem(value)); }

}  // namespace zw
