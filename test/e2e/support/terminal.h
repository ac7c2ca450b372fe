#pragma once
// Runs a program with a new pseudo-terminal as its controlling terminal (and
// standard input, or a pipe there), and types answers to its prompts there.

#include <string>
#include <utility>
#include <vector>

#include "test/e2e/support/process.h"

namespace cv::e2e {

struct TerminalAnswer {
  std::string prompt;  // text the program writes to standard error or the terminal
  std::string reply;   // typed, with a line break, once the terminal stops echoing
  // Typed as they are, without a line break, at the first prompts in turn
  // (the suspend character, say); `reply` answers the prompts after them.
  std::vector<std::string> keys = {};
  // A prompt is answered only once every process at the terminal sleeps, so
  // that processes started together have shown what they would at once.
  bool when_idle = false;
  // Typed before the program starts, as keys pressed ahead of its prompt.
  std::string ahead = {};
  // Keys typed as they are, each once its text shows (on standard error or
  // the terminal) after the text of the one before, and the terminal stops
  // echoing: a dialog answered key by key.
  std::vector<std::pair<std::string, std::string>> cues = {};
};

struct TerminalResult : ProcessResult {
  int prompts = 0;      // how many times the prompt appeared and was answered
  std::string echoed;   // what the terminal showed of the typing
  bool echo_at_exit = false;  // whether the terminal echoes once the program has ended
};

// Standard output and error are pipes. Standard input is the terminal, or
// with `in_on_pipe` a pipe that carries opts.in (else opts.in is ignored). A
// prompt that keeps the echo on is answered after a short wait all the same,
// so that `echoed` shows the fault. A reply of "\x03" types the interrupt
// character.
TerminalResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const TerminalAnswer& answer, const ProcessOptions& opts = {},
                             bool in_on_pipe = false);

}  // namespace cv::e2e
