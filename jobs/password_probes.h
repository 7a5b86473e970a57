#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "identify/identify.h"
#include "text/password.h"

namespace encdec {

// The identify probes of a run's passwords (MakeFormatIdentifier), made when
// a file first needs one rather than all before the first file: a long
// password list then costs its own lines and little more. Every probe shares
// one content judge; the first kKept probes are kept once made (a few tens
// of KiB each, so a bounded amount whatever the list's length), the others
// are made for each file that needs them and dropped after it. May be used
// from several threads.
class PasswordProbes {
 public:
  // passwords: the caller's, in order; they outlive this.
  explicit PasswordProbes(std::vector<const PasswordForms*> passwords);
  ~PasswordProbes();
  PasswordProbes(const PasswordProbes&) = delete;
  PasswordProbes& operator=(const PasswordProbes&) = delete;

  std::size_t Count() const { return passwords_.size(); }
  // The probe for password i, alive while the pointer is held.
  std::shared_ptr<const Identifier> At(std::size_t i) const;

  // How many probes are kept once made.
  static constexpr std::size_t kKept = 1024;

 private:
  std::vector<const PasswordForms*> passwords_;
  std::shared_ptr<const ContentJudge> judge_;
  mutable std::mutex mutex_;
  mutable std::vector<std::shared_ptr<const Identifier>> kept_;
};

}  // namespace encdec
