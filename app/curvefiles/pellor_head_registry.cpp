/*
 * Keeps a table of printer drivers with the ink sets they offer, and answers which heads can print
 * a given set of ink codes. The table stores each ink set as compact text, which heads() parses
 * into Head values. headsForDriver and compatibleHeads both filter that list, which is parsed anew
 * on each call, and their results keep the table's order. missingCodes is independent of the table
 * and names the codes that a given list lacks.
 */
#include "app/curvefiles/pellor_head_registry.h"

#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <set>

namespace curvefiles::PellorHeadRegistry {

namespace {

using Entries = std::vector<std::string_view>;

// An entry is the channel count, a colon and the ink codes: "3:C,M,Y" is a head with three
// channels. Nothing compares the number with the codes, so both must be edited together. Entries
// run from few channels to many, and compatibleHeads relies on that order.
const Entries listA{"1:K", "3:C,M,Y", "4:K,C,M,Y", "5:C,LC,M,LM,Y", "6:K,C,LC,M,LM,Y"};
// The entries of listA plus the sets with 2 and 7 channels, which add LK.
const Entries listB{"1:K", "2:K,LK", "3:C,M,Y", "4:K,C,M,Y", "5:C,LC,M,LM,Y", "6:K,C,LC,M,LM,Y", "7:K,LK,C,LC,M,LM,Y"};
const Entries listC{"8:K,LK,LLK,C,LC,M,LM,Y"};
const Entries listD{"8:K,LK,LLK,C,LC,M,LM,Y", "10:K,LK,LLK,C,LC,M,LM,Y,OR,GR"};
// Differs from listD in the ten-channel set, which has V and MK where listD has OR and GR.
const Entries listE{"8:K,LK,LLK,C,LC,M,LM,Y", "10:K,LK,LLK,C,LC,M,LM,Y,V,MK"};
const Entries listF{"8:K,LK,LLK,C,LC,M,LM,Y", "10:K,LK,LLK,C,LC,M,LM,Y,V,MK", "12:K,LK,LLK,C,LC,M,LM,Y,V,MK,OR,GR"};
// These sets name PK and MK but not K, so a curve set that uses the code K finds no match here.
const Entries listG{
    "1:PK", "2:PK,GL", "3:C,M,Y", "4:C,M,Y,GL", "5:PK,C,M,Y,GL", "7:PK,C,M,Y,R,OR,GL", "8:MK,PK,C,M,Y,R,OR,GL"};
// The same as listG with B in place of OR.
const Entries listH{
    "1:PK", "2:PK,GL", "3:C,M,Y", "4:C,M,Y,GL", "5:PK,C,M,Y,GL", "7:PK,C,M,Y,R,B,GL", "8:MK,PK,C,M,Y,R,B,GL"};

}  // namespace

const std::vector<Row>& table() {
    // Built on the first call from the lists above, so that call must not come from a static
    // initializer in another source file, which could run before the lists exist.
    static const std::vector<Row> rows{
        {"escp2-10000", "Epson Stylus Pro 10000", listA},
        {"escp2-11880", "Epson Stylus Pro 11880", listC},
        {"escp2-1400", "Epson Stylus Photo 1400", listA},
        {"escp2-3800", "Epson Stylus Pro 3800", listC},
        {"escp2-3880", "Epson Stylus Pro 3880", listC},
        {"escp2-4800", "Epson Stylus Pro 4800", listC},
        {"escp2-4880", "Epson Stylus Pro 4880", listC},
        {"escp2-4900", "Epson Stylus Pro 4900", listD},
        {"escp2-7500", "Epson Stylus Pro 7500", listA},
        {"escp2-7600", "Epson Stylus Pro 7600", listB},
        {"escp2-7800", "Epson Stylus Pro 7800", listC},
        {"escp2-7880", "Epson Stylus Pro 7880", listC},
        {"escp2-7900", "Epson Stylus Pro 7900", listD},
        {"escp2-9500", "Epson Stylus Pro 9500", listA},
        {"escp2-9600", "Epson Stylus Pro 9600", listB},
        {"escp2-9800", "Epson Stylus Pro 9800", listC},
        {"escp2-9880", "Epson Stylus Pro 9880", listC},
        {"escp2-9900", "Epson Stylus Pro 9900", listD},
        {"escp2-artisan1430", "Epson Artisan 1430", listA},
        {"escp2-p10000", "Epson SureColor P10000", listC},
        {"escp2-p20000", "Epson SureColor P20000", listC},
        {"escp2-p400", "Epson SureColor P400", listG},
        {"escp2-p5000ce", "Epson SureColor P5000 Commercial Edition", listD},
        {"escp2-p5000se", "Epson SureColor P5000 Standard Edition", listD},
        {"escp2-p600", "Epson SureColor P600", listC},
        {"escp2-p6000", "Epson SureColor P6000", listC},
        {"escp2-p700", "Epson SureColor P700", listE},
        {"escp2-p7000", "Epson SureColor P7000", listD},
        {"escp2-p7000c", "Epson SureColor P7000 Commercial Edition", listD},
        {"escp2-p7570", "Epson SureColor P7570", listF},
        {"escp2-p800", "Epson SureColor P800", listC},
        {"escp2-p8000", "Epson SureColor P8000", listC},
        {"escp2-p900", "Epson SureColor P900", listE},
        {"escp2-p9000", "Epson SureColor P9000", listD},
        {"escp2-p9000c", "Epson SureColor P9000 Commercial Edition", listD},
        {"escp2-p9570", "Epson SureColor P9570", listF},
        {"escp2-r1800", "Epson Stylus Photo R1800", listH},
        {"escp2-r1900", "Epson Stylus Photo R1900", listG},
        {"escp2-r2400", "Epson Stylus Photo R2400", listC},
        {"escp2-r2880", "Epson Stylus Photo R2880", listC},
        {"escp2-r3000", "Epson Stylus Photo R3000", listC},
        {"escp2-pellor600", "PellorRIP 600-dpi Test Head (150 nozzles)", listE},
    };
    return rows;
}

// Each entry becomes a head of its own, so a row with listA yields five heads that share driver
// and printer.
std::vector<Head> heads() {
    std::vector<Head> out;
    for (const Row& row : table()) {
        for (std::string_view entry : row.entries) {
            const std::size_t colon = entry.find(':');
            std::vector<std::string_view> parts;
            if (colon == std::string_view::npos) {
                if (!entry.empty()) parts.push_back(entry);
            } else {
                if (colon > 0) parts.push_back(entry.substr(0, colon));
                if (colon + 1 < entry.size()) parts.push_back(entry.substr(colon + 1));
            }
            // Both sides of the colon must have text: "6:K,C" gives "6" and "K,C", while "6:",
            // ":K" and "K" give one part and are passed over without an error.
            if (parts.size() != 2) continue;
            const auto channels = platform::parseInteger(parts[0]);
            if (!channels) continue;
            out.push_back({std::string(row.driver), std::string(row.printer), *channels,
                           platform::splitDroppingEmpty(parts[1], ',')});
        }
    }
    return out;
}

std::vector<Head> headsForDriver(std::string_view driver) {
    std::vector<Head> out;
    // The temporary list lives until the loop ends, so its heads can be moved out. The driver must
    // match exactly, and an unknown one gives an empty result.
    for (Head& head : heads())
        if (head.driver == driver) out.push_back(std::move(head));
    return out;
}

// Returns at most one head per driver, the first that has all the codes, which is the one with the
// fewest channels. For K and LK, "escp2-7600" gives its 2-channel head and "escp2-7900" its
// 8-channel one. Without codes every head qualifies, so each driver's first is taken.
std::vector<Head> compatibleHeads(const std::vector<std::string>& codes) {
    std::vector<Head> out;
    std::set<std::string> taken;
    for (Head& head : heads()) {
        const bool qualifies = std::all_of(codes.begin(), codes.end(), [&](const std::string& code) {
            return std::find(head.codes.begin(), head.codes.end(), code) != head.codes.end();
        });
        if (!qualifies || taken.contains(head.driver)) continue;
        // Test heads are not offered as a match, though headsForDriver does not filter them.
        if (head.driver.starts_with(testHeadPrefix)) continue;
        // Has to happen before the move, which leaves the driver name unspecified.
        taken.insert(head.driver);
        out.push_back(std::move(head));
    }
    return out;
}

// Keeps the order of the wanted codes and repeats duplicates: K, OR and GR against K and C gives
// "OR, GR". An empty text means that nothing is missing.
std::string missingCodes(const std::vector<std::string>& codes, const std::vector<std::string>& available) {
    std::string text;
    for (const std::string& code : codes) {
        if (std::find(available.begin(), available.end(), code) != available.end()) continue;
        if (!text.empty()) text += ", ";
        text += code;
    }
    return text;
}

}  // namespace curvefiles::PellorHeadRegistry
