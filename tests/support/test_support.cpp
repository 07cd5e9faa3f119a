#include "support/test_support.h"

#include "platform/folders.h"
#include "platform/settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {
std::filesystem::path envPath(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path(fallback);
}
}  // namespace

std::filesystem::path fixturesDir() { return envPath("PELLOR_FIXTURES", PELLOR_FIXTURES_DEFAULT); }
std::filesystem::path fixture(const std::string& relative) { return fixturesDir() / relative; }
std::filesystem::path binaryDir() { return envPath("PELLOR_BINARY_DIR", PELLOR_BINARY_DIR_DEFAULT); }

ScopedEnv::ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, std::move(value)); }

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

IsolatedHome::IsolatedHome() : dir_("pellor-home") {
    env_.set("HOME", dir_.path().string());
    env_.set("XDG_DATA_HOME", dataHome().string());
    env_.set("XDG_CONFIG_HOME", configHome().string());
    platform::Settings::resetStandard();
    platform::Roots::reset();
}

IsolatedHome::~IsolatedHome() {
    platform::Settings::resetStandard();
    platform::Roots::reset();
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << text;
}

}  // namespace testing_support
