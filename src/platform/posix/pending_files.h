// The new files not committed yet, where a signal handler can find and
// remove them: SIGINT, SIGTERM and SIGHUP never leave one behind.
#pragma once

#include <signal.h>

#include <string>

namespace dashtab::posix {

struct PendingSlot;

// Holds the ending signals off in this thread while a new file is made and
// entered as pending, so that no signal falls between the two here, and
// tells a handler on another thread to wait for the entry.
class MakingNewFile {
 public:
  MakingNewFile();
  MakingNewFile(const MakingNewFile&) = delete;
  MakingNewFile& operator=(const MakingNewFile&) = delete;
  ~MakingNewFile();

 private:
  sigset_t previous_;
};

// Removes the new file unless the move over the target went through, and
// on an ending signal too.
class TemporaryFile {
 public:
  // `path` names a file just made, with the ending signals held off.
  explicit TemporaryFile(std::string path);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();
  const std::string& path() const { return path_; }
  void Keep();

 private:
  std::string path_;
  PendingSlot* slot_;
};

}  // namespace dashtab::posix
