#include "app/road_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "picture/bitmap.h"
#include "platform/file/file.h"
#include "platform/window/dialogs.h"
#include "platform/window/window_system.h"
#include "road/formats.h"
#include "road/road.h"
#include "ui/save_dialog.h"

namespace vistamorph {
namespace {

constexpr int kWarningIcon = 3;
constexpr char kCaption[] = "Vistamorph";
constexpr size_t kMostListed = 20;

// ".bmp, .png и .gif": the extensions the loader's table gives, for the user.
std::string RussianList(const std::vector<std::string_view>& extensions) {
  std::string text;
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) text += i + 1 == extensions.size() ? " и " : ", ";
    text += extensions[i];
  }
  return text;
}

}  // namespace

bool IsReadableName(const std::string& path) {
  return road::FormatOfFile(path) != nullptr;
}

namespace {

std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The system's words where we have none of our own.
std::string SystemWords(int error) {
  const char* text = std::strerror(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace

namespace {

// Control characters written as \n, \t or \xHH, so that a text stays on
// one line.
std::string OneLine(const std::string& text) {
  std::string shown;
  for (const unsigned char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// What the picture readers say of a picture past the memory limit: "W x H
// is larger than the memory limit", or that decoding would need more.
constexpr std::string_view kPastLimit = " is larger than the memory limit";
constexpr std::string_view kNeedsMore = "more than the memory limit";

// A reader's refusal for the user. A picture too big is not damaged, and
// says so in our words; any other refusal names what is wrong with the
// file in the reader's words, which only the reader knows.
std::string RefusalWords(const std::string& refusal) {
  const std::string_view text = refusal;
  if (text.ends_with(kPastLimit)) {
    return "картинка " +
           OneLine(refusal.substr(0, refusal.size() - kPastLimit.size())) +
           " слишком велика: больше предела памяти программы";
  }
  if (text.ends_with(kNeedsMore)) {
    return "картинке нужно больше памяти, чем позволяет предел программы";
  }
  std::string words = "файл повреждён или это не картинка своего типа";
  if (!refusal.empty()) words += " (" + OneLine(refusal) + ")";
  return words;
}

}  // namespace

std::string ShownName(const std::string& path) {
  return OneLine(LastPart(path));
}

std::string UnreadableReason(const std::string& path,
                             const std::string& refusal) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        return "файл не найден";
      case EACCES:
        return "нет доступа к папке файла";
      default:
        return SystemWords(errno);
    }
  }
  if (S_ISDIR(info.st_mode)) return "это папка, а не файл";
  if (!S_ISREG(info.st_mode)) return "это не обычный файл";
  if (!IsReadableName(path)) {
    return "файлы такого типа программа не читает (она читает " +
           RussianList(ReadableExtensions()) + ")";
  }
  const int handle = file::OpenRead(path);
  if (handle < 0) {
    return errno == EACCES ? "нет прав на чтение файла" : SystemWords(errno);
  }
  file::Close(handle);
  if (info.st_size == 0) return "файл пуст";
  return RefusalWords(refusal);
}

bool IsWritableName(const std::string& path) {
  return WritableFormatOfName(LastPart(path)) != nullptr;
}

std::string SaveFailureReason(const std::string& path, int error) {
  if (!IsWritableName(path)) {
    return "программа записывает только файлы " +
           RussianList(WritableExtensions());
  }
  switch (error) {
    case EACCES:
    case EPERM:
      return "нет прав на запись в папку «" + ShownName(Folder(path)) + "»";
    case EROFS:
      return "эта папка открыта только для чтения";
    case ENOSPC:
      return "на диске не осталось места";
    case EDQUOT:
      return "исчерпана дисковая квота";
    case EFBIG:
      return "файл слишком велик для этого места";
    case ENOENT:
    case ENOTDIR: {
      // Also what /proc and its like answer to a new file.
      struct stat folder {};
      const bool there =
          ::stat(Folder(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
      return there ? "в этой папке нельзя создавать файлы" : "такой папки нет";
    }
    case EISDIR:
      return "под этим именем уже есть папка";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case ENOMEM:
      return "не хватило памяти";
    case EINVAL:
      return "нечего записывать";
    default:
      return SystemWords(error);
  }
}

std::string ProposedName(const std::string& path, int32_t width,
                         int32_t height) {
  std::string stem = LastPart(path);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem + "-" + std::to_string(width) + "x" + std::to_string(height);
}

std::string BatchTitle(int32_t number, int32_t count) {
  std::string title = "Сохранить как..";
  if (count > 1) {
    title +=
        " (" + std::to_string(number) + " из " + std::to_string(count) + ")";
  }
  return title;
}

std::string FilesWord(int32_t n) {
  const int32_t last_two = n % 100;
  const int32_t last = n % 10;
  if (last_two >= 11 && last_two <= 14) return "файлов";
  if (last == 1) return "файл";
  if (last >= 2 && last <= 4) return "файла";
  return "файлов";
}

std::string SkipQuestion(int32_t left) {
  const std::string files = std::to_string(left) + " " + FilesWord(left);
  return "Осталось ещё " + files +
         " этого перетаскивания.\n\nПропустить остальные " + files +
         " или продолжить со следующего?";
}

void TRoadReport::DropStart(TData& data, uint16_t) {
  failures_.clear();
  count_ = data.Type() == DataKind::Integer ? ToInteger(data) : 0;
  number_ = 0;
  skip_rest_ = false;
}

void TRoadReport::Dropped(TData& data, uint16_t) {
  if (window::QuitRequested()) {
    data = TData::Null();
    return;
  }
  ++number_;
  // Skipped at the user's word: neither read nor listed.
  if (skip_rest_) {
    data = TData::Null();
    return;
  }
  current_path_ = ToText(data);
  loaded_ = false;
  cancelled_ = false;
  if (Dialog != nullptr) Dialog->Title = BatchTitle(number_, count_);
  std::string reason;
  std::string refusal;
  try {
    TData path = TData::String(current_path_);
    FireEvent(Road, path);
    if (!loaded_ && path.Type() == DataKind::String) {
      refusal = ToText(path);
      if (refusal == current_path_) refusal.clear();  // no loader answered
    }
  } catch (const std::bad_alloc&) {
    reason = "не хватило памяти";
  } catch (const std::exception& failure) {
    reason = failure.what();
    if (reason.empty()) reason = "ошибка при обработке";
  } catch (...) {
    reason = "ошибка при обработке";
  }
  data = TData::Null();
  // Abandoned on the way: the program is closing.
  if (window::QuitRequested()) return;
  if (reason.empty() && !loaded_) {
    reason = UnreadableReason(current_path_, refusal);
  }
  if (!reason.empty()) failures_.push_back({current_path_, reason});
  const int32_t left = count_ - number_;
  if (cancelled_ && left > 0) {
    // The safe answer, also Escape's, goes on: skipping one file stays one
    // key.
    skip_rest_ =
        window::AskChoice(window::MainWindow(), SkipQuestion(left), kCaption,
                          {"Пропустить остальные", "Продолжить"}, 1) == 0;
  }
}

void TRoadReport::Cancelled(TData& data, uint16_t) {
  cancelled_ = true;
  data = TData::Null();
}

void TRoadReport::Loaded(TData& data, uint16_t) {
  loaded_ = true;
  // A close that came while the picture was read: no dialog for it.
  if (window::QuitRequested()) return;
  FireEvent(OnLoaded, data);
}

void TRoadReport::DropEnd(TData&, uint16_t) {
  if (window::QuitRequested()) failures_.clear();
  if (failures_.empty()) return;
  std::string text = failures_.size() == 1 ? "Не удалось прочитать файл:\n"
                                           : "Не удалось прочитать файлы:\n";
  // A box taller than the screen could not be read or closed.
  const size_t shown = std::min(failures_.size(), kMostListed);
  for (size_t i = 0; i < shown; ++i) {
    text += "\n«" + ShownName(failures_[i].path) + "»: " + failures_[i].reason;
  }
  if (failures_.size() > shown) {
    text += "\n… и ещё " + std::to_string(failures_.size() - shown);
  }
  failures_.clear();
  window::ShowMessageBox(window::MainWindow(), text, kCaption, 0, kWarningIcon);
}

void TRoadReport::SaveName(TData& data, uint16_t) {
  if (!retry_name_.empty()) {
    data = TData::String(retry_name_);
    return;
  }
  TData read = TData::Null();
  Bitmap* picture = ReadBitmap(read, Picture);
  if (picture == nullptr || current_path_.empty()) {
    data = TData::String("");
    return;
  }
  data = TData::String(
      ProposedName(current_path_, picture->Width(), picture->Height()));
}

void TRoadReport::Save(TData& data, uint16_t) {
  const std::string path = ToText(data);
  // The saver leaves what the save came to in the value it was fired with.
  int error = EINVAL;
  try {
    TData chosen = TData::String(path);
    FireEvent(OnSave, chosen);
    if (chosen.Type() == DataKind::Integer) error = ToInteger(chosen);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  data = TData::Null();
  if (error == 0) {
    if (Dialog != nullptr) Dialog->RememberFolder(path);
    return;
  }
  if (window::QuitRequested()) return;  // no box, no dialog again
  window::ShowMessageBox(window::MainWindow(),
                         "Не удалось сохранить «" + ShownName(path) +
                             "»: " + SaveFailureReason(path, error) +
                             ".\n\nВыберите другое место или имя.",
                         kCaption, 0, kWarningIcon);
  // The same picture, offered again under the name the user chose.
  const std::string previous = retry_name_;
  retry_name_ = LastPart(path);
  TData again = TData::Null();
  FireEvent(Reopen, again);
  retry_name_ = previous;
}

}  // namespace vistamorph
