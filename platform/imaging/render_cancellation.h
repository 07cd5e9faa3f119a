// The cancellation token of one render. The code that starts a render publishes the token on the rendering
// thread; band loops read it there before each band, so no token has to be passed through their interfaces.
// The imaging thread pool publishes the caller's token on its workers for the length of each loop, so row
// loops inside a band, strip readers and decoders poll the same token wherever they run. The owner (a
// window's cancel action) sets the flag from another thread; a token is never reset.
#pragma once

#include "platform/imaging/imaging_result.h"

#include <memory>
#include <mutex>

namespace imaging {

class RenderCancellation {
public:
    RenderCancellation() = default;
    RenderCancellation(const RenderCancellation&) = delete;
    RenderCancellation& operator=(const RenderCancellation&) = delete;

    void cancel();
    bool isCancelled() const;

    // The token published on the calling thread, or nothing.
    static std::shared_ptr<RenderCancellation> current();
    // Publishes a token on the calling thread, or removes it (nullptr).
    static void setCurrent(std::shared_ptr<RenderCancellation> token);
    // True when the calling thread has a token and it is cancelled.
    static bool currentIsCancelled();
    // The error every cancelled operation gives ("the render was cancelled").
    static ImagingError cancelledError();
    // Success, or cancelledError() when the calling thread's token is cancelled: the poll of long loops.
    static ImagingStatus check();

    // Publishes a token for the lifetime of the scope, then restores whatever was published before, so nested
    // or consecutive renders on a pooled thread never see a stale token.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<RenderCancellation> token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<RenderCancellation> previous_;
    };

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;  // guarded by lock_
};

}  // namespace imaging
