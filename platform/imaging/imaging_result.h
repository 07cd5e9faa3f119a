// Results of imaging operations. Pixel work meets ordinary failures (a file that is not an image, a page too
// large for memory, a cancelled render), so operations return a value or an error instead of throwing.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace imaging {

enum class ImagingErrorCode {
    invalidArgument,    // sizes, formats or rectangles that do not fit together
    tooLarge,           // more pixels or bytes than allowed, or a size computation that would overflow
    outOfMemory,        // an allocation failed
    unsupportedFormat,  // a file or pixel layout this layer does not read or write
    corruptData,        // a file that is damaged or truncated
    fileError,          // the operating system refused to open, read, write or rename a file
    cancelled,          // the render's cancellation token was set
    colorManagement,    // Little CMS refused a profile or a transform
};

struct ImagingError {
    ImagingErrorCode code = ImagingErrorCode::invalidArgument;
    std::string message;
};

// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] ImagingResult {
public:
    ImagingResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ImagingResult(ImagingError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Asking a failed result for its value is a programming error: it throws std::logic_error.
    T& value() & {
        check();
        return std::get<0>(state_);
    }
    const T& value() const& {
        check();
        return std::get<0>(state_);
    }
    T&& value() && {
        check();
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error of a failed result (a default error for a successful one).
    const ImagingError& error() const {
        static const ImagingError none{};
        return ok() ? none : std::get<1>(state_);
    }

private:
    void check() const {
        if (!ok()) throw std::logic_error("imaging result has no value: " + std::get<1>(state_).message);
    }
    std::variant<T, ImagingError> state_;
};

// The result of an operation that gives nothing but success or an error.
using ImagingStatus = ImagingResult<std::monostate>;

inline ImagingStatus success() { return ImagingStatus(std::monostate{}); }

inline ImagingError makeError(ImagingErrorCode code, std::string message) {
    return ImagingError{code, std::move(message)};
}

}  // namespace imaging
