/*
 * Hands the descriptor and each waiting signal number on to the SignalPipe it owns for its
 * lifetime.
 */
#include "jobs/stop_requests.h"

#include "io/signal_pipe.h"

namespace encdec {

StopRequests::StopRequests() : pipe_(std::make_unique<SignalPipe>()) {}

StopRequests::~StopRequests() = default;

int StopRequests::ReadableDescriptor() const {
  return pipe_->ReadableDescriptor();
}

int StopRequests::Next() {
  return pipe_->Next();
}

}  // namespace encdec
