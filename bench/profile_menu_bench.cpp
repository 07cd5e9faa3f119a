// The per-image profile menu over a library of 500 chrome profiles of about 50 KB, against reading the same
// files without decoding them, in the same run. Counters: first_vs_read (the first menu, which decodes every
// file) and menu_vs_read (a later menu, which reuses the entries decoded before; target <= 3).
#include "app/print_layout/profile_menu_model.h"

#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"

#include "bench/targets.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

using namespace documents;
using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A grayscale profile of six inks: about 50 KB of JSON.
PellorChromeProfile libraryProfile(int index) {
    GrayscaleV2Arguments arguments;
    arguments.name = "Profile" + std::to_string(index);
    const char* markers[] = {"# K Curve", "# C Curve", "# M Curve", "# Y Curve",
                             "# LC Curve", "# LM Curve", "# LK Curve", "# LLK Curve"};
    // Only the first six of the eight markers are used; raising the count beyond eight would read
    // past the array.
    for (int ink = 0; ink < 6; ++ink) {
        std::vector<double> curve(256);
        // The highest sample is 255 × (97 + 5 + 6) + 0.125 = 27540.125. Curves repeat every seven
        // profiles, so profiles 0 and 7 differ only in name.
        for (int i = 0; i < 256; ++i) curve[static_cast<std::size_t>(i)] = i * (97.0 + ink + index % 7) + 0.125;
        arguments.quad.push_back(std::move(curve));
        arguments.inkMarkers.push_back(markers[ink]);
    }
    for (int i = 0; i < 21; ++i) arguments.softProofLab.emplace_back(100.0 - i * 4.5, 0.25, 1.5);
    return PellorChromeProfile::grayscaleV2(arguments);
}

// Each round times a plain read of the installed profiles and then a complete menu build over
// them. The sheet stays the same throughout, so the rounds differ only in what the library cache
// already holds.
void BM_ProfileMenuAgainstPlainRead(benchmark::State& state) {
    platform::TemporaryDirectory home("menu-bench");
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Keeps the text itself, as the pointer from getenv may not survive the setenv that follows.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);

    const auto folder = AppSupportPaths::profilesDirectory();
    if (!folder) {
        state.SkipWithError("no profiles folder");
        return;
    }
    std::size_t bytes = 0;
    for (int i = 0; i < 500; ++i) {
        const auto text = PellorChromeProfileLibrary::encode(libraryProfile(i));
        // The encoded sizes serve twice: as the total each plain read must reach, and for the mean
        // file size in profile_KB.
        bytes += text->size();
        platform::writeFileAtomically(*folder / ("Profile" + std::to_string(i) + ".pcp"), *text);
    }
    SheetDocument sheet;
    // The cache is reached through the class and not through an object, so entries could remain
    // from earlier work in this process. Clearing it makes the first round a real first menu.
    print_layout::ProfileMenu::clearLibraryCache();

    double firstMs = 0, menuMs = 0, readMs = 0;
    bool first = true;
    for (auto _ : state) {
        auto start = Clock::now();
        // The folder listing is inside the timed span here and again in the menu's span below, so
        // both sides of the ratio pay for it.
        const auto files = PellorChromeProfileLibrary::installedProfiles();
        std::size_t read = 0;
        for (const auto& file : files) read += platform::readFile(file).size();
        readMs += millisecondsSince(start);

        start = Clock::now();
        const auto items = print_layout::ProfileMenu::build(
            sheet, std::nullopt, "QTR quad",
            print_layout::ProfileMenu::libraryEntries(PellorChromeProfileLibrary::installedProfiles()));
        const double ms = millisecondsSince(start);
        (first ? firstMs : menuMs) += ms;
        // From here on, times go to menuMs, so only the round that started with the cleared cache
        // counts as the first menu.
        first = false;
        // The header, 500 entries, a separator and the five fixed items with their separator.
        if (items.size() != 507 || read != bytes) {
            state.SkipWithError("the menu or the read missed profiles");
            break;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["profile_KB"] = static_cast<double>(bytes) / 500.0 / 1024.0;
    state.counters["first_vs_read"] = firstMs / (readMs / iterations);
    // Nine later menus are averaged against ten reads: 270 ms of menus and 200 ms of reading give
    // 30 / 20 = 1.5. With one round there is no later menu to average.
    if (iterations > 1) state.counters["menu_vs_read"] = (menuMs / (iterations - 1)) / (readMs / iterations);
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "menu_vs_read", 3);

    // The cached entries describe files in the temporary directory, so they are dropped before
    // another benchmark in the same process can meet them.
    print_layout::ProfileMenu::clearLibraryCache();
    // A variable that was unset before is removed again, not left behind as an empty string.
    if (previous) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}
BENCHMARK(BM_ProfileMenuAgainstPlainRead)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
