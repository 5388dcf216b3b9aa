// The program's entry: the "/ih" switch, then the scheme's whole lifetime.
#ifndef VISTAMORPH_APP_ENTRY_H_
#define VISTAMORPH_APP_ENTRY_H_

#include <string>
#include <vector>

#include "platform/window/window_system.h"

namespace vistamorph {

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

// Shows the info box for the switch, or builds the scheme, starts it, runs
// the loop and destroys the scheme. `files` reach the window like one drop
// once it is shown. Returns the exit code. Needs the window system.
int RunProgram(const std::string& first_argument,
               std::vector<std::string> files = {});

// Counts the schemes built, so that a test can tell the switch built none.
int SchemesBuilt();

}  // namespace vistamorph

#endif  // VISTAMORPH_APP_ENTRY_H_
