/*
 * Decides from a folder's name and a writable flag whether a ports folder may be made there, and
 * words the refusal. It works on text alone, so the caller must resolve links and test write
 * access first.
 */
#include "ports_folder_rule.h"

#include <string_view>

namespace gris::device {
namespace {

// Compared whole: /usr/local/bin is refused, /usr/local/bin/tools is not.
constexpr std::string_view kProgramFolders[] = {
    "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
    "/usr/games", "/usr/local/games"};
// Folders that are the system's, with everything in them.
constexpr std::string_view kSystemTrees[] = {"/usr/lib", "/usr/libexec", "/usr/local/lib",
                                             "/usr/local/libexec", "/lib", "/lib64",
                                             "/etc", "/opt"};

constexpr const char* kWhatToDo =
    "; give --link DIR/gris with DIR a folder of yours (such as --link "
    "~/.config/gris/gris), and run gris with --ports DIR/ports";

// The slash test keeps whole names apart: /opt/gris lies in /opt, /optical does not.
bool IsIn(std::string_view folder, std::string_view tree) {
  return folder == tree || (folder.starts_with(tree) && folder.size() > tree.size() &&
                            folder[tree.size()] == '/');
}

}  // namespace

std::string PortsFolderRefusal(const std::string& resolved_folder, bool writable) {
  // Trailing slashes go, so "/usr/bin/" matches the list; a lone "/" stays.
  std::string_view folder = resolved_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  bool system = false;
  for (const std::string_view program_folder : kProgramFolders) {
    if (folder == program_folder) system = true;
  }
  for (const std::string_view tree : kSystemTrees) {
    if (IsIn(folder, tree)) system = true;
  }
  // Tested before writable, so even a user who may write in /usr/bin is refused.
  if (system) {
    return "will not make a ports folder in " + std::string(folder) +
           ", a folder of the system's" + kWhatToDo;
  }
  if (!writable) {
    return "cannot make a ports folder in " + std::string(folder) +
           ": you may not write there" + kWhatToDo;
  }
  return "";
}

}  // namespace gris::device
