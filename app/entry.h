// The program's entry: the "/ih" switch, then the scheme's whole lifetime.
#ifndef VISTAMORPH_APP_ENTRY_H_
#define VISTAMORPH_APP_ENTRY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window_system.h"

namespace vistamorph {

class TClassMainForm_4B85BF8;

// The program as the window system names it: the product name of the
// version record, the project's version and its desktop entry's name.
window::ProgramIdentity Identity();

// The first argument after the program's path, with a pair of enclosing
// double quotes removed; empty when there is none.
std::string FirstArgument(int argc, char** argv);
std::string RemoveEnclosingQuotes(const std::string& argument);
// Exactly "/ih": case-sensitive, nothing added.
bool IsInfoSwitch(const std::string& argument);

// The files named on the command line ("Open With"): every argument after
// the program's path, made absolute, in their order.
std::vector<std::string> FileArguments(int argc, char** argv);

// The size and the quality chosen on the command line; 0 where none was.
struct Choice {
  int32_t width = 0;
  int32_t height = 0;
  int32_t quality = 0;
  bool Any() const { return width != 0 || quality != 0; }
};

// What the command line asks for, once the program's own options are read.
struct Options {
  enum Action { kRun, kHelp, kUsageError } action = kRun;
  Choice choice;
  std::string error;  // for kUsageError, one line
};

// What --help prints.
extern const char kUsageText[];

// Takes the program's own options (--size, --quality, --help) out of argv,
// so that Qt's options and the files are left, in their order. Any other
// argument stays: Qt takes its own options, which may have two dashes too,
// and the rest name files. A size is one of the window's three.
Options TakeOptions(int& argc, char** argv);

// Checks the chosen size and sets the quality field and its arrows, as a
// click and typing would leave them. Needs events on (after Start).
void ApplyChoice(TClassMainForm_4B85BF8& scheme, const Choice& choice);

// Shows the info box for the switch, or builds the scheme, starts it, runs
// the loop and destroys the scheme. `files` wait in the window for the
// user's Enter, or with a `choice` reach it at once, like one drop once it
// is shown. Returns the exit code. Needs the window system.
int RunProgram(const std::string& first_argument,
               std::vector<std::string> files = {}, const Choice& choice = {});

// Counts the schemes built, so that a test can tell the switch built none.
int SchemesBuilt();

}  // namespace vistamorph

#endif  // VISTAMORPH_APP_ENTRY_H_
