#include "posix_port_link.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ports_folder_rule.h"

namespace gris::device {
namespace {

// Character-device majors of pseudo-terminal slaves (/dev/pts/<k>).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool ReadLink(const std::string& path, std::string* target) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (length < 0) return false;
  target->assign(buffer, static_cast<std::size_t>(length));
  return true;
}

// Makes `path` a link to `target` in one step, replacing what was there.
bool PlaceLink(const std::string& path, const std::string& target, std::string* error) {
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
      ::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot create the link '" + path + "': " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool EnsureFolder(const std::string& dir, std::string* error) {
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  struct stat status;
  if (errno == EEXIST && ::stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  *error = "cannot create the folder '" + dir + "': " +
           (errno == EEXIST ? std::string("a file of that name is in the way") : std::strerror(errno));
  return false;
}

bool MayMakePortsFolder(const std::string& folder, const std::string& ports,
                        std::string* error) {
  struct stat status;
  if (::stat(ports.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  // A folder that is not there: making the ports folder fails, and says so.
  if (::stat(folder.c_str(), &status) != 0) return true;
  std::error_code ignored;
  std::string resolved = std::filesystem::weakly_canonical(folder, ignored).string();
  if (resolved.empty()) resolved = std::filesystem::absolute(folder, ignored).string();
  *error = PortsFolderRefusal(resolved, ::access(folder.c_str(), W_OK) == 0);
  return error->empty();
}

std::unique_ptr<PortLink> PortLink::Install(const std::string& path, const std::string& target,
                                            bool force, std::string* error) {
  std::string previous;
  struct stat entry;
  if (::lstat(path.c_str(), &entry) == 0) {
    if (!S_ISLNK(entry.st_mode)) {
      *error = "'" + path + "' exists and is not a symbolic link; it is left alone";
      return nullptr;
    }
    std::string old_target;
    ReadLink(path, &old_target);
    struct stat device;
    const bool dangling = ::stat(path.c_str(), &device) != 0;
    const bool pseudo_terminal = !dangling && S_ISCHR(device.st_mode) &&
                                 major(device.st_rdev) >= kFirstPtySlaveMajor &&
                                 major(device.st_rdev) <= kLastPtySlaveMajor;
    if (!dangling && !pseudo_terminal) {
      if (!force) {
        *error = "'" + path + "' links to '" + old_target +
                 "', which is not a pseudo-terminal; use --force to replace it for this run";
        return nullptr;
      }
      previous = old_target;
    }
  } else if (errno != ENOENT) {
    *error = "cannot look at '" + path + "': " + std::strerror(errno);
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
    ::unlink(path_.c_str());
  }
}

}  // namespace gris::device
