#include "app/entry.h"

#include <filesystem>
#include <system_error>

#include "app/scheme.h"
#include "platform/window/dialogs.h"
#include "platform/window/drop_notice.h"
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

std::vector<std::string> FileArguments(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::error_code error;
    const std::filesystem::path path =
        std::filesystem::absolute(argv[i], error);
    files.push_back(error ? std::string(argv[i]) : path.string());
  }
  return files;
}

bool IsInfoSwitch(const std::string& argument) { return argument == "/ih"; }

int SchemesBuilt() { return schemes_built; }

int RunProgram(const std::string& first_argument,
               std::vector<std::string> files) {
  // The program's own texts are Russian, so Qt's must be too.
  window::LoadToolkitTranslation("ru");
  if (IsInfoSwitch(first_argument)) {
    window::ShowMessageBox(nullptr, "Сделано в Linkwork.", "Linkwork Info", 0,
                           0);
    return 0;
  }
  auto scheme = std::make_unique<TClassMainForm_4B85BF8>();
  ++schemes_built;
  scheme->MainForm->Start();
  // Handled from the loop, like a drop, after the window has been shown.
  if (!files.empty()) {
    window::PostDropNotice(scheme->MainForm->Control(), std::move(files));
  }
  window::RunLoop();
  scheme.reset();
  return 0;
}

}  // namespace vistamorph
