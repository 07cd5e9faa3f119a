// pellor-lr: the command-line helper that the Lightroom Classic plug-in runs.
#include "platform/bundle_info.h"

#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    platform::BundleInfo::setMain(platform::BundleInfo::helper());
    std::fputs("pellor-lr — Lightroom closed-loop linearization helper\n", stdout);
    return argc > 1 ? 0 : 2;
}
