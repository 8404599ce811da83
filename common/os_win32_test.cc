// What the Windows implementation of Os stands on, where the contract
// suite cannot reach it: the command line as the system holds it.
#include "os_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zw::win32 {
namespace {

TEST(CommandLine, IsSplitAsTheCRuntimeSplitsArgv) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> args;
  };
  for (const Case& c : std::vector<Case>{
           {L"zwdaily.exe", {L"zwdaily.exe"}},
           // A folder of any script, with and without quotes.
           {L"zwdaily --keep-removed D:\\BBS\\Игроки",
            {L"zwdaily", L"--keep-removed", L"D:\\BBS\\Игроки"}},
           {L"zwdaily --restore \"D:\\Παίκτες παλιοί\\2024-03-15\\7\"",
            {L"zwdaily", L"--restore", L"D:\\Παίκτες παλιοί\\2024-03-15\\7"}},
           // The program's name keeps its backslashes and loses its
           // quotes; blanks and tabs between arguments count once.
           {L"\"C:\\Program Files\\zw\\zwdaily.exe\"  \t -n",
            {L"C:\\Program Files\\zw\\zwdaily.exe", L"-n"}},
           // A quote in the middle groups; a trailing blank makes no
           // argument; an empty pair is an empty argument.
           {L"p a\"b c\"d \"\" ", {L"p", L"ab cd", L""}},
           // Backslashes are themselves but before a quote: 2n give n and
           // the quote groups, 2n+1 give n and a quote.
           {L"p C:\\dir\\ a\\\\\"b c\" d\\\"e \\\\\\\"f",
            {L"p", L"C:\\dir\\", L"a\\b c", L"d\"e", L"\\\"f"}},
           // A folder that ends with a backslash, in quotes: the backslash
           // and the quote make a quote.
           {L"p \"D:\\kept\\\" -n", {L"p", L"D:\\kept\" -n"}},
           // Two quotes inside quotes are one; a quote left open runs to
           // the end.
           {L"p \"a\"\"b\" \"c d", {L"p", L"a\"b", L"c d"}},
       }) {
    EXPECT_EQ(SplitCommandLine(c.line), c.args);
  }
}

}  // namespace
}  // namespace zw::win32
