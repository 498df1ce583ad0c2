// The new files not committed yet, where the thread that waits for the
// ending signals finds and removes them: SIGINT, SIGTERM and SIGHUP never
// leave one behind. No signal handler runs: the signals are held off in
// every thread, and one thread takes them as ordinary events, so that the
// clean-up may wait for a lock like any other code.
#pragma once

#include <string>

namespace dashtab::posix {

// Entered while a new file is made and entered as pending: the clean-up
// waits until every such scope is left, and once the process is ending no
// scope is entered (the thread waits for the end there instead).
class MakingNewFile {
 public:
  MakingNewFile();
  MakingNewFile(const MakingNewFile&) = delete;
  MakingNewFile& operator=(const MakingNewFile&) = delete;
  ~MakingNewFile();
};

// A new file, `name` in the folder open as `folder` (which must stay open
// while this lives): removed unless kept, and by the clean-up on an ending
// signal. Its folder, not a path, finds it, so that it is found again after
// the folder was renamed.
class TemporaryFile {
 public:
  // Made just now, inside a MakingNewFile scope.
  TemporaryFile(int folder, std::string name) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  int folder() const { return folder_; }
  const std::string& name() const { return name_; }
  // Moved into place: no longer to be removed.
  void Keep();

 private:
  friend class PendingFiles;
  int folder_;
  std::string name_;
  bool pending_ = true;
  TemporaryFile* previous_ = nullptr;  // in the list of pending files
  TemporaryFile* next_ = nullptr;
};

}  // namespace dashtab::posix
