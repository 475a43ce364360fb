#pragma once

#include <memory>
#include <string>

namespace gris::device {

// The symbolic link ports/COM<n> -> /dev/pts/<k> through which the program finds
// the simulated device. Removed when this object goes; a link to a real device
// that --force replaced is put back instead.
class PortLink {
 public:
  // Creates the link at `path` to `target`. An existing entry is replaced only
  // when it is a dangling link or a link to a pseudo-terminal (left by an earlier
  // run), or, with `force`, a link to anything else; anything that is not a link
  // is never touched. Null, with the reason in *error, on refusal or failure.
  static std::unique_ptr<PortLink> Install(const std::string& path, const std::string& target,
                                           bool force, std::string* error);
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  // Points the link at a new target.
  bool Retarget(const std::string& target, std::string* error);

  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }

 private:
  PortLink(std::string path, std::string target, std::string previous)
      : path_(std::move(path)), target_(std::move(target)), previous_(std::move(previous)) {}

  std::string path_;
  std::string target_;
  std::string previous_;  // the target --force displaced, put back at the end
};

// Creates the folder `dir` when it is missing; false, with *error, on failure.
bool EnsureFolder(const std::string& dir, std::string* error);

// Whether the folder `ports` beside a program in `folder` is there, or may be made
// there (ports_folder_rule.h); false, with the reason in *error, when not.
bool MayMakePortsFolder(const std::string& folder, const std::string& ports,
                        std::string* error);

}  // namespace gris::device
