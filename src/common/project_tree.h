#pragma once
// Reading a project's files. A project folder is a stranger's all the way
// down: any name in it may be a link leading out of it (a plain clone creates
// a README linked to ~/.ssh/id_ed25519 as readily as a real one), a named pipe
// whose open waits for a writer, or a device that never ends. Every read the
// app makes of a project's files goes through a ProjectTree: a name is
// resolved beneath the project's root in one open (openat2 with
// RESOLVE_BENEATH), a link is followed only while it stays inside the root and
// what leads out counts as absent, and only regular files are opened, never
// blocking.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavel {

// What a name in a project is, links followed while they stay inside it.
enum class EntryKind { absent, file, folder, other };

// Why a root did not open: the errno of its canonicalisation or its open, or
// that it resolved to something that is not a folder.
struct RootRefusal {
  int error = 0;
  bool not_a_folder = false;
};

class ProjectTree {
 public:
  // The folder `root`; links in its own path are followed, since it is the
  // folder the user named. Nothing when it is not a folder that can be opened
  // (`why`, when given, says why).
  static std::optional<ProjectTree> open(const std::filesystem::path& root, RootRefusal* why = nullptr);

  ProjectTree(ProjectTree&& other) noexcept;
  ProjectTree& operator=(ProjectTree&& other) noexcept;
  ProjectTree(const ProjectTree&) = delete;
  ProjectTree& operator=(const ProjectTree&) = delete;
  ~ProjectTree();

  const std::string& root() const { return root_; }  // canonical
  int fd() const { return fd_; }                     // O_PATH descriptor of the root

  // What `below` ("/"-separated, relative to the root; "" is the root) is.
  // When it is absent, `error` (when given) receives why: ENOENT, EXDEV when
  // it leads out of the root, or another errno of the resolution.
  EntryKind kind(std::string_view below, int* error = nullptr) const;

  // Opens the regular file `below` for reading (close-on-exec, non-blocking).
  // -1 with errno: ENOENT, EXDEV when it leads out of the root, EISDIR for a
  // folder, ENODEV for any other entry. Nothing else is ever opened for reading.
  int open_file(std::string_view below, std::uint64_t* size = nullptr) const;

  // The whole regular file `below`, or nothing: absent, leading out, not a
  // regular file, unreadable or longer than `limit` bytes.
  std::optional<std::string> read_file(std::string_view below, std::size_t limit) const;

  // Opens the folder `below` for listing; -1 with errno (EXDEV when it leads
  // out of the root, ENOTDIR when it is not a folder).
  int open_folder(std::string_view below) const;
  // The folder `below` as an O_PATH descriptor, to make entries in: it needs
  // the right to search it, not to read it. -1 with errno as open_folder.
  int find_folder(std::string_view below) const;

 private:
  ProjectTree(std::string root, int fd) : root_(std::move(root)), fd_(fd) {}
  friend class ProjectFolder;
  // `below` opened with `flags` beneath the root; -1 with errno.
  int resolve(std::string_view below, int flags) const;
  // open_file for an entry already seen to be a regular file.
  int open_seen_file(std::string_view below, std::uint64_t* size) const;

  std::string root_;
  int fd_ = -1;
};

// One folder of a project, listed once: asking about the names in it costs one
// directory read, not a system call per name, and a name it does not hold
// costs nothing. A folder that cannot be listed is asked name by name.
class ProjectFolder {
 public:
  // The folder `below` of `tree` ("" for the root), which must outlive it.
  ProjectFolder(const ProjectTree& tree, std::string below);

  const ProjectTree& tree() const { return *tree_; }
  const std::string& below() const { return below_; }
  // `name` (which may hold "/") as a path below the root.
  std::string path_of(std::string_view name) const;

  EntryKind kind(std::string_view name) const;
  bool exists(std::string_view name) const { return kind(name) != EntryKind::absent; }
  std::optional<std::string> read_file(std::string_view name, std::size_t limit) const;

  // The folders directly inside it (links leading inside the root count), by name.
  std::vector<std::string> subfolders() const;

 private:
  const ProjectTree* tree_;
  std::string below_;
  bool listed_ = false;
  std::unordered_map<std::string, unsigned char> types_;  // d_type by name
};

// True when canonical `path` is `root` or lies below it, component-wise.
bool is_inside_root(std::string_view path, std::string_view root);

// The canonical path of what the open descriptor `fd` names, as the kernel
// knows it (/proc/self/fd); nothing, with errno, when it cannot be read.
std::optional<std::string> descriptor_path(int fd);

}  // namespace kavel
