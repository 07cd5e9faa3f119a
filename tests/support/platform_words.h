#pragma once
// Words that send a user of this Linux program to places it does not have: another system's file manager,
// colour service, mail program or settings panels, a printer maker's own dialog, or a key this keyboard lacks.

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ForeignWord {
    std::string_view text;
    bool wholeWord;  // only where no letter or digit touches it ("Mail" but not "Email" or "Mailbox")
};

inline const std::vector<ForeignWord>& foreignWords() {
    static const std::vector<ForeignWord> words{
        {"Finder", true},
        {"ColorSync", false},
        {"EPSON", false},
        {"this Mac", true},
        {"macOS", false},
        {"Mac OS", false},
        {"System Settings", false},
        {"System Preferences", false},
        {"Full Disk Access", false},
        {"Privacy & Security", false},
        {"\u2318", false},  // the Command key's sign
        {"\u2325", false},  // the Option key's sign
        {"Cmd-", false},
        {"Command-", false},
        {"Option-", false},
        {"Mail", true},
        {"Dock", true},
        {"Applications folder", false},
        {"Print Tool", false},
    };
    return words;
}

// The foreign words `text` contains, in the list's order.
inline std::vector<std::string> foreignWordsIn(std::string_view text) {
    const auto isWordByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::vector<std::string> found;
    for (const ForeignWord& word : foreignWords()) {
        for (std::size_t at = text.find(word.text); at != std::string_view::npos;
             at = text.find(word.text, at + 1)) {
            const std::size_t end = at + word.text.size();
            if (word.wholeWord &&
                ((at > 0 && isWordByte(text[at - 1])) || (end < text.size() && isWordByte(text[end]))))
                continue;
            found.emplace_back(word.text);
            break;
        }
    }
    return found;
}

}  // namespace testing_support
