// The open-file entry behind a channel; shared by the file services and the
// record files, and by nothing else.
#ifndef ZW_COMMON_FILE_CHANNEL_H_
#define ZW_COMMON_FILE_CHANNEL_H_

#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "failure.h"
#include "file_services.h"
#include "text_fields.h"

namespace zw {

// Reading ahead is invisible to the run, so the read side uses a larger
// buffer than the 512 bytes that writing is bound to.
class Files::ChannelSource : public ByteSource {
 public:
  ChannelSource(Session& session, int fd) : session_(session), fd_(fd) {}

 protected:
  bool Refill() override {
    // A long stream of bytes the readers drop (NUL) must not hold a break.
    session_.CheckBreak();
    for (;;) {
      long got = session_.os().Read(fd_, buf_.data(), buf_.size());
      if (got == -EINTR) {
        session_.Check();
        continue;
      }
      if (got < 0) Fail(FailureFromErrno(static_cast<int>(-got)));
      if (got == 0) return false;
      pos_ = buf_.data();
      end_ = buf_.data() + got;
      return true;
    }
  }

 private:
  Session& session_;
  int fd_;
  std::array<char, 65536> buf_;
};

struct Files::Channel {
  using Kind = ChannelKind;
  Kind kind = Kind::kReading;
  std::string path;
  int fd = -1;
  std::unique_ptr<ChannelSource> source;  // reading
  std::string out;                        // writing: bytes not yet written
  bool cut = false;                       // writing: file cut to zero yet
  std::string replaces;    // writing a replacement: the name it will take
  int record_length = 0;   // records
  bool read_only = false;  // records
};

}  // namespace zw

#endif  // ZW_COMMON_FILE_CHANNEL_H_
