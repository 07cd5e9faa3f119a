// pellor-lr: the command-line helper that the Lightroom Classic plug-in runs, and that a person can run too.
#include "helper/cli/commands.h"
#include "platform/bundle_info.h"
#include "shared/target/target_grouping.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::BundleInfo::setMain(platform::BundleInfo::helper());
    // Measurements of the built-in calibration target are matched to its cells by the target code.
    target::installTargetGrouping();
    cli::CommandContext context(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
    // Every exit of a command arrives here as its status, after the streams are flushed.
    return cli::runProgram(context);
}
