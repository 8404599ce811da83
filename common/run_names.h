// The names a run gives what it makes for a while in a folder it shares:
// ".zw-" and then a part of the run's own, which no game, board or
// operator chooses. Every program's start-of-run clean-up, the dry run's
// checks and the kept players' folders tell them apart by these rules.
#ifndef ZW_COMMON_RUN_NAMES_H_
#define ZW_COMMON_RUN_NAMES_H_

#include <string>
#include <string_view>

namespace zw {

inline constexpr std::string_view kRunNamePrefix = ".zw-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
inline constexpr std::string_view kGoneSuffix = ".gone";

// Whether `name` is one of the run's own names.
inline bool IsRunName(std::string_view name) {
  return name.size() > kRunNamePrefix.size() &&
         name.starts_with(kRunNamePrefix);
}

// A file written privately before it takes its name:
// ".zw-XXXXXXXXXXXX.tmp", `random` being the run's random part.
inline std::string TemporaryName(std::string_view random) {
  return std::string(kRunNamePrefix) + std::string(random) +
         std::string(kTemporarySuffix);
}
inline bool IsTemporaryName(std::string_view name) {
  return name.size() > kRunNamePrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kRunNamePrefix) && name.ends_with(kTemporarySuffix);
}

// The name under which a file taken away from the game directory is judged
// before it is deleted: ".zw-NAME.gone".
inline std::string GoneName(std::string_view name) {
  return std::string(kRunNamePrefix) + std::string(name) +
         std::string(kGoneSuffix);
}
inline bool IsGoneName(std::string_view name) {
  return name.size() > kRunNamePrefix.size() + kGoneSuffix.size() &&
         name.starts_with(kRunNamePrefix) && name.ends_with(kGoneSuffix);
}
// The name a gone name was given for.
inline std::string_view GoneNameOf(std::string_view gone) {
  return gone.substr(kRunNamePrefix.size(),
                     gone.size() - kRunNamePrefix.size() - kGoneSuffix.size());
}

}  // namespace zw

#endif  // ZW_COMMON_RUN_NAMES_H_
