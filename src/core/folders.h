#pragma once

#include <filesystem>
#include <string>

namespace gris {

// Makes the folder `path` when it is missing; its parent must be there already. A
// folder that is there, or made by someone else meanwhile, is fine; a path that is,
// or leads through, anything but a folder is an error ("Not a directory"). False
// with the system's reason in *error on failure.
bool MakeFolder(const std::filesystem::path& path, std::string* error);

// As MakeFolder, making the missing parents too.
bool MakeFolders(const std::filesystem::path& path, std::string* error);

}  // namespace gris
