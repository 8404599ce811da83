#include "text_fields.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "failure.h"

namespace zw {
namespace {

bool IsInnerSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigitOf(char c, int base) {
  if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  if (base == 8) return c >= '0' && c <= '7';
  return c >= '0' && c <= '9';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// After a closing quote or a terminating blank: skip blanks, then take a
// comma, or a CR with the LF that follows it; anything else stays.
void FinishField(ByteSource& in) {
  int c = in.Peek();
  while (c == ' ') {
    in.Advance();
    c = in.Peek();
  }
  if (c == ',') {
    in.Advance();
  } else if (c == '\r') {
    in.Advance();
    if (in.Peek() == '\n') in.Advance();
  }
}

// Skips the blanks before a field; fails when the file ends first.
int StartField(ByteSource& in) {
  int c = in.Peek();
  while (c == ' ') {
    in.Advance();
    c = in.Peek();
  }
  if (c < 0) Fail(kInputPastEndOfFile);
  return c;
}

// An LF inside a field, and a CR directly after it, are dropped.
void DropLineFeed(ByteSource& in) {
  in.Advance();
  if (in.Peek() == '\r') in.Advance();
}

const ByteSource::StopSet kLineStops = ByteSource::MakeStopSet("\r\n");
const ByteSource::StopSet kQuotedStops = ByteSource::MakeStopSet("\"");
const ByteSource::StopSet kTextStops = ByteSource::MakeStopSet(",\r\n");
const ByteSource::StopSet kNumberStops = ByteSource::MakeStopSet(" ,\r\n");

}  // namespace

ByteSource::StopSet ByteSource::MakeStopSet(std::string_view stops) {
  StopSet set{};
  set[0] = true;
  set[static_cast<unsigned char>(kCtrlZ)] = true;
  for (char c : stops) set[static_cast<unsigned char>(c)] = true;
  return set;
}

void ByteSource::CopyUntil(std::string& out, const StopSet& stop) {
  for (;;) {
    if (pos_ == end_ && !Refill()) return;
    const char* p = pos_;
    while (p != end_ && !stop[static_cast<unsigned char>(*p)]) ++p;
    out.append(pos_, p);
    pos_ = p;
    if (p == end_) continue;
    if (*p != '\0') return;
    ++pos_;  // NUL bytes are dropped wherever they stand
  }
}

std::string NumberText(float v) {
  if (std::isnan(v) || v == 0) return " 0";
  if (std::isinf(v)) v = std::copysign(FLT_MAX, v);
  std::string out(1, v < 0 ? '-' : ' ');

  // Sixteen significant digits of the exact value, then seven by the eighth
  // digit alone.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(static_cast<double>(v)));
  char digits[8] = {buf[0], buf[2], buf[3], buf[4], buf[5], buf[6], buf[7], 0};
  int exp10 = std::atoi(buf + 18);  // of the first digit
  if (buf[8] >= '5') {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exp10;
    }
  }
  int n = 7;
  while (n > 1 && digits[n - 1] == '0') --n;
  int e = exp10 - (n - 1);  // exponent of the last kept digit
  std::string_view kept(digits, static_cast<size_t>(n));

  if (std::abs(e) <= 7 && e + n <= 7) {
    if (e + n >= 1) {
      size_t whole = static_cast<size_t>(std::min(e + n, n));
      out += kept.substr(0, whole);
      if (e > 0) out.append(static_cast<size_t>(e), '0');
      if (whole < kept.size()) {
        out += '.';
        out += kept.substr(whole);
      }
    } else {
      out += '.';
      out.append(static_cast<size_t>(-(e + n)), '0');
      out += kept;
    }
    return out;
  }
  out += kept[0];
  if (n > 1) {
    out += '.';
    out += kept.substr(1);
  }
  int shown = e + n - 1;
  char exp_text[16];
  std::snprintf(exp_text, sizeof exp_text, "E%c%02d", shown < 0 ? '-' : '+',
                std::abs(shown));
  out += exp_text;
  return out;
}

std::string NumberItem(float v) { return NumberText(v) + ' '; }

std::string SlotText(int slot) {
  return NumberText(static_cast<float>(slot)).substr(1);
}

namespace {

// What the numeric value reads of a text.
struct Scan {
  double value = 0;
  size_t end = 0;       // where it stopped: the type mark, if any
  bool digits = false;  // it read at least one digit
  bool fraction_or_exponent = false;
};

Scan ScanNumber(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
  auto skip_inner = [&] {
    while (i < t.size() && IsInnerSpace(t[i])) ++i;
  };
  auto at = [&](size_t k) { return k < t.size() ? t[k] : '\0'; };

  Scan scan;
  double& value = scan.value;
  bool& fraction_or_exponent = scan.fraction_or_exponent;
  if (at(i) == '&') {
    ++i;
    int base = 8;
    if ((at(i) | 0x20) == 'h') {
      base = 16;
      ++i;
    } else if ((at(i) | 0x20) == 'o') {
      ++i;
    }
    for (skip_inner(); IsDigitOf(at(i), base); skip_inner()) {
      value = value * base + DigitValue(t[i]);
      scan.digits = true;
      ++i;
    }
  } else {
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') {
      negative = t[i] == '-';
      ++i;
    }
    // Up to 19 significant digits count; later ones only shift the exponent.
    std::string significant;
    long exp10 = 0;
    auto take_digit = [&](char c, bool after_point) {
      scan.digits = true;
      if (significant.size() < 19) {
        if (c != '0' || !significant.empty()) significant += c;
        if (after_point) --exp10;
      } else if (!after_point) {
        ++exp10;
      }
    };
    for (skip_inner(); IsDigitOf(at(i), 10); skip_inner())
      take_digit(t[i++], false);
    if (at(i) == '.') {
      fraction_or_exponent = true;
      ++i;
      for (skip_inner(); IsDigitOf(at(i), 10); skip_inner())
        take_digit(t[i++], true);
    }
    char letter = static_cast<char>(at(i) | 0x20);
    if (letter == 'e' || letter == 'd') {
      fraction_or_exponent = true;
      ++i;
      skip_inner();
      bool exp_negative = false;
      if (at(i) == '+' || at(i) == '-') {
        exp_negative = t[i] == '-';
        ++i;
      }
      long exp = 0;
      for (skip_inner(); IsDigitOf(at(i), 10); skip_inner()) {
        if (exp < 100000) exp = exp * 10 + (t[i] - '0');
        ++i;
      }
      exp10 += exp_negative ? -exp : exp;
    }
    if (!significant.empty()) {
      std::string text = significant + "e" + std::to_string(exp10);
      value = std::strtod(text.c_str(), nullptr);
      if (negative) value = -value;
    }
  }

