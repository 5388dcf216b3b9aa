// TRoadReport follows each dropped file down its road and tells the user
// what became of it: the files of a drop that never reached their save
// dialog are listed with their reasons in one box after the drop, and a save
// that fails is told at once, after which the dialog opens again for the
// same picture. It also names the picture in the save dialog, titles the
// dialog with the file's place in a drop of several, and after a cancelled
// dialog with files left offers to skip them all.
#ifndef VISTAMORPH_APP_ROAD_REPORT_H_
#define VISTAMORPH_APP_ROAD_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "links/links.h"

namespace vistamorph {

class TSDialog;

// Why a dropped file gave no picture, in words for the user: judged from
// what the file system says, the file's first bytes and the name's
// extension; a file of a known type that is there and readable was refused
// by its reader, for `refusal` (the reader's own words, if it gave any):
// a picture past the memory limit is told so, any other refusal as damage
// with the reader's words beside it.
std::string UnreadableReason(const std::string& path,
                             const std::string& refusal = "");
// Why the save under `path` failed, from the system's error number `error`.
std::string SaveFailureReason(const std::string& path, int error);
// Whether the program reads this file: by its first bytes where they name a
// format (read without waiting, from regular files only), else by the name's
// extension.
bool IsReadableName(const std::string& path);
// Whether a picture can be written under this name (by its extension).
bool IsWritableName(const std::string& path);
// A file name as a message shows it: its last part, control characters
// written as \n, \t or \xHH so that one name stays on one line.
std::string ShownName(const std::string& path);
// The name the save dialog proposes: the file's name without its extension,
// then "-WxH".
std::string ProposedName(const std::string& path, int32_t width,
                         int32_t height);
// The save dialog's title for file `number` (from 1) of `count`.
std::string BatchTitle(int32_t number, int32_t count);
// "файл", "файла" or "файлов", as the number `n` asks.
std::string FilesWord(int32_t n);
// The question after a cancelled dialog with `left` files still to come.
std::string SkipQuestion(int32_t left);

class TRoadReport {
 public:
  // Actions, in the order a drop reaches them. DropStart's value is the
  // number of files in the drop.
  void DropStart(TData& data, uint16_t index);
  // Runs Road with the path and notes the file when it gives no picture or
  // its road fails before the save dialog; the loader leaves its reason in
  // the value it was fired with. Once the program is closing, a drop runs
  // no further road, notes nothing and shows no box.
  void Dropped(TData& data, uint16_t index);
  // The picture of the current file: passed on to OnLoaded.
  void Loaded(TData& data, uint16_t index);
  // After the drop's last file: one box for the files noted.
  void DropEnd(TData& data, uint16_t index);
  // The chosen path: saved through OnSave; on success the dialog may open
  // there next time, on failure the user is told and the dialog reopens.
  void Save(TData& data, uint16_t index);
  // The save dialog was cancelled: once the file's road is over, the user
  // may skip the rest of the drop.
  void Cancelled(TData& data, uint16_t index);

  // Data output for the save dialog's name box.
  void SaveName(TData& data, uint16_t index);

  // Links.
  EventLink Road;      // the loader's Load
  EventLink OnLoaded;  // on down the road
  EventLink OnSave;    // the saver's Save
  EventLink Reopen;    // the save dialog's Execute
  EventLink Picture;   // data input: the held picture, for its size

  // Told the folder of a successful save.
  TSDialog* Dialog = nullptr;

  struct Failure {
    std::string path;
    std::string reason;
  };
  // The files of the current drop noted so far.
  const std::vector<Failure>& Failures() const { return failures_; }

 private:
  std::string current_path_;
  bool loaded_ = false;
  std::string retry_name_;  // the name box of a reopened dialog
  std::vector<Failure> failures_;
  int32_t count_ = 0;   // files in the drop
  int32_t number_ = 0;  // the current one's, from 1
  bool cancelled_ = false;
  bool skip_rest_ = false;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_APP_ROAD_REPORT_H_
