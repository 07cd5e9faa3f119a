/*
 * Keeps one published token per thread in a thread-local shared pointer, so a poll finds it
 * without a parameter and an unpublished thread is never cancelled. The flag inside a token sits
 * behind a mutex because another thread may set it.
 */
#include "platform/imaging/render_cancellation.h"

#include <utility>

namespace imaging {

namespace {
thread_local std::shared_ptr<RenderCancellation> currentToken;
}

void RenderCancellation::cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
}

bool RenderCancellation::isCancelled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
}

std::shared_ptr<RenderCancellation> RenderCancellation::current() { return currentToken; }

void RenderCancellation::setCurrent(std::shared_ptr<RenderCancellation> token) { currentToken = std::move(token); }

bool RenderCancellation::currentIsCancelled() { return currentToken && currentToken->isCancelled(); }

ImagingError RenderCancellation::cancelledError() {
    return makeError(ImagingErrorCode::cancelled, "the render was cancelled");
}

ImagingStatus RenderCancellation::check() {
    if (currentIsCancelled()) return cancelledError();
    return success();
}

// The exchange keeps the former token for the destructor, so nested scopes must end in reverse
// order on the thread that opened them.
RenderCancellation::Scope::Scope(std::shared_ptr<RenderCancellation> token)
    : previous_(std::exchange(currentToken, std::move(token))) {}

RenderCancellation::Scope::~Scope() { currentToken = std::move(previous_); }

}  // namespace imaging
