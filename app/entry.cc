#include "app/entry.h"

#include "app/scheme.h"
#include "platform/window/dialogs.h"
#include "platform/window/window_system.h"
#include "resources/resources.h"

namespace vistamorph {
namespace {

int schemes_built = 0;

}  // namespace

window::ProgramIdentity Identity() {
  return {resources::kVersionRecord.product_name, VM_VERSION, VM_APP_ID};
}

std::string RemoveEnclosingQuotes(const std::string& argument) {
  if (argument.size() >= 2 && argument.front() == '"' &&
      argument.back() == '"') {
    return argument.substr(1, argument.size() - 2);
  }
  return argument;
}

std::string FirstArgument(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return std::string();
  return RemoveEnclosingQuotes(argv[1]);
}

bool IsInfoSwitch(const std::string& argument) { return argument == "/ih"; }

int SchemesBuilt() { return schemes_built; }

int RunProgram(const std::string& first_argument) {
  if (IsInfoSwitch(first_argument)) {
    window::ShowMessageBox(nullptr, "Сделано в Linkwork.", "Linkwork Info", 0,
                           0);
    return 0;
  }
  auto scheme = std::make_unique<TClassMainForm_4B85BF8>();
  ++schemes_built;
  scheme->MainForm->Start();
  window::RunLoop();
  scheme.reset();
  return 0;
}

}  // namespace vistamorph
