// Shared by the printer tests: the private print server, temporary system folders, queues added for a test.
#pragma once

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/tool_runner.h"
#include "support/print_server_required.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace curvefiles_test {

// Roots pointed at temporary folders (or the private server's PPD folder) for one test.
class TemporaryRoots {
public:
    explicit TemporaryRoots(std::optional<std::filesystem::path> ppdFolder = std::nullopt) {
        platform::RootPaths roots = platform::Roots::current();
        roots.cupsPPDFolder = ppdFolder.value_or(dir_.path() / "ppd");
        roots.libraryPrinters = dir_.path() / "Library/Printers";
        platform::createDirectories(dir_.path() / "ppd");
        platform::Roots::set(roots);
    }
    ~TemporaryRoots() { platform::Roots::reset(); }
    std::filesystem::path ppd(const std::string& name) const { return platform::Roots::current().cupsPPDFolder / name; }
    std::filesystem::path root() const { return dir_.path(); }

private:
    platform::TemporaryDirectory dir_{"roots"};
};

// A queue added to the private server from a PPD, removed afterwards.
class ServerQueue {
public:
    ServerQueue(const std::string& stem, const std::filesystem::path& ppd, const std::string& info)
        : name_(stem + "-" + std::to_string(::getpid())) {
        const std::filesystem::path dir = std::getenv("PELLOR_CUPS_DIR");
        const auto added = platform::runTool({"lpadmin", "-p", name_, "-E", "-v",
                                              "file://" + (dir / "output" / (name_ + ".out")).string(), "-P",
                                              ppd.string(), "-D", info});
        EXPECT_TRUE(added.succeeded()) << added.standardError;
    }
    ~ServerQueue() { (void)platform::runTool({"lpadmin", "-x", name_}); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

}  // namespace curvefiles_test
