#include "posix_port_link.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/folders.h"
#include "ports_folder_rule.h"

namespace gris::device {
namespace {

namespace fs = std::filesystem;

// Character-device majors of pseudo-terminal slaves (/dev/pts/<k>).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool ReadLink(const std::string& path, std::string* target) {
  std::error_code code;
  *target = fs::read_symlink(path, code).string();
  return !code;
}

// Whether `path` leads to a pseudo-terminal's slave; false when it leads nowhere.
// std::filesystem tells a character device, not which one: stat tells its major.
bool LeadsToPseudoTerminal(const std::string& path) {
  struct stat device;
  return ::stat(path.c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
         major(device.st_rdev) >= kFirstPtySlaveMajor &&
         major(device.st_rdev) <= kLastPtySlaveMajor;
}

// Makes `path` a link to `target` in one step, replacing what was there.
bool PlaceLink(const std::string& path, const std::string& target, std::string* error) {
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  std::error_code code;
  fs::remove(temporary, code);
  code.clear();
  fs::create_symlink(target, temporary, code);
  if (!code) fs::rename(temporary, path, code);
  if (!code) return true;
  *error = "cannot create the link '" + path + "': " + code.message();
  fs::remove(temporary, code);
  return false;
}

}  // namespace

bool EnsureFolder(const std::string& dir, std::string* error) {
  std::string reason;
  if (MakeFolder(dir, &reason)) return true;
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(dir, ignored))) reason = "a file of that name is in the way";
  *error = "cannot create the folder '" + dir + "': " + reason;
  return false;
}

bool MayMakePortsFolder(const std::string& folder, const std::string& ports,
                        std::string* error) {
  std::error_code code;
  if (fs::is_directory(ports, code)) return true;
  // A folder that is not there: making the ports folder fails, and says so.
  if (!fs::exists(fs::status(folder, code))) return true;
  std::string resolved = fs::weakly_canonical(folder, code).string();
  if (resolved.empty()) resolved = fs::absolute(folder, code).string();
  // Whether this user may write there, as the system decides it (owner, groups,
  // access lists, a read-only mount): std::filesystem knows only the mode bits.
  *error = PortsFolderRefusal(resolved, ::access(folder.c_str(), W_OK) == 0);
  return error->empty();
}

std::unique_ptr<PortLink> PortLink::Install(const std::string& path, const std::string& target,
                                            bool force, std::string* error) {
  std::string previous;
  std::error_code code;
  const fs::file_status entry = fs::symlink_status(path, code);
  if (fs::exists(entry)) {
    if (!fs::is_symlink(entry)) {
      *error = "'" + path + "' exists and is not a symbolic link; it is left alone";
      return nullptr;
    }
    std::string old_target;
    ReadLink(path, &old_target);
    const bool dangling = !fs::exists(fs::status(path, code));
    if (!dangling && !LeadsToPseudoTerminal(path)) {
      if (!force) {
        *error = "'" + path + "' links to '" + old_target +
                 "', which is not a pseudo-terminal; use --force to replace it for this run";
        return nullptr;
      }
      previous = old_target;
    }
  } else if (code != std::errc::no_such_file_or_directory) {
    *error = "cannot look at '" + path + "': " + code.message();
    return nullptr;
  }
  if (!PlaceLink(path, target, error)) return nullptr;
  return std::unique_ptr<PortLink>(new PortLink(path, target, previous));
}

bool PortLink::Retarget(const std::string& target, std::string* error) {
  if (!PlaceLink(path_, target, error)) return false;
  target_ = target;
  return true;
}

PortLink::~PortLink() {
  // Someone else may have taken the name meanwhile; only our own link goes.
  std::string current;
  if (!ReadLink(path_, &current) || current != target_) return;
  if (!previous_.empty()) {
    std::string ignored;
    PlaceLink(path_, previous_, &ignored);
  } else {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
}

}  // namespace gris::device
