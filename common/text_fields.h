// Text fields and number text: how the shared text files are written and
// read back, byte for byte.
//
// Numbers are single-precision values. A number is written as its number
// text (a sign position, then the digits, seven significant at most) followed
// by one blank: the number item. The field readers split a file into text
// fields and number fields at commas and line ends; the line reader takes one
// whole line. Reader and writer are deliberately not symmetrical: the file
// formats of the game depend on exactly these rules.
#ifndef ZW_COMMON_TEXT_FIELDS_H_
#define ZW_COMMON_TEXT_FIELDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zw {

inline constexpr char kCtrlZ = 0x1A;
inline constexpr std::string_view kCrLf = "\r\n";

// The number text of `v`: " 0", " 7", "-.25", " 1.234568E+07".
std::string NumberText(float v);

// The number item of `v`: its number text followed by one blank.
std::string NumberItem(float v);

// The slot text of player slot `slot`: its number text without the sign
// blank ("7" for slot 7), which names the slot's files.
std::string SlotText(int slot);

// The numeric value of `text`, in double precision. A text without digits
// at its start is 0. Throws Failure "Type mismatch" for a "%" or "&" type
// mark that does not fit the value.
double NumericValue(std::string_view text);

// Whether `text` is wholly a number: its numeric value reads every byte of
// it (blanks, tabs and line ends aside; a type mark at its end allowed) and
// at least one digit. "30", "&H1E", "1E1" and "30%" are; "3O", "0x1E", "&H"
// and "&" are not.
bool IsWholeNumber(std::string_view text);

// Rounds a double to single precision (nearest, ties to even), holding values
// beyond the single range at the largest finite value of their sign.
float ToSingle(double v);

// Text operations; positions count from 1, and counts are taken as 0 or more.
std::string LeftPart(std::string_view text, size_t n);
std::string RightPart(std::string_view text, size_t n);
std::string MiddlePart(std::string_view text, size_t start, size_t n);

// A stream of bytes the readers take apart. The end of the stream and a
// Ctrl-Z byte are both the end of the file; a Ctrl-Z is never consumed, and
// NUL bytes are dropped wherever they stand. The bytes come in blocks, which
// subclasses supply with Load().
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The next byte (0..255), or -1 at the end of the file.
  int Peek() {
    for (;;) {
      if (pos_ == end_ && !Load(-1)) return -1;
      unsigned char c = static_cast<unsigned char>(*pos_);
      if (c == 0) {
        ++pos_;
        continue;
      }
      return c == kCtrlZ ? -1 : c;
    }
  }
  // Consumes the byte that Peek() returned (never the end).
  void Advance() { ++pos_; }

  // Where the reading stands, to read again from there with Rewind(): a
  // reader that must know a field's length before it keeps its bytes reads
  // the field twice rather than hold it twice.
  struct Mark {
    int64_t block;
    size_t index;
  };
  Mark Tell() const { return {block_, static_cast<size_t>(pos_ - base_)}; }
  void Rewind(const Mark& mark);

  // Bytes that end a run of Scan; NUL and Ctrl-Z are always among them.
  using StopSet = std::array<bool, 256>;
  static StopSet MakeStopSet(std::string_view stops);

  // Hands `take` the bytes up to the next byte of `stop` or the end of the
  // file, in runs, dropping NUL bytes; that byte is not consumed.
  template <typename Take>
  void Scan(const StopSet& stop, Take&& take) {
    for (;;) {
      if (pos_ == end_ && !Load(-1)) return;
      const char* p = pos_;
      while (p != end_ && !stop[static_cast<unsigned char>(*p)]) ++p;
      if (p != pos_) take(pos_, static_cast<size_t>(p - pos_));
      pos_ = p;
      if (p == end_) continue;
      if (*p != '\0') return;
      ++pos_;  // NUL bytes are dropped wherever they stand
    }
  }

 protected:
  // Makes [base_, end_) the block `block` (-1: the next one), with pos_ at
  // its start and block_ naming it; false at the physical end.
  virtual bool Load(int64_t block) = 0;
  int64_t block_ = -1;
  const char* base_ = nullptr;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
};

// A ByteSource over bytes held in memory: one block.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) {
    block_ = 0;
    base_ = pos_ = bytes.data();
    end_ = bytes.data() + bytes.size();
  }

 protected:
  bool Load(int64_t) override { return false; }
};

// Field readers. Each throws Failure "Input past end of file" when the end of
// the file comes before the first byte of its field or line. A reader given
// `keep` returns at most the first `keep` bytes of what it read, and holds
// no more than that.
inline constexpr size_t kWhole = static_cast<size_t>(-1);
std::string ReadTextField(ByteSource& in, size_t keep = kWhole);
// `raw`, when given, receives the bytes of the number field as collected.
float ReadNumberField(ByteSource& in, std::string* raw = nullptr);
std::string ReadLine(ByteSource& in, size_t keep = kWhole);

// The first `head` and the last `tail` bytes of a line (both all of it when
// it is short enough), and its length: what a reader of a line's ends holds,
// whatever the line's length.
struct LineEnds {
  std::string head;
  std::string tail;
  size_t size = 0;
};
LineEnds ReadLineEnds(ByteSource& in, size_t head, size_t tail);

}  // namespace zw

#endif  // ZW_COMMON_TEXT_FIELDS_H_
