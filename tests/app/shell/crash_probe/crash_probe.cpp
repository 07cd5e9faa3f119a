// A small program for the crash-reporting tests: it launches like the application (crash reporting,
// launch line, pending report, collector), leaves traces (log lines, a diagnostic context, a session
// state) and then dies, so that a second run can turn the pending report into a report file.
//
//   crash_probe crash segv|abort   launch, leave traces, die of SIGSEGV (a real fault) or abort()
//   crash_probe crash no-stack     as "crash segv", but the handler's stack is made unusable first
//   crash_probe crash thread-overflow  as "crash segv", but by a runaway recursion on a serial queue's worker
//   crash_probe traced             as "crash abort", but first asks to be traced by its parent
//   crash_probe report             launch only (processes a pending report), then exit normally
//
// The folders come from HOME / XDG_DATA_HOME / XDG_CONFIG_HOME. Exit status 77: ptrace was refused.
#include "app/shell/application.h"
#include "app/shell/crash_reporting.h"
#include "app/base/diagnostic_context.h"
#include "app/base/vlm_log.h"
#include "platform/serial_queue.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace base;
using namespace documents;

namespace {

void log(const std::string& message) {
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::app, message);
}

[[noreturn]] void dieOfFault() {
    // A page that may not be touched: a real SIGSEGV that the sanitizers do not intercept first.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    *static_cast<volatile int*>(page) = 1;
    std::abort();
}

// Recursion that only ends when the stack does; the volatile frame keeps every level on the stack.
int deepen(int depth, int limit) {
    volatile char frame[2048];
    frame[0] = static_cast<char>(depth);
    frame[sizeof(frame) - 1] = frame[0];
    if (depth >= limit) return frame[sizeof(frame) - 1];
    return deepen(depth + 1, limit) + frame[0];
}

void leaveTraces(const char* mode) {
    log(std::string("probe: crash run (") + mode + ")");
    VLMDiagnosticContext::recordMeasurementFile("probe-measurements.txt",
                                                std::vector<std::string>{"CGATS.17", "BEGIN_DATA", "1 95.0 0 0"});
    VLMDiagnosticContext::recordWorkingData("originalMeasurements (post-parse)",
                                            std::vector<CIELab>{CIELab(95, 0.5, -1), CIELab(12.25, 0, 0)});
    shell::CrashReporting::shared().updateSessionState(
        "Key window: 'Print Layout' (SheetLayoutViewController)\n"
        "Last action: click: QPushButton 'Print' action=printSheet: target=SheetLayoutViewController in 'Print "
        "Layout'\n"
        "Recorded: 2025-03-14 09:26:53.058 +01:00");
    log("probe: about to crash");
    VLMLog::shared().drain();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    platform::MainQueue::markMainThread();

    if (mode == "traced") {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            std::printf("ptrace refused: %s\n", std::strerror(errno));
            return 77;
        }
    }
    shell::prepareLaunch();

    if (mode == "report") {
        log("probe: report run");
        VLMLog::shared().drain();
        return 0;
    }
    if (mode == "crash" && argc > 2 && std::strcmp(argv[2], "segv") == 0) {
        leaveTraces("segv");
        dieOfFault();
    }
    if (mode == "crash" && argc > 2 && std::strcmp(argv[2], "no-stack") == 0) {
        leaveTraces("no-stack");
        // The handler cannot even start: the process must still end by the signal, never hang.
        stack_t stack{};
        stack.ss_size = 1 << 16;
        stack.ss_sp = ::mmap(nullptr, stack.ss_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack.ss_sp == MAP_FAILED || ::sigaltstack(&stack, nullptr) != 0) return 3;
        dieOfFault();
    }
    if (mode == "crash" && argc > 2 && std::strcmp(argv[2], "thread-overflow") == 0) {
        leaveTraces("thread-overflow");
        platform::SerialQueue worker("probe worker");
        // The worker's stack overflows; the handler must run on that thread's own signal stack.
        const int result = worker.sync([] { return deepen(0, std::numeric_limits<int>::max()); });
        std::printf("the recursion ended without a fault: %d\n", result);
        return 4;
    }
    if ((mode == "crash" && argc > 2 && std::strcmp(argv[2], "abort") == 0) || mode == "traced") {
        leaveTraces(mode == "traced" ? "traced" : "abort");
        std::abort();
    }
    std::fprintf(stderr, "usage: crash_probe crash segv|abort|no-stack|thread-overflow | traced | report\n");
    return 2;
}
