// Helpers for the linearization model's tests: a delegate that counts its callbacks and lets a test wait for
// them, an isolated home whose logger and diagnostic context are read back, and measurement files made from
// Lab lists.
#pragma once

#include "app/linearization/linearization_delegate.h"
#include "app/linearization/linearization_record.h"
#include "app/linearization/measurement_file.h"
#include "app/base/diagnostic_context.h"
#include "app/base/vlm_log.h"
#include "shared/documents/app_support_paths.h"
#include "shared/documents/cielab.h"
#include "support/test_support.h"

#include "platform/prompter.h"
#include "platform/system_log.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linearization_test {

// Counts both callbacks; a test waits for a count with a timeout instead of sleeping.
class FakeDelegate : public linearization::LinearizationDelegate {
public:
    void linearizedQuadDidUpdate(const std::vector<std::vector<double>>& quad) override {
        std::lock_guard lock(mutex_);
        quads_.push_back(quad);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    void correctionCurveDidUpdate() override {
        std::lock_guard lock(mutex_);
        ++curves_;
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }

    // True when at least `count` correction callbacks arrived within the timeout.
    bool waitForCurves(int count, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return curves_ >= count; });
    }
    bool waitForQuads(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return quads_.size() >= count; });
    }

    int curves() const {
        std::lock_guard lock(mutex_);
        return curves_;
    }
    std::vector<std::vector<std::vector<double>>> quads() const {
        std::lock_guard lock(mutex_);
        return quads_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int curves_ = 0;
    std::vector<std::vector<std::vector<double>>> quads_;
    std::vector<std::thread::id> threads_;
};

// A temporary home with its own application logger and an empty diagnostic context; every application log
// line is captured from the system log, debug lines included; alerts and panels are scripted.
class ModelHome {
public:
    ModelHome()
        : logger_(std::make_unique<base::VLMLog>(documents::AppSupportPaths::logsDirectory())), scopedLog_(*logger_) {
        base::VLMDiagnosticContext::resetForTesting();
    }
    ~ModelHome() {
        logger_->drain();
        base::VLMDiagnosticContext::resetForTesting();
    }

    // "LEVEL | category | message" of every application log line so far.
    std::vector<std::string> logLines() {
        logger_->drain();
        std::vector<std::string> lines;
        for (const auto& entry : systemLog_.entries()) {
            if (entry.subsystem != base::VLMLog::subsystem) continue;
            const auto first = entry.message.find(" | ");
            if (first != std::string::npos) lines.push_back(entry.message.substr(first + 3));
        }
        return lines;
    }
    // Every system log message so far, application log lines included.
    std::vector<std::string> systemLogMessages() {
        logger_->drain();
        return systemLog_.messages();
    }
    std::string breadcrumbs() {
        logger_->drain();
        return logger_->breadcrumbText(false, 1u << 24);
    }
    std::string diagnosticContext() const {
        return testing_support::readText(*documents::AppSupportPaths::appDirectory() /
                                         base::VLMDiagnosticContext::fileName);
    }
    void clearLog() {
        logger_->drain();
        systemLog_.clear();
    }

    platform::ScriptedPrompter prompter;

private:
    testing_support::IsolatedHome home_;  // first: the logger asks for the Logs folder inside it
    platform::SystemLogCapture systemLog_;
    std::unique_ptr<base::VLMLog> logger_;
    base::VLMLog::ScopedShared scopedLog_;
    platform::ScopedPrompter scopedPrompter_{prompter};
};

inline std::vector<documents::CIELab> neutral(const std::vector<double>& lightness) {
    std::vector<documents::CIELab> labs;
    for (const double L : lightness) labs.emplace_back(L, 0, 0);
    return labs;
}

inline std::vector<double> lightnessOf(const std::vector<documents::CIELab>& labs) {
    std::vector<double> values;
    for (const documents::CIELab& lab : labs) values.push_back(lab.L);
    return values;
}

// A measurement file in the application's own Lab text.
inline linearization::MeasurementFile labFile(const std::string& name, const std::vector<documents::CIELab>& labs) {
    return linearization::MeasurementFile(std::filesystem::path("/measurements") / name,
                                          linearization::measurementDataText(labs));
}

inline linearization::MeasurementFile textFile(const std::string& name, const std::string& text) {
    return linearization::MeasurementFile(std::filesystem::path("/measurements") / name, text);
}

inline linearization::MeasurementFile fixtureFile(const std::string& relative) {
    const auto path = testing_support::fixture(relative);
    return linearization::MeasurementFile(path, testing_support::readText(path));
}

// An n-step wedge falling evenly from `white` to `black`.
inline std::vector<documents::CIELab> evenWedge(int steps, double white, double black) {
    std::vector<double> L;
    for (int k = 0; k < steps; ++k) L.push_back(white + (black - white) * k / (steps - 1));
    return neutral(L);
}

// A quad curve set of `channels` channels, channel c rising linearly to (c + 1)·10000 over 256 steps.
inline std::vector<std::vector<double>> rampQuad(int channels) {
    std::vector<std::vector<double>> quad;
    for (int c = 0; c < channels; ++c) {
        std::vector<double> channel;
        for (int i = 0; i < 256; ++i) channel.push_back((c + 1) * 10000.0 * i / 255.0);
        quad.push_back(channel);
    }
    return quad;
}

}  // namespace linearization_test
