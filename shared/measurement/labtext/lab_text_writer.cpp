#include "shared/measurement/labtext/lab_text_writer.h"

#include "platform/numbers.h"

#include <cstddef>

using namespace documents;

namespace labtext {

LabDataToString::LabDataToString(std::vector<CIELab> labToSave) : measurements(std::move(labToSave)) {
    // A constructor only reaches this class's own compileTextFile(); subclasses that compile differently call
    // theirs again from their own constructor.
    compileTextFile();
}

void LabDataToString::compileTextFile() {
    std::string text = "GRAY\tLab_L\tA\tB\n";
    if (!measurements.empty()) {
        // With one reading the step is infinite, but it is only added after the last line is written.
        const double step = 100.0 / static_cast<double>(measurements.size() - 1);
        double gray = 0;
        for (const CIELab& lab : measurements) {
            text += format(gray, "0.2");
            text += '\t';
            text += labLine(lab);
            gray += step;  // accumulated, not i * step: the last value may round, as the text has always shown
        }
    }
    labString = std::move(text);
}

std::string LabDataToString::labLine(const CIELab& lab) const {
    return format(lab.L, "0.3") + '\t' + format(lab.a, "0.3") + '\t' + format(lab.b, "0.3") + '\n';
}

std::string LabDataToString::format(double value, std::string_view f) {
    // Digits before the point are the minimum width, digits after it the precision (6 when absent, as in C).
    std::size_t width = 0;
    int precision = 6;
    const std::size_t point = f.find('.');
    const std::string_view widthText = f.substr(0, point);
    if (const auto parsed = platform::parseInteger(widthText); parsed && *parsed > 0 && *parsed < 4096)
        width = static_cast<std::size_t>(*parsed);
    if (point != std::string_view::npos) {
        const auto parsed = platform::parseInteger(f.substr(point + 1));
        precision = parsed && *parsed >= 0 && *parsed < 400 ? static_cast<int>(*parsed) : 0;
    }
    std::string text = platform::formatFixed(value, precision);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace labtext
