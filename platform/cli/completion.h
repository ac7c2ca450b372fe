#pragma once
// Shell completion: the scripts of the completion commands, and the answer of
// the hidden __complete command (candidates one per line, then ":<directive>").

#include <string>
#include <string_view>

#include "platform/cli/command.h"

namespace cv::cli {

inline constexpr std::string_view kCompleteCmdName = "__complete";
inline constexpr std::string_view kCompleteNoDescCmdName = "__completeNoDesc";

std::string BashCompletionScript(std::string_view program, bool descriptions);
std::string ZshCompletionScript(std::string_view program, bool descriptions);
std::string FishCompletionScript(std::string_view program, bool descriptions);
std::string PowerShellCompletionScript(std::string_view program, bool descriptions);

// The candidates for the last of `args` (the words typed after the program).
Completions GetCompletions(Command& root, const ArgList& args);

// "ShellCompDirectiveNoFileComp, ShellCompDirectiveNoSpace"-style name.
std::string DirectiveName(int directive);

}  // namespace cv::cli