  scan.end = i;
  return scan;
}

}  // namespace

double NumericValue(std::string_view t) {
  Scan scan = ScanNumber(t);
  char mark = scan.end < t.size() ? t[scan.end] : '\0';
  if (mark == '%' && (scan.value != std::floor(scan.value) ||
                      scan.value < -32768 || scan.value > 32767)) {
    Fail(kTypeMismatch);
  }
  if (mark == '&' && scan.fraction_or_exponent) Fail(kTypeMismatch);
  return scan.value;
}

bool IsWholeNumber(std::string_view t) {
  Scan scan = ScanNumber(t);
  size_t i = scan.end;
  if (i < t.size() &&
      std::string_view("!#%&@").find(t[i]) != std::string_view::npos) {
    ++i;
  }
  while (i < t.size() && IsInnerSpace(t[i])) ++i;
  return scan.digits && i == t.size();
}

float ToSingle(double v) {
  if (std::isnan(v)) return 0;
  if (std::fabs(v) > FLT_MAX) return v > 0 ? FLT_MAX : -FLT_MAX;
  return static_cast<float>(v);
}

std::string LeftPart(std::string_view text, size_t n) {
  return std::string(text.substr(0, n));
}

std::string RightPart(std::string_view text, size_t n) {
  return n >= text.size() ? std::string(text)
                          : std::string(text.substr(text.size() - n));
}

std::string MiddlePart(std::string_view text, size_t start, size_t n) {
  if (start < 1 || start > text.size()) return {};
  return std::string(text.substr(start - 1, n));
}

std::string ReadTextField(ByteSource& in) {
  int c = StartField(in);
  std::string field;
  if (c == '"') {
    in.Advance();
    in.CopyUntil(field, kQuotedStops);
    if (in.Peek() == '"') in.Advance();
    FinishField(in);
    return field;
  }
  for (; c >= 0; c = in.Peek()) {
    if (c == ',') {
      in.Advance();
      break;
    }
    if (c == '\r') {
      in.Advance();
      if (in.Peek() == '\n') in.Advance();
      break;
    }
    if (c == '\n') {
      DropLineFeed(in);
      continue;
    }
    in.CopyUntil(field, kTextStops);
  }
  size_t first = field.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = field.find_last_not_of(' ');
  return field.substr(first, last + 1 - first);
}

float ReadNumberField(ByteSource& in, std::string* raw_out) {
  int c = StartField(in);
  std::string raw;
  for (; c >= 0; c = in.Peek()) {
    if (c == ',') {
      in.Advance();
      break;
    }
    if (c == '\r') {
      in.Advance();
      if (in.Peek() == '\n') in.Advance();
      break;
    }
    if (c == ' ') {
      FinishField(in);
      break;
    }
    if (c == '\n') {
      DropLineFeed(in);
      continue;
    }
    in.CopyUntil(raw, kNumberStops);
  }
  float value = ToSingle(NumericValue(raw));
  if (raw_out != nullptr) *raw_out = std::move(raw);
  return value;
}

std::string ReadLine(ByteSource& in) {
  int c = in.Peek();
  if (c < 0) Fail(kInputPastEndOfFile);
  std::string line;
  for (in.CopyUntil(line, kLineStops); (c = in.Peek()) >= 0;
       in.CopyUntil(line, kLineStops)) {
    in.Advance();
    if (c == '\r') {
      if (in.Peek() == '\n') in.Advance();
      break;
    }
    // An LF inside the line is a byte of it, and so is a CR right after it.
    line += '\n';
    if (in.Peek() == '\r') {
      line += '\r';
      in.Advance();
    }
  }
  return line;
}

}  // namespace zw
