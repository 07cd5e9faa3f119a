// The profile library's rescan over 500 chrome profiles of about 40 KB, 300 process files and 200 ink
// components, against reading the same files without decoding them, in the same run. Counters: first_vs_read
// (the window's first scan, which decodes every file) and reload_vs_read (each later scan, which reads every
// file again and decodes only what changed; target <= 3).
#include "app/library/profile_library_model.h"

#include "app/curvefiles/vlm_ink_component.h"

#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"
#include "shared/documents/process_file.h"

#include "bench/targets.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace curvefiles;
using namespace documents;

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds from a clock that never steps backwards, so an adjustment of the system
// time cannot distort a measured span.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A grayscale profile of five inks: about 40 KB of JSON.
PellorChromeProfile presetFile(int index) {
    GrayscaleV2Arguments arguments;
    arguments.name = "Preset " + std::to_string(index);
    const char* markers[] = {"# K Curve", "# C Curve", "# M Curve", "# Y Curve", "# LC Curve"};
    // Curves and markers are appended in step, so each curve and its marker share an index.
    for (int ink = 0; ink < 5; ++ink) {
        std::vector<double> curve(256);
        // The slope depends on the ink and on index % 7, so presets 0 and 7 have equal curves and
        // differ in name and printer. The highest sample is 255 × (97 + 4 + 6) + 0.125 =
        // 27285.125; the added eighth leaves a fraction in every number, which lengthens the JSON.
        for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = i * (97.0 + ink + index % 7) + 0.125;
        arguments.quad.push_back(std::move(curve));
        arguments.inkMarkers.push_back(markers[ink]);
    }
    for (int i = 0; i < 21; ++i) arguments.softProofLab.emplace_back(100.0 - i * 4.5, 0.25, 1.5);
    PellorChromeProfile profile = PellorChromeProfile::grayscaleV2(arguments);
    // The remainder spreads the presets over Printer 0 to Printer 5, the six groups that the row
    // count after each scan expects.
    profile.printer = "Printer " + std::to_string(index % 6);
    return profile;
}

PDXProcessFile processFile(int index) {
    PDXProcessFile process;
    process.version = 2;
    process.correctionCurveType = "negative";
    process.printer = "Printer " + std::to_string(index % 6);
    for (int i = 0; i < 21; ++i) process.originalMeasurements.emplace_back(96.0 - i * 4.3, 0.2, 1.1 + index % 3);
    // All three lists are equal: 21 steps from 96 down to 96 - 20 × 4.3 = 10, with a last
    // component of 1.1, 2.1 or 3.1 depending on the index.
    process.smoothedMeasurements = process.originalMeasurements;
    process.targetCIELab = process.originalMeasurements;
    std::vector<double> curve(256);
    // A straight ramp; multiplying before dividing makes the last sample 25500 / 255, exactly 100.
    for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = i * 100.0 / 255.0;
    process.correctionCurveArray = curve;
    return process;
}

VLMInkComponent componentFile(int index) {
    VLMInkComponent component;
    for (int ink = 0; ink < 4; ++ink) {
        component.inkList.push_back("# K" + std::to_string(ink) + " Curve");
        std::vector<double> curve(256);
        // Slopes run from 200 to 200 + 3 + 4, so the highest sample is 255 × 207 = 52785.
        for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = i * (200.0 + ink + index % 5);
        component.quad.push_back(std::move(curve));
    }
    for (int i = 0; i < 21; ++i) component.lab.push_back({96.0 - i * 4.3, 0.2, 1.1});
    return component;
}

// Writes the files once, then times a plain read and a reload of the same folder in each round.
// One model serves every round, so a later reload has an earlier scan to build on.
void BM_ProfileLibraryReloadAgainstPlainRead(benchmark::State& state) {
    platform::TemporaryDirectory home("library-bench");
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv below may invalidate the pointer from getenv. After that, previous
    // only tells whether the variable was set at all.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);

    // XDG_DATA_HOME has to point into the temporary directory before this call, since the files
    // below are written to whatever folder it returns.
    const auto folder = AppSupportPaths::profilesDirectory();
    if (!folder) {
        state.SkipWithError("no profiles folder");
        return;
    }
    std::size_t bytes = 0, presetBytes = 0;
    const auto write = [&](const std::string& name, const std::string& text) {
        // Adds up the total that each round's plain read has to match exactly.
        bytes += text.size();
        platform::writeFileAtomically(*folder / name, text);
    };
    for (int i = 0; i < 500; ++i) {
        const auto text = PellorChromeProfileLibrary::encode(presetFile(i));
        presetBytes += text->size();
        write("Preset " + std::to_string(i) + ".pcp", *text);
    }
    for (int i = 0; i < 300; ++i) write("Process " + std::to_string(i) + ".pdx", processFile(i).encodedDocument());
    for (int i = 0; i < 200; ++i) write("Component " + std::to_string(i) + ".vlmc", componentFile(i).encodedDocument());

    library::ProfileLibraryModel model;
    double firstMs = 0, reloadMs = 0, readMs = 0;
    bool first = true;
    for (auto _ : state) {
        auto start = Clock::now();
        std::size_t read = 0;
        // With an error code, a folder that cannot be opened gives an empty listing instead of an
        // exception; read then stays 0 and the check after the scan stops the run.
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(*folder, error))
            read += platform::readFile(item.path(), platform::maximumDocumentBytes).size();
        readMs += millisecondsSince(start);

        start = Clock::now();
        model.reloadLibrary();
        const double ms = millisecondsSince(start);
        (first ? firstMs : reloadMs) += ms;
        first = false;
        // Six printer groups, the processes and the components, each with its header.
        if (model.rows().size() != 1000 + 8 || read != bytes) {
            state.SkipWithError("the scan or the read missed files");
            break;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["preset_KB"] = static_cast<double>(presetBytes) / 500.0 / 1024.0;
    state.counters["first_vs_read"] = firstMs / (readMs / iterations);
    // The first scan is left out of the reload mean. With ten rounds, 200 ms of reading and 360 ms
    // of reloads give (360 / 9) / (200 / 10) = 2. A single round has no reload, and the guard
    // avoids dividing by zero.
    if (iterations > 1) state.counters["reload_vs_read"] = (reloadMs / (iterations - 1)) / (readMs / iterations);
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "reload_vs_read", 3);

    if (previous) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}
// The fixed count gives one first scan and nine reloads, and keeps the library from calling the
// function again with growing counts, which would rewrite all the files each time.
BENCHMARK(BM_ProfileLibraryReloadAgainstPlainRead)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
