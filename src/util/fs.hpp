#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

// The whole file as bytes, or the system's error text.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file's content atomically: a private temporary file (mode 0600, a fresh name
// that no leftover can take) in the same folder is written, flushed to disk and renamed over
// the target, and the folder is synced, so that after a power cut the file is the old one or
// the new one. On failure the old file is left as it was and no temporary file stays behind.
// Concurrent writers never interleave.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents);

// Removes the temporary files that atomic writes of a run that ended mid-write left directly
// in the folder ("<name>.tmp.<pid>.<suffix>", regular files only); anything else stays.
// Call it only while no other writer uses the folder.
void remove_write_leftovers(const std::filesystem::path& dir);

// Writes every byte to the descriptor, going on after interrupted writes; the system's error
// text on failure.
Status write_all(int fd, std::string_view bytes);

// Creates the folder and any missing parents with mode 0700; existing folders keep theirs.
Status create_private_dirs(const std::filesystem::path& dir);

// Creates the folder (and parents) and makes it private to the user (0700), tightening an
// existing looser folder.
Status ensure_private_dir(const std::filesystem::path& dir);

// Takes the group's and others' permissions from the folder and everything below it (so
// folders become 0700 and files 0600 at most). Links are not followed; failures are skipped.
void make_tree_private(const std::filesystem::path& dir);

// From now on, files and folders that this process and the programs it starts create get no
// permissions for the group or others, whatever mode their creator asks for (file-creation
// mask 077). The mask the process started with stays known to `user_file_mask`.
void keep_created_files_private();

// The file-creation mask the process started with: for files made for the user outside the
// data folder, and for programs started on the user's behalf.
unsigned user_file_mask();

// strerror text of errno value `e`.
std::string errno_text(int e);

}  // namespace util
