/*
 * Decides whether a folder may be remembered as the file dialog's start folder. It resolves the
 * folder and checks its file system type against the kernel's pseudo file systems. It also picks
 * the start folder, falling back from the remembered one to the working folder and then the home
 * folder.
 */
#include "app/folders.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <system_error>

namespace encdec::app {

namespace {

// The kernel's own file systems, which show state rather than hold files.
constexpr std::array<long, 16> kPseudoFileSystems = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC,
    BPF_FS_MAGIC,     DEVPTS_SUPER_MAGIC, EFIVARFS_MAGIC,      SELINUX_MAGIC,
    SMACK_MAGIC,      BINFMTFS_MAGIC,     NSFS_MAGIC,          0x62656570 /* configfs */,
};

// Device nodes live on a memory file system that other folders use as well.
bool IsUnderDev(const std::filesystem::path& folder) {
  // In an absolute path the first element is the root, so the next element is the top-level
  // folder: /dev/shm gives dev.
  const auto first = std::next(folder.begin());
  return folder.is_absolute() && first != folder.end() && *first == "dev";
}

}  // namespace

bool IsRememberableFolder(const std::filesystem::path& folder) {
  std::error_code error;
  // canonical resolves links, so a link into /proc is judged by its target. A missing folder fails
  // here.
  const std::filesystem::path real = std::filesystem::canonical(folder, error);
  if (error || !std::filesystem::is_directory(real, error) || IsUnderDev(real)) return false;
  struct statfs info {};
  // A folder whose file system cannot be queried is not remembered.
  if (::statfs(real.c_str(), &info) != 0) return false;
  return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(),
                   static_cast<long>(info.f_type)) == kPseudoFileSystems.end();
}

std::filesystem::path StartFolder(const std::filesystem::path& remembered) {
  if (!remembered.empty() && IsRememberableFolder(remembered)) return remembered;
  std::error_code error;
  const std::filesystem::path working = std::filesystem::current_path(error);
  if (!error && IsRememberableFolder(working)) return working;
  // The home folder is not checked. An unset or empty HOME falls back to the root.
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::filesystem::path(home)
                                          : std::filesystem::path("/");
}

}  // namespace encdec::app
