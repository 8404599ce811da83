#include "text_fields.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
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

// Where a field ends, for every reader: at `c`, the byte before the
// reader, a comma is taken, or a CR with the LF that follows it. Whether
// `c` was such an end.
bool TakeFieldEnd(ByteSource& in, int c) {
  if (c == ',') {
    in.Advance();
    return true;
  }
  if (c == '\r') {
    in.Advance();
    if (in.Peek() == '\n') in.Advance();
    return true;
  }
  return false;
}

// After a closing quote or a terminating blank: skip blanks, then take a
// field's end; anything else stays.
void FinishField(ByteSource& in) {
  int c = in.Peek();
  while (c == ' ') {
    in.Advance();
    c = in.Peek();
  }
  TakeFieldEnd(in, c);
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

void ByteSource::Rewind(const Mark& mark) {
  if (mark.block != block_ && !Load(mark.block)) {
    pos_ = end_;  // the file is shorter than it was
    return;
  }
  pos_ = base_ + std::min(mark.index, static_cast<size_t>(end_ - base_));
}

std::string NumberText(float v) {
  if (std::isnan(v) || v == 0) return " 0";
  if (std::isinf(v)) v = std::copysign(FLT_MAX, v);
  std::string out(1, v < 0 ? '-' : ' ');

  // A whole number of seven digits or fewer (a slot, a level, most of the
  // game's numbers) is its digits: no rounding, no trailing zeros lost, the
  // plain form.
  float magnitude = std::fabs(v);
  if (magnitude < 1e7f && magnitude == std::trunc(magnitude)) {
    char buf[8];
    char* end =
        std::to_chars(buf, buf + sizeof buf, static_cast<int32_t>(magnitude))
            .ptr;
    out.append(buf, end);
    return out;
  }

  // Sixteen significant digits of the exact value, then seven by the eighth
  // digit alone.
  // (The C library's formatting: the rare case, and the programs need no
  // more of the C++ library's floating-point text than that.)
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15e", static_cast<double>(magnitude));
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
  out += 'E';
  out += shown < 0 ? '-' : '+';
  int magnitude_of_exp = std::abs(shown);
  if (magnitude_of_exp >= 100)
    out += static_cast<char>('0' + magnitude_of_exp / 100);
  out += static_cast<char>('0' + magnitude_of_exp / 10 % 10);
  out += static_cast<char>('0' + magnitude_of_exp % 10);
  return out;
}

std::string NumberItem(float v) { return NumberText(v) + ' '; }

std::string SlotText(int slot) {
  char buf[16];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, slot).ptr);
}

