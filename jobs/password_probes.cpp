/*
 * Makes identify probes lazily, all sharing one content judge; kept_ starts as null slots for the
 * first kKept indexes.
 */
#include "jobs/password_probes.h"

#include <algorithm>

#include "jobs/formats.h"

namespace encdec {

PasswordProbes::PasswordProbes(std::vector<const PasswordForms*> passwords)
    : passwords_(std::move(passwords)),
      judge_(std::make_shared<const ContentJudge>()),
      kept_(std::min(passwords_.size(), kKept)) {}

PasswordProbes::~PasswordProbes() = default;

std::shared_ptr<const Identifier> PasswordProbes::At(std::size_t i) const {
  // Past kept_, each call builds a new probe; at() throws past the list.
  if (i >= kept_.size()) return MakeFormatIdentifier(*passwords_.at(i), judge_);
  const std::lock_guard lock(mutex_);
  if (!kept_[i]) kept_[i] = MakeFormatIdentifier(*passwords_[i], judge_);
  return kept_[i];
}

}  // namespace encdec
