#include "tests/app/print_layout/layout_test_support.h"

#include "platform/tool_runner.h"
#include "tests/support/test_support.h"

#include <cups/cups.h>
#include <unistd.h>

#include <vector>

using namespace print_layout;

namespace layout_test {

namespace {

// Whether this process asked for the queues (and so may have added them).
bool queuesMade = false;

// Removes the queues when the test run ends. A process that never used them adds none here: the same program
// runs the window suites beside these and as child processes, and queues added at their exit would carry the
// display names these tests look printers up by.
class QueueCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        if (!queuesMade) return;
        const Queues& added = queues();
        if (!added.ready) return;
        for (const std::string* queue : {&added.vendor, &added.quadTone, &added.gutenprint, &added.scratch})
            (void)platform::runTool({"lpadmin", "-x", *queue});
    }
};

[[maybe_unused]] ::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new QueueCleanup);

void addQueue(const std::string& queue, const std::filesystem::path& ppd, const std::string& displayName) {
    const std::filesystem::path dir = std::getenv("PELLOR_CUPS_DIR");
    const auto added =
        platform::runTool({"lpadmin", "-p", queue, "-E", "-v", "file://" + (dir / "output" / (queue + ".out")).string(),
                           "-P", ppd.string(), "-D", displayName});
    EXPECT_TRUE(added.succeeded()) << queue << ": " << added.standardError;
}

Queues makeQueues() {
    Queues q;
    if (!std::getenv("CUPS_SERVER") || !std::getenv("PELLOR_CUPS_DIR")) return q;
    cupsSetServer(nullptr);  // whatever an earlier test set, CUPS_SERVER again
    const std::string suffix = "-" + std::to_string(::getpid());
    q.vendor = "pellor-vendor" + suffix;
    q.quadTone = "pellor-qtr" + suffix;
    q.gutenprint = "pellor-p800" + suffix;
    q.scratch = "pellor-scratch" + suffix;
    addQueue(q.vendor, testing_support::fixture("app/layout/vendor-photo.ppd"), "Vendor Photo 900");
    addQueue(q.quadTone, testing_support::fixture("app/layout/quadtone-rip.ppd"), "QuadToneRIP Studio");
    addQueue(q.scratch, testing_support::fixture("app/layout/vendor-photo.ppd"), "Scratch Printer");

    const platform::TemporaryDirectory made("gutenprint");
    const auto gutenprint =
        platform::runTool({"/usr/lib/cups/driver/gutenprint.5.3", "cat", "gutenprint.5.3://escp2-p800/expert"});
    EXPECT_TRUE(gutenprint.succeeded()) << gutenprint.standardError;
    const std::filesystem::path ppd = made.path() / "escp2-p800.ppd";
    testing_support::writeText(ppd, gutenprint.standardOutput);
    addQueue(q.gutenprint, ppd, "Studio P800");
    q.ready = true;
    return q;
}

}  // namespace

const Queues& queues() {
    queuesMade = true;
    static const Queues added = makeQueues();
    return added;
}

ScratchPPD::ScratchPPD() {
    platform::RootPaths roots = platform::Roots::current();
    roots.cupsPPDFolder = dir_.path();
    platform::Roots::set(roots);
    PPDFacts::resetPPDCachesForTesting();
}

ScratchPPD::~ScratchPPD() {
    platform::Roots::reset();
    PPDFacts::resetPPDCachesForTesting();
}

void ScratchPPD::write(const std::string& bytes) const {
    std::filesystem::remove_all(path());
    testing_support::writeText(path(), bytes);
}

std::filesystem::path ScratchPPD::path() const {
    return dir_.path() / (queues().scratch + ".ppd");
}

}  // namespace layout_test