namespace {

// The double nearest to the `count` significant digits `digits` times ten
// to the `exp10`.
double DecimalValue(char* digits, size_t count, long exp10) {
  // Up to fifteen digits and a power of ten of 22 or less are exact in a
  // double: one multiplication or division rounds once, as a correct
  // reading does.
  static constexpr double kPowers[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (count <= 15 && exp10 >= -22 && exp10 <= 22) {
    int64_t whole = 0;
    for (size_t i = 0; i < count; ++i) whole = whole * 10 + (digits[i] - '0');
    double mantissa = static_cast<double>(whole);
    return exp10 < 0 ? mantissa / kPowers[-exp10] : mantissa * kPowers[exp10];
  }
  // Otherwise the C library reads it (the rare case: a long or a far
  // number), so the programs need no more of it than that.
  char* end = digits + count;
  *end++ = 'e';
  *std::to_chars(end, digits + 47, exp10).ptr = '\0';
  return std::strtod(digits, nullptr);
}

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
    char text[48];  // the significant digits, then "e" and the exponent
    size_t significant = 0;
    long exp10 = 0;
    auto take_digit = [&](char c, bool after_point) {
      scan.digits = true;
      if (significant < 19) {
        if (c != '0' || significant != 0) text[significant++] = c;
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
    if (significant != 0) {
      value = DecimalValue(text, significant, exp10);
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

namespace {

// The grammars of the three readers, handing the bytes they collect to
// `take` in runs; each reader runs its grammar once to measure and once to
// keep.

// A text field from its first byte `c`; true when it was quoted.
template <typename Take>
bool TextFieldBytes(ByteSource& in, int c, Take&& take) {
  if (c == '"') {
    in.Advance();
    in.Scan(kQuotedStops, take);
    if (in.Peek() == '"') in.Advance();
    FinishField(in);
    return true;
  }
  for (; c >= 0; c = in.Peek()) {
    if (TakeFieldEnd(in, c)) break;
    if (c == '\n') {
      DropLineFeed(in);
      continue;
    }
    in.Scan(kTextStops, take);
  }
  return false;
}

template <typename Take>
void NumberFieldBytes(ByteSource& in, int c, Take&& take) {
  for (; c >= 0; c = in.Peek()) {
    if (TakeFieldEnd(in, c)) break;
    if (c == ' ') {
      FinishField(in);
      break;
    }
    if (c == '\n') {
      DropLineFeed(in);
      continue;
    }
    in.Scan(kNumberStops, take);
  }
}

template <typename Take>
void LineBytes(ByteSource& in, Take&& take) {
  int c;
  for (in.Scan(kLineStops, take); (c = in.Peek()) >= 0;
       in.Scan(kLineStops, take)) {
    in.Advance();
    if (c == '\r') {
      if (in.Peek() == '\n') in.Advance();
      break;
    }
    // An LF inside the line is a byte of it, and so is a CR right after it.
    take("\n", 1);
    if (in.Peek() == '\r') {
      take("\r", 1);
      in.Advance();
    }
  }
}

// Keeps bytes [from, from + size) of what a grammar collects, in a string
// of exactly that size.
class Keeper {
 public:
  Keeper(size_t from, size_t size) : from_(from), end_(from + size) {
    out_.reserve(size);
  }
  void operator()(const char* p, size_t n) {
    size_t lo = std::max(at_, from_);
    size_t hi = std::min(at_ + n, end_);
    if (lo < hi) out_.append(p + (lo - at_), hi - lo);
    at_ += n;
  }
  std::string Take() { return std::move(out_); }

 private:
  size_t from_, end_;
  size_t at_ = 0;
  std::string out_;
};

}  // namespace

std::string ReadTextField(ByteSource& in, size_t keep) {
  int c = StartField(in);
  ByteSource::Mark start = in.Tell();
  // The field loses its leading blanks and tabs and its trailing blanks,
  // unless it is quoted. A few bytes to keep are kept as they come; a longer
  // field is measured first, then read again into a string of its size.
  bool quoted = c == '"';
  bool few = keep <= 256;
  std::string kept;
  size_t size = 0;
  size_t first = quoted ? 0 : kWhole;  // the first byte kept
  size_t last_end = 0;  // after the last byte that is not a blank
  TextFieldBytes(in, c, [&](const char* p, size_t n) {
    for (size_t i = 0; first == kWhole && i < n; ++i) {
      if (p[i] != ' ' && p[i] != '\t') first = size + i;
    }
    size_t j = n;
    while (j > 0 && p[j - 1] == ' ') --j;
    if (j > 0) last_end = size + j;
    if (few && first != kWhole && kept.size() < keep) {
      size_t from = first > size ? first - size : 0;
      kept.append(p + from, std::min(n - from, keep - kept.size()));
    }
    size += n;
  });
  if (quoted) last_end = size;
  if (first == kWhole || last_end <= first) return {};
  size_t length = std::min(last_end - first, keep);
  if (few) {
    kept.resize(length);
    return kept;
  }
  in.Rewind(start);
  Keeper whole(first, length);
  TextFieldBytes(in, c, whole);
  return whole.Take();
}

float ReadNumberField(ByteSource& in, std::string* raw_out) {
  int c = StartField(in);
  ByteSource::Mark start = in.Tell();
  // A short field is kept as it comes; a long one is measured, then read
  // again into a string of its size.
  constexpr size_t kShort = 64;
  std::string raw;
  size_t size = 0;
  NumberFieldBytes(in, c, [&](const char* p, size_t n) {
    if (size + n <= kShort) raw.append(p, n);
    size += n;
  });
  if (size > kShort) {
    in.Rewind(start);
    Keeper kept(0, size);
    NumberFieldBytes(in, c, kept);
    raw = kept.Take();
  }
  float value = ToSingle(NumericValue(raw));
  if (raw_out != nullptr) *raw_out = std::move(raw);
  return value;
}

std::string ReadLine(ByteSource& in, size_t keep) {
  if (in.Peek() < 0) Fail(kInputPastEndOfFile);
  ByteSource::Mark start = in.Tell();
  size_t size = 0;
  LineBytes(in, [&](const char*, size_t n) { size += n; });
  if (std::min(size, keep) == 0) return {};
  in.Rewind(start);
  Keeper kept(0, std::min(size, keep));
  LineBytes(in, kept);
  return kept.Take();
}

LineEnds ReadLineEnds(ByteSource& in, size_t head, size_t tail) {
  if (in.Peek() < 0) Fail(kInputPastEndOfFile);
  LineEnds ends;
  LineBytes(in, [&](const char* p, size_t n) {
    ends.size += n;
    if (ends.head.size() < head) {
      ends.head.append(p, std::min(n, head - ends.head.size()));
    }
    if (n >= tail) {
      ends.tail.assign(p + n - tail, tail);
    } else {
      ends.tail.append(p, n);
      if (ends.tail.size() > tail) ends.tail.erase(0, ends.tail.size() - tail);
    }
  });
  return ends;
}

}  // namespace zw
