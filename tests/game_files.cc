#include "game_files.h"

#include "text_fields.h"

namespace zw::e2e {

std::string Record(std::string_view name, std::string_view date) {
  std::string r(name);
  r.resize(20, ' ');
  return r + std::string(date);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string PlayerFile(std::string_view name, float level, float experience,
                       float days, std::string_view leading, bool marker) {
  std::vector<std::string> f;
  if (marker) f.push_back("*");
  f.push_back(std::string(leading));
  f.push_back(std::string(name));
  for (int field = 3; field <= 19; ++field) {
    float v = field == 4    ? level
              : field == 13 ? experience
              : field == 19 ? days
                            : 99;
    f.push_back(NumberItem(v));
  }
  return Lines(f);
}

}  // namespace zw::e2e
